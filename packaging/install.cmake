# Installing and packaging. `cmake --install` and `cpack -G DEB` share these rules:
#   bin/tandrel                    the launcher: fills the player's own folder and starts the game there
#   libexec/tandrel/tandrel        the game itself, which plays in its working folder
#   share/tandrel/                 the banners and the map folders the launcher copies from
#   share/applications, icons, metainfo, man6, doc/tandrel   the desktop's and the reader's part
include(GNUInstallDirs)

set(TANDREL_APP_ID "io.github.tandrel.tandrel" CACHE STRING "AppStream id, also the desktop entry's name")
set(TANDREL_HOMEPAGE "https://tandrel.example.org" CACHE STRING "The game's home page")
set(TANDREL_SCREENSHOTS_URL "${TANDREL_HOMEPAGE}/screenshots" CACHE STRING "Where docs/screenshots/ is published")
set(TANDREL_MAINTAINER "The Tandrel developers <tandrel@example.org>" CACHE STRING "The package's maintainer")
# The release's date, written into the metainfo, the man page and the changelog.
set(TANDREL_RELEASE_DATE "2026-12-12")
set(TANDREL_RELEASE_DATE_RFC2822 "Sat, 12 Dec 2026 12:00:00 +0000")

set(TANDREL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tandrel)
set(TANDREL_GAME_DIR ${CMAKE_INSTALL_LIBEXECDIR}/tandrel)
set(TANDREL_FULL_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/tandrel)
set(TANDREL_FULL_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
# The desktop entry names the launcher by its full path: /usr/games is not on every session's PATH.
set(TANDREL_FULL_LAUNCHER ${CMAKE_INSTALL_FULL_BINDIR}/tandrel)
# The launcher finds the data and the game from its own place, so an unpacked or relocated tree works too.
file(RELATIVE_PATH DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/tandrel)
file(RELATIVE_PATH GAME_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBEXECDIR}/tandrel/tandrel)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${PROJECT_BINARY_DIR}/packaging)
configure_file(${packaging}/tandrel.in ${PROJECT_BINARY_DIR}/launcher/tandrel @ONLY)
configure_file(${packaging}/tandrel.desktop.in ${generated}/${TANDREL_APP_ID}.desktop @ONLY)
configure_file(${packaging}/metainfo.xml.in ${generated}/${TANDREL_APP_ID}.metainfo.xml @ONLY)
configure_file(${packaging}/tandrel.6.in ${generated}/tandrel.6 @ONLY)
configure_file(${packaging}/tandrel-mapcheck.6.in ${generated}/tandrel-mapcheck.6 @ONLY)
configure_file(${packaging}/changelog.in ${generated}/changelog @ONLY)

# Debian wants the man pages and the changelog compressed, without a time stamp.
set(compressed_docs ${generated}/tandrel.6.gz ${generated}/tandrel-mapcheck.6.gz ${generated}/changelog.gz)
add_custom_command(OUTPUT ${compressed_docs}
  COMMAND gzip -9nkf tandrel.6 tandrel-mapcheck.6 changelog
  DEPENDS ${generated}/tandrel.6 ${generated}/tandrel-mapcheck.6 ${generated}/changelog
  WORKING_DIRECTORY ${generated} VERBATIM)
add_custom_target(tandrel_compressed_docs ALL DEPENDS ${compressed_docs})

install(PROGRAMS ${PROJECT_BINARY_DIR}/launcher/tandrel DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tandrel RUNTIME DESTINATION ${TANDREL_GAME_DIR})
install(TARGETS tandrel_mapcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${TANDREL_DATA_DIR})
install(FILES ${generated}/${TANDREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/${TANDREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${packaging}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${generated}/tandrel.6.gz ${generated}/tandrel-mapcheck.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${packaging}/copyright ${generated}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/maps.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tandrel)
set(CPACK_PACKAGE_VENDOR "The Tandrel developers")
set(CPACK_PACKAGE_CONTACT "${TANDREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen side-scrolling runner")
# One paragraph, lines short enough for the package's description field.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tandrel is a full-screen 2-D side-scrolling runner for one player. The"
  "runner stands near the left while the world scrolls under it and obstacles"
  "come from the right. Three lives; points come with time, levels with points,"
  "and every level is faster. In the classic mode the runner jumps over the"
  "obstacles of the desert and the city; in the free mode it flies up and down"
  "in the sky. Every map keeps its highscore for each player.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TANDREL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
