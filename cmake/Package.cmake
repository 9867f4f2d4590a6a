# Installed layout and the Debian package (`make package`).
#
#   bin/                          orvessa, orvessa-offline, orvessa-relay, orvessa-ranking
#   share/orvessa/assets/         pictures, sounds and music (found beside ../share/orvessa)
#   share/applications/           desktop entry
#   share/icons/hicolor/*/apps/   icons in 48, 128 and 256 pixels, drawn from the game's peach
#   share/metainfo/               AppStream description
#   lib/systemd/system/           units for the relay and the ranking server
#   share/doc/orvessa/            README, LICENSE, copyright, changelog, the servers' pages
include(GNUInstallDirs)
# `make package` and the package test build first; cpack then only installs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(package_dir "${CMAKE_SOURCE_DIR}/tools/package")

install(DIRECTORY "${CMAKE_SOURCE_DIR}/assets/" DESTINATION share/orvessa/assets
        PATTERN icons EXCLUDE)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/assets/icons/hicolor" DESTINATION share/icons)
install(FILES "${package_dir}/orvessa.desktop" DESTINATION share/applications)
install(FILES "${package_dir}/io.github.orvessa.Orvessa.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${CMAKE_SOURCE_DIR}/servers/relay/orvessa-relay.service"
              "${CMAKE_SOURCE_DIR}/servers/ranking/orvessa-ranking.service"
        DESTINATION lib/systemd/system)

# Debian wants the changelog compressed, reproducibly (no name or time stamp inside).
set(changelog_gz "${CMAKE_BINARY_DIR}/package/changelog.gz")
add_custom_command(
  OUTPUT "${changelog_gz}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/package"
  COMMAND gzip -9nc "${package_dir}/changelog" > "${changelog_gz}"
  DEPENDS "${package_dir}/changelog"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS "${changelog_gz}")
install(FILES "${package_dir}/copyright" "${changelog_gz}" "${CMAKE_SOURCE_DIR}/README.md"
              "${CMAKE_SOURCE_DIR}/LICENSE" "${CMAKE_SOURCE_DIR}/docs/relay-server.md"
              "${CMAKE_SOURCE_DIR}/docs/ranking-server.md" "${CMAKE_SOURCE_DIR}/docs/relay-protocol.md"
        DESTINATION share/doc/orvessa)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvessa)
set(CPACK_PACKAGE_VENDOR "the Orvessa project")
set(CPACK_PACKAGE_CONTACT "Orvessa maintainers <maintainers@orvessa.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "peach-clicking game with score attack and online matches")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvessa is a small 2D clicking game with a Japanese interface. Click the big
peach for peaches, buy facilities from the shop and place them on your field,
and try for the best count in 180 seconds: alone in score attack, with your
score sent to a web ranking, or against a friend over the local network or an
online relay.

The package also holds the relay server (orvessa-relay) and the ranking server
(orvessa-ranking), each with a systemd unit that is installed but not enabled.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}.0")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Section misc, not games: Debian expects a games package to install into /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from what the binaries link, and SDL_mixer and SDL_ttf, which
# the game loads when it opens the sound device and at start-up; the font is found at run
# time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsdl2-mixer-2.0-0 (>= 2.6.0), libsdl2-ttf-2.0-0 (>= 2.20.0), fonts-horai-umefont | fonts-motoya-l-maruberi | fonts-vlgothic | fonts-noto-cjk | fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvessa.invalid/")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
