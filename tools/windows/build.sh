#!/usr/bin/env bash
# Builds both games for 64-bit Windows and packs them:
#   build.sh [BUILD_DIR [OUTPUT.zip]]   (defaults: build-windows, dist/orvessa-windows-x64.zip)
# The libraries come from build-libraries.sh's cache; the first run builds them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-windows}
output=${2:-$root/dist/orvessa-windows-x64.zip}
jobs=${JOBS:-$(nproc)}

prefix=$("$here/build-libraries.sh")
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/MinGW64.cmake" \
  -DORVESSA_WINDOWS_PREFIX="$prefix" -DORVESSA_WERROR=ON >/dev/null
cmake --build "$build" -j"$jobs" --target orvessa orvessa-offline
"$here/package.sh" "$build" "$prefix" "$output"
