# Every library comes from Debian; tools/install-deps.sh installs them. The Windows build
# finds its libraries in ORVESSA_WINDOWS_PREFIX, built from Debian's source packages by
# tools/windows/build-libraries.sh, and builds only the two games.
find_package(PkgConfig REQUIRED)
if(WIN32)
  if(NOT ORVESSA_WINDOWS_PREFIX)
    message(FATAL_ERROR "The Windows build needs -DORVESSA_WINDOWS_PREFIX=$(tools/windows/build-libraries.sh); `make windows` does this")
  endif()
  set(ENV{PKG_CONFIG_LIBDIR} "${ORVESSA_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  # The header-only JSON library is the host's Debian package; only its own folder goes on
  # the include path, never the host's /usr/include.
  find_path(ORVESSA_HOST_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
    NO_DEFAULT_PATH REQUIRED)
  set(json_headers "${CMAKE_BINARY_DIR}/host-headers")
  file(MAKE_DIRECTORY "${json_headers}")
  file(CREATE_LINK "${ORVESSA_HOST_JSON_INCLUDE}/nlohmann" "${json_headers}/nlohmann" SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${json_headers}")
else()
  pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_image SDL2_mixer SDL2_ttf)
# On Linux the game's platform library loads SDL_mixer when it opens the sound device
# (platform/sdl/MixerCalls.h) and SDL_ttf on a thread of its own at start-up
# (platform/sdl/FontCalls.h): it takes their headers, which sit beside SDL's, and links
# the others.
pkg_check_modules(SDL2_LINKED REQUIRED IMPORTED_TARGET sdl2 SDL2_image)
if(NOT WIN32)
  # The game's own PNG pictures are decoded straight into their surfaces (platform/sdl/libraries/PlainPngLibpng.cpp).
  pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng16)
endif()
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
find_package(Threads REQUIRED)
