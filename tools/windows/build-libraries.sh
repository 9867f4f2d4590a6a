#!/usr/bin/env bash
# Builds the libraries the Windows game needs (SDL2, SDL2_image, SDL2_mixer, SDL2_ttf with
# FreeType, ENet) from Debian's own source packages with MinGW-w64, and prints the folder
# they were installed to. ENet comes from Debian's enet source package; where the archive
# does not list it or cannot serve its tarballs, from the copy of its 1.3 series that
# Debian's love source package carries.
#
# The result is cached under $ORVESSA_WINDOWS_CACHE (default ~/.cache/orvessa/windows),
# keyed by the source package versions, the compiler version and this script, so a
# second run only prints the folder. Each library is configured with only what the game
# uses: PNG through SDL2_image's built-in decoder, Ogg Vorbis and WAV through SDL2_mixer's
# built-in decoders, FreeType without its optional compression and shaping libraries.
#
#   build-libraries.sh          builds the libraries (or finds them cached), prints the folder
#   build-libraries.sh --check  resolves the versions and where ENet comes from, fetching
#                               only ENet's source, prints them and stops; builds nothing
#                               and leaves the cache alone
#
# Any command that fails ends the script with a line naming the step it was in, and the
# log of that step stays in the cache folder as last-build.log.
set -euo pipefail
set -o errtrace
shopt -s inherit_errexit

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain="$root/cmake/MinGW64.cmake"
triplet=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
required_sources=(libsdl2 libsdl2-image libsdl2-mixer libsdl2-ttf freetype love)
cache=${ORVESSA_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvessa/windows}

check_only=0
case "${1:-}" in
  "") ;;
  --check) check_only=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

step="resolving the source package versions"
log=""
# Set once a failure has been told, so that the callers of a failed command substitution
# do not tell it again.
told="${TMPDIR:-/tmp}/build-libraries-told.$$"

report_failure() {  # the ERR trap: any command that fails under set -e ends up here
  local status=$1 line=$2 command=$3
  trap - ERR
  if [ ! -e "$told" ]; then
    : >"$told"
    echo "build-libraries: $step failed (exit status $status, line $line: $command)" >&2
    if [ -n "$log" ] && [ -s "$log" ]; then
      echo "build-libraries: the end of its log, kept in $log:" >&2
      tail -n 40 "$log" >&2
    fi
  fi
  exit "$status"
}
trap 'report_failure $? $LINENO "$BASH_COMMAND"' ERR
work=""
# The work folder goes whatever happens; the log is kept outside it.
trap 'rm -rf "$told" ${work:+"$work"}' EXIT

fail() {  # fail WHAT: ends the script at a failure the commands themselves do not report
  step=$1
  report_failure 1 "${BASH_LINENO[0]}" "$1"
}

source_version() {  # prints the newest version of a source package, nothing if not listed
  { apt-cache showsrc --only-source "$1" 2>/dev/null || true; } |
    sed -n 's/^Version: //p' | sort -V | tail -n1
}

key_parts=()
for package in "${required_sources[@]}"; do
  version=$(source_version "$package")
  [ -n "$version" ] || fail "finding the source package $package (are Debian's source indexes enabled? tools/install-deps.sh does it)"
  key_parts+=("$package=$version")
done
enet_listed=$(source_version enet)
key_parts+=("enet=${enet_listed:-unlisted}")
key_parts+=("gcc=$($triplet-gcc-posix -dumpfullversion)")

version_of() {  # version_of PACKAGE: prints the version resolved above; fails if there is none
  local part
  for part in "${key_parts[@]}"; do
    if [ "${part%%=*}" = "$1" ]; then
      echo "${part#*=}"
      return 0
    fi
  done
  return 1
}

try_fetch() {  # try_fetch PACKAGE VERSION: unpacks the source package, prints its folder
  local package=$1 version=$2
  (cd "$work" && apt-get source -q --only-source "$package=$version" >>"$log" 2>&1) || return 1
  local folder
  folder=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n1)
  if [ -z "$folder" ]; then
    echo "build-libraries: apt-get source $package=$version left no folder $package-*" >>"$log"
    return 1
  fi
  # Debian's copyright file and upstream's own licence texts travel with the binaries.
  mkdir -p "$prefix/licenses/$package"
  cp "$folder/debian/copyright" "$prefix/licenses/$package/debian-copyright.txt"
  find "$folder" -maxdepth 2 -not -path '*/debian/*' \( -iname 'LICENSE*' -o -iname 'COPYING*' \
    -o -name 'FTL.TXT' \) -type f -exec cp {} "$prefix/licenses/$package/" \;
  echo "$folder"
}

fetch() {  # fetch PACKAGE: unpacks the resolved version of a source package, prints its folder
  step="fetching the source package $1"
  try_fetch "$1" "$(version_of "$1")" || fail "$step"
}

# ENet's C files that a Windows build compiles.
enet_files=(callbacks compress host list packet peer protocol win32)

# Sets enet (the folder with ENet's C files and include/), enet_version and enet_origin.
resolve_enet() {
  step="fetching ENet's source"
  if [ -n "$enet_listed" ] && enet=$(try_fetch enet "$enet_listed"); then
    enet_origin="Debian's enet $enet_listed source package"
  else
    local reason="the archive does not list enet's source package"
    if [ -n "$enet_listed" ]; then
      # Debian's mirror has listed enet's source package and answered 404 for its tarballs.
      reason="apt-get source enet=$enet_listed failed: $(grep -m1 '^E: ' "$log" || echo 'apt-get gave no reason')"
    fi
    local love
    love=$(fetch love)
    enet="$love/src/libraries/enet/libenet"
    enet_origin="Debian's love $(version_of love) source package"
    mv "$prefix/licenses/love" "$prefix/licenses/enet"
    echo "build-libraries: taking ENet from $enet_origin ($reason)" >&2
  fi
  step="finding ENet's files in $enet_origin"
  local file
  for file in "${enet_files[@]/%/.c}" include/enet/enet.h; do
    [ -f "$enet/$file" ] || fail "$step: $file is missing"
  done
  enet_version=$(sed -n 's/^#define ENET_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' "$enet/include/enet/enet.h" | paste -sd.)
  [[ "$enet_version" =~ ^1\.3\.[0-9]+$ ]] || fail "$step: enet.h gives the version '$enet_version', not one of the 1.3 series"
}

if [ "$check_only" -eq 1 ]; then
  work=$(mktemp -d)
  prefix="$work/prefix"
  log=$(mktemp "${TMPDIR:-/tmp}/build-libraries-check.XXXXXX.log")
  resolve_enet
  rm -f "$log"
  printf '%s\n' "${key_parts[@]}"
  echo "enet-source=$enet_origin"
  echo "enet-version=$enet_version"
  exit 0
fi

key=$( { printf '%s\n' "${key_parts[@]}"; cat "$0" "$toolchain"; } | sha256sum | cut -c1-16)
prefix="$cache/$key"
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# One build at a time per cache: a second caller waits and then finds the result.
step="locking the cache $cache"
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# A fixed work folder, so that compiler caches recognise a repeated build. The log lives
# beside it, not in it, so that it outlives the work folder when a step fails.
work="$cache/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/lib/pkgconfig" "$prefix/include" "$prefix/licenses"
log="$cache/last-build.log"
: >"$log"
echo "build-libraries: building the Windows libraries into $prefix (once; log in $log)" >&2

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake_build() {  # cmake_build NAME SOURCE [options...]
  local name=$1 source=$2
  shift 2
  step="configuring $name"
  nice cmake -S "$source" -B "$work/build-$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORVESSA_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    "${launcher[@]}" "$@" >>"$log" 2>&1
  step="building $name"
  nice cmake --build "$work/build-$name" -j"$jobs" >>"$log" 2>&1
  step="installing $name"
  cmake --install "$work/build-$name" >>"$log" 2>&1
}

sdl=$(fetch libsdl2)
cmake_build sdl2 "$sdl" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF \
  -DSDL_HIDAPI=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF \
  -DSDL_VULKAN=OFF -DSDL_RENDER_D3D=ON

freetype=$(fetch freetype)
cmake_build freetype "$freetype" -DBUILD_SHARED_LIBS=OFF \
  -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON

ttf=$(fetch libsdl2-ttf)
cmake_build sdl2-ttf "$ttf" -DBUILD_SHARED_LIBS=ON -DSDL2TTF_VENDORED=OFF \
  -DSDL2TTF_HARFBUZZ=OFF -DSDL2TTF_SAMPLES=OFF

image=$(fetch libsdl2-image)
cmake_build sdl2-image "$image" -DBUILD_SHARED_LIBS=ON -DSDL2IMAGE_VENDORED=OFF \
  -DSDL2IMAGE_SAMPLES=OFF -DSDL2IMAGE_DEPS_SHARED=OFF -DSDL2IMAGE_BACKEND_STB=ON \
  -DSDL2IMAGE_BACKEND_WIC=OFF -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_TIF=OFF \
  -DSDL2IMAGE_WEBP=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_GIF=OFF \
  -DSDL2IMAGE_LBM=OFF -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF \
  -DSDL2IMAGE_TGA=OFF -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF -DSDL2IMAGE_PNG=ON

mixer=$(fetch libsdl2-mixer)
cmake_build sdl2-mixer "$mixer" -DBUILD_SHARED_LIBS=ON -DSDL2MIXER_VENDORED=OFF \
  -DSDL2MIXER_SAMPLES=OFF -DSDL2MIXER_DEPS_SHARED=OFF -DSDL2MIXER_CMD=OFF \
  -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF \
  -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=STB -DSDL2MIXER_WAVE=ON

# ENet is a handful of C files; it goes into the game as a static library.
resolve_enet
step="building enet"
mkdir -p "$work/build-enet"
for file in "${enet_files[@]}"; do
  nice $triplet-gcc-posix -O2 -I"$enet/include" -c "$enet/$file.c" -o "$work/build-enet/$file.o" \
    >>"$log" 2>&1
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
