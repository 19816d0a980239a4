# The texts' translations (gettext). The message ids are the program's
# French texts, so French needs no catalogue.
#   po/morcelix.pot   the template, made from the sources by the build and
#                     written into the source tree only when a message
#                     changed, so that it can be committed
#   po/LANG.po        one file a language, compiled into
#                     <build>/locale/LANG/LC_MESSAGES/morcelix.mo, where the
#                     build tree's program finds it, and installed beside
#                     the program's share folder
find_program(XGETTEXT xgettext REQUIRED)
find_program(MSGFMT msgfmt REQUIRED)

set(MORCELIX_POT ${PROJECT_SOURCE_DIR}/po/morcelix.pot)
file(GLOB_RECURSE MORCELIX_TEXT_SOURCES CONFIGURE_DEPENDS
     RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src/*.cxx ${PROJECT_SOURCE_DIR}/src/*.h)
list(SORT MORCELIX_TEXT_SOURCES)
# The options the tests' check of the template uses too.
set(MORCELIX_XGETTEXT_OPTIONS --from-code=UTF-8 -C -k_ -kN_ -kngettext:1,2
    --add-comments=TRANSLATORS: --package-name=Morcelix --package-version=${PROJECT_VERSION}
    --msgid-bugs-address=https://morcelix.example/ --sort-by-file)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/po/morcelix.pot
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/po
  COMMAND ${XGETTEXT} ${MORCELIX_XGETTEXT_OPTIONS} -o ${PROJECT_BINARY_DIR}/po/morcelix.pot
          ${MORCELIX_TEXT_SOURCES}
  COMMAND ${CMAKE_COMMAND} -DNEW=${PROJECT_BINARY_DIR}/po/morcelix.pot -DOLD=${MORCELIX_POT}
          -P ${PROJECT_SOURCE_DIR}/cmake/update_pot.cmake
  DEPENDS ${MORCELIX_TEXT_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/update_pot.cmake
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Collecting the texts into po/morcelix.pot"
  VERBATIM)
add_custom_target(pot ALL DEPENDS ${PROJECT_BINARY_DIR}/po/morcelix.pot)

file(GLOB MORCELIX_PO_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/*.po)
set(MORCELIX_MO_FILES)
set(MORCELIX_LANGUAGES)
foreach(po ${MORCELIX_PO_FILES})
  get_filename_component(lang ${po} NAME_WE)
  set(mo ${PROJECT_BINARY_DIR}/locale/${lang}/LC_MESSAGES/morcelix.mo)
  add_custom_command(
    OUTPUT ${mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/locale/${lang}/LC_MESSAGES
    COMMAND ${MSGFMT} --check -o ${mo} ${po}
    DEPENDS ${po}
    COMMENT "Compiling the ${lang} translation"
    VERBATIM)
  list(APPEND MORCELIX_MO_FILES ${mo})
  list(APPEND MORCELIX_LANGUAGES ${lang})
endforeach()
add_custom_target(translations ALL DEPENDS ${MORCELIX_MO_FILES})
