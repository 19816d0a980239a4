# Removes the files of the last install made from a build folder, as listed
# in its install_manifest.txt, then refreshes the desktop's caches there.
#   [DESTDIR=STAGE] cmake -DMANIFEST=BUILD/install_manifest.txt -P cmake/uninstall.cmake
# The list leaves out the DESTDIR of a staged install: give it again.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "No ${MANIFEST}: nothing was installed from this build folder.")
endif()
file(STRINGS "${MANIFEST}" installed)
set(share "")
foreach(file IN LISTS installed)
  set(file "$ENV{DESTDIR}${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  # The share folder of that install (its prefix may have been given to
  # cmake --install rather than to the configure step).
  if(file MATCHES "^(.*)/applications/[^/]*\\.desktop$")
    set(share "${CMAKE_MATCH_1}")
  endif()
endforeach()

get_filename_component(here "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
if(NOT share STREQUAL "" AND "$ENV{DESTDIR}" STREQUAL "")
  set(MORCELIX_SHARE "${share}")
  include("${here}/refresh_caches.cmake")
endif()
