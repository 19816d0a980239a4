# Installation on a Linux desktop, and the Debian package made from it:
#   cmake --install build [--prefix DIR]
#   cd build && cpack -G DEB
include(GNUInstallDirs)

set(MORCELIX_DATA ${PROJECT_SOURCE_DIR}/data)

install(TARGETS morcelix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MORCELIX_DATA}/morcelix.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The type of first pieces (*.m001): a file manager opens them with Morcelix.
install(FILES ${MORCELIX_DATA}/morcelix.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${MORCELIX_DATA}/icons/${size}x${size}/morcelix.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${MORCELIX_DATA}/icons/morcelix.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${MORCELIX_DATA}/morcelix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# A direct install (into /usr/local, say) refreshes the desktop's caches so
# that the menu entry, the type of first pieces and the icon show at once.
# A staged install (DESTDIR, or CPack's own staging) leaves them alone: the
# Debian package gets them through the triggers of the packages that own
# those caches, and a cache file inside the package would clash.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
    set(share "${CMAKE_INSTALL_PREFIX}/share")
    find_program(MORCELIX_UPDATE_MIME update-mime-database)
    find_program(MORCELIX_UPDATE_DESKTOP update-desktop-database)
    find_program(MORCELIX_UPDATE_ICONS gtk-update-icon-cache)
    if(MORCELIX_UPDATE_MIME)
      execute_process(COMMAND ${MORCELIX_UPDATE_MIME} "${share}/mime")
    endif()
    if(MORCELIX_UPDATE_DESKTOP)
      execute_process(COMMAND ${MORCELIX_UPDATE_DESKTOP} -q "${share}/applications")
    endif()
    # Only a theme folder that already has a cache: a stale cache hides new
    # icons, a missing one does not.
    if(MORCELIX_UPDATE_ICONS AND EXISTS "${share}/icons/hicolor/icon-theme.cache")
      execute_process(COMMAND ${MORCELIX_UPDATE_ICONS} -q -t -f "${share}/icons/hicolor")
    endif()
  endif()
]])

# Debian package. The dependencies are written out rather than computed, so
# that the package is the same on every machine: these are the libraries the
# binary needs (as dpkg-shlibdeps finds them), FLTK's runtime among them.
set(CPACK_PACKAGE_NAME morcelix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Talvenor)
set(CPACK_PACKAGE_CONTACT "Morcelix <morcelix@morcelix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "découpe un fichier en morceaux numérotés et les rassemble")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Morcelix coupe un fichier en morceaux bruts d'une taille choisie
(fichier.m001, fichier.m002, ... jusqu'à .m999) et les rassemble en un
fichier identique à l'original, octet pour octet. Interface graphique
en français.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://morcelix.example/)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libfltk1.3 (>= 1.3.4), libgcc-s1 (>= 3.0), libssl3 (>= 3.0.0), libstdc++6 (>= 12)")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_GENERATOR DEB)
include(CPack)
