# Refreshes the desktop's caches under MORCELIX_SHARE (PREFIX/share) after
# an install or an uninstall, so that the menu entry, the type of first
# pieces and the icon appear or go at once.
find_program(MORCELIX_UPDATE_MIME update-mime-database)
find_program(MORCELIX_UPDATE_DESKTOP update-desktop-database)
find_program(MORCELIX_UPDATE_ICONS gtk-update-icon-cache)
if(MORCELIX_UPDATE_MIME AND IS_DIRECTORY "${MORCELIX_SHARE}/mime/packages")
  execute_process(COMMAND ${MORCELIX_UPDATE_MIME} "${MORCELIX_SHARE}/mime")
endif()
if(MORCELIX_UPDATE_DESKTOP AND IS_DIRECTORY "${MORCELIX_SHARE}/applications")
  execute_process(COMMAND ${MORCELIX_UPDATE_DESKTOP} -q "${MORCELIX_SHARE}/applications")
endif()
# Only a theme folder that already has a cache: a stale cache hides new
# icons, a missing one does not.
if(MORCELIX_UPDATE_ICONS AND EXISTS "${MORCELIX_SHARE}/icons/hicolor/icon-theme.cache")
  execute_process(COMMAND ${MORCELIX_UPDATE_ICONS} -q -t -f "${MORCELIX_SHARE}/icons/hicolor")
endif()
