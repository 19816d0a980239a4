# Installation on a Linux desktop:
#   cmake --install build [--prefix DIR] [--strip]
#   cmake --build build --target uninstall    (removes what the last install put)
# The Debian package (debian/, built with dpkg-buildpackage) installs the
# same files through this script.
include(GNUInstallDirs)

set(MORCELIX_DATA ${PROJECT_SOURCE_DIR}/data)
# The program's reverse-DNS id: the name of its desktop entry and of its
# AppStream metadata.
set(MORCELIX_ID example.morcelix.Morcelix)

install(TARGETS morcelix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MORCELIX_DATA}/${MORCELIX_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MORCELIX_DATA}/${MORCELIX_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The type of first pieces (*.m001): a file manager opens them with Morcelix.
install(FILES ${MORCELIX_DATA}/morcelix.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${MORCELIX_DATA}/icons/${size}x${size}/morcelix.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${MORCELIX_DATA}/icons/morcelix.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The manual page in the program's own language, French, where man looks
# when no page matches the reader's language, as the program shows French
# where it has no translation; the English page where man looks for English
# (man -L en, or an English locale).
install(FILES ${MORCELIX_DATA}/morcelix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${MORCELIX_DATA}/morcelix.en.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/en/man1 RENAME morcelix.1)
# The translations (cmake/translations.cmake), where the program looks for
# them from its bin folder.
foreach(lang ${MORCELIX_LANGUAGES})
  install(FILES ${PROJECT_BINARY_DIR}/locale/${lang}/LC_MESSAGES/morcelix.mo
          DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
endforeach()
# The command line's completion, where bash-completion looks for it by the
# command's name.
install(FILES ${MORCELIX_DATA}/morcelix.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME morcelix)

# A direct install (into /usr/local, say) refreshes the desktop's caches so
# that the menu entry, the type of first pieces and the icon show at once.
# A staged install (DESTDIR, as a package build does) leaves them alone: the
# Debian package gets them through the triggers of the packages that own
# those caches, and a cache file inside the package would clash.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    set(MORCELIX_SHARE \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/refresh_caches.cmake\")
  endif()
")

# Removes every file listed by the last install from this build folder,
# then refreshes the caches without them.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the installed files of Morcelix")
