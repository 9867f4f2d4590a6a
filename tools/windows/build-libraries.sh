#!/usr/bin/env bash
# Builds the libraries the Windows game needs (SDL2, SDL2_image, SDL2_mixer, SDL2_ttf with
# FreeType, ENet) from Debian's own source packages with MinGW-w64, and prints the folder
# they were installed to. Where the archive does not serve Debian's enet source package,
# ENet comes from the copy of its 1.3 series that Debian's love source package carries.
#
# The result is cached under $ORVESSA_WINDOWS_CACHE (default ~/.cache/orvessa/windows),
# keyed by the source package versions, the compiler version and this script, so a
# second run only prints the folder. Each library is configured with only what the game
# uses: PNG through SDL2_image's built-in decoder, Ogg Vorbis and WAV through SDL2_mixer's
# built-in decoders, FreeType without its optional compression and shaping libraries.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain="$root/cmake/MinGW64.cmake"
triplet=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
sources=(libsdl2 libsdl2-image libsdl2-mixer libsdl2-ttf freetype enet love)

source_version() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1
}

key_parts=()
for package in "${sources[@]}"; do
  version=$(source_version "$package")
  if [ -z "$version" ]; then
    echo "build-libraries: no source package $package; are Debian's source indexes enabled (tools/install-deps.sh)?" >&2
    exit 1
  fi
  key_parts+=("$package=$version")
done
key_parts+=("gcc=$($triplet-gcc-posix -dumpfullversion)")
key=$( { printf '%s\n' "${key_parts[@]}"; cat "$0" "$toolchain"; } | sha256sum | cut -c1-16)

cache=${ORVESSA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvessa/windows}
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# One build at a time per cache: a second caller waits and then finds the result.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# A fixed work folder, so that compiler caches recognise a repeated build.
work="$cache/work-$key"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/licenses"
log="$work/build.log"
echo "build-libraries: building the Windows libraries into $prefix (once; log in $cache/last-build.log)" >&2

fail() {
  cp "$log" "$cache/last-build.log" 2>/dev/null || true
  echo "build-libraries: $1 failed; the end of the log:" >&2
  tail -n 40 "$log" >&2
  exit 1
}

fetch() {  # fetch PACKAGE VERSION: unpacks the source package and prints its folder
  try_fetch "$1" "$2" || fail "apt-get source $1"
}

try_fetch() {
  local package=$1 version=$2
  (cd "$work" && apt-get source -q --only-source "$package=$version" >>"$log" 2>&1) || return 1
  local folder
  folder=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n1)
  [ -n "$folder" ] || fail "unpacking $package"
  # Debian's copyright file and upstream's own licence texts travel with the binaries.
  mkdir -p "$prefix/licenses/$package"
  cp "$folder/debian/copyright" "$prefix/licenses/$package/debian-copyright.txt"
  find "$folder" -maxdepth 2 -not -path '*/debian/*' \( -iname 'LICENSE*' -o -iname 'COPYING*' \
    -o -name 'FTL.TXT' \) -type f -exec cp {} "$prefix/licenses/$package/" \;
  echo "$folder"
}

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake_build() {  # cmake_build NAME SOURCE [options...]
  local name=$1 source=$2
  shift 2
  nice cmake -S "$source" -B "$work/build-$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORVESSA_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    "${launcher[@]}" "$@" >>"$log" 2>&1 || fail "configuring $name"
  nice cmake --build "$work/build-$name" -j"$jobs" >>"$log" 2>&1 || fail "building $name"
  cmake --install "$work/build-$name" >>"$log" 2>&1 || fail "installing $name"
}

version_of() {
  local part
  for part in "${key_parts[@]}"; do
    [ "${part%%=*}" = "$1" ] && echo "${part#*=}"
  done
}

sdl=$(fetch libsdl2 "$(version_of libsdl2)")
cmake_build sdl2 "$sdl" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF \
  -DSDL_HIDAPI=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
  -DSDL_VULKAN=OFF -DSDL_RENDER_D3D=ON

freetype=$(fetch freetype "$(version_of freetype)")
cmake_build freetype "$freetype" -DBUILD_SHARED_LIBS=OFF \
  -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON

ttf=$(fetch libsdl2-ttf "$(version_of libsdl2-ttf)")
cmake_build sdl2-ttf "$ttf" -DBUILD_SHARED_LIBS=ON -DSDL2TTF_VENDORED=OFF \
  -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF

image=$(fetch libsdl2-image "$(version_of libsdl2-image)")
cmake_build sdl2-image "$image" -DBUILD_SHARED_LIBS=ON -DSDL2IMAGE_VENDORED=OFF \
  -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=ON \
  -DSDL2IMAGE_BACKEND_WIC=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF \
  -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_GIF=OFF \
  -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF \
  -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF -DSDL2IMAGE_PNG=ON

mixer=$(fetch libsdl2-mixer "$(version_of libsdl2-mixer)")
cmake_build sdl2-mixer "$mixer" -DBUILD_SHARED_LIBS=ON -DSDL2MIXER_VENDORED=OFF \
  -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF \
  -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF \
  -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVE=ON

# ENet is a handful of C files; it goes into the game as a static library.
if enet=$(try_fetch enet "$(version_of enet)"); then
  enet_version=$(version_of enet)
else
  # Debian's mirror lists enet's source package but has answered 404 for its tarballs.
  reason=$(grep -m1 "^E: " "$log" || echo "apt-get gave no reason")
  love=$(fetch love "$(version_of love)")
  enet="$love/src/libraries/enet/libenet"
  enet_version=$(sed -n 's/^#define ENET_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' "$enet/include/enet/enet.h" | paste -sd.)
  mv "$prefix/licenses/love" "$prefix/licenses/enet"
  echo "build-libraries: apt-get source enet=$(version_of enet) failed ($reason);" \
    "using ENet $enet_version from Debian's love $(version_of love) source package instead" >&2
fi
mkdir -p "$work/build-enet"
for file in callbacks compress host list packet peer protocol win32; do
  nice $triplet-gcc-posix -O2 -I"$enet/include" -c "$enet/$file.c" -o "$work/build-enet/$file.o" \
    >>"$log" 2>&1 || fail "building enet"
done
$triplet-ar rcs "$prefix/lib/libenet.a" "$work"/build-enet/*.o
cp -r "$enet/include/enet" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/libenet.pc" <<PC
prefix=$prefix
Name: libenet
Description: ENet reliable UDP networking library (built for Windows)
Version: $enet_version
Libs: -L\${prefix}/lib -lenet -lws2_32 -lwinmm
Cflags: -I\${prefix}/include
PC

printf '%s\n' "${key_parts[@]}" >"$prefix/versions.txt"
touch "$prefix/.complete"
echo "$prefix"
