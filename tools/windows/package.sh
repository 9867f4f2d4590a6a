#!/usr/bin/env bash
# Packs the Windows games into a zip a player can unzip and play:
#   package.sh BUILD_DIR LIBRARY_PREFIX OUTPUT.zip
# The zip holds one folder "orvessa" with both programs, exactly the DLLs they import
# (followed through the DLLs' own imports; anything else must be part of Windows), the
# assets, the game's font, the read-me in Japanese and English and every licence.
set -euo pipefail

build=$1
prefix=$2
output=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
objdump=x86_64-w64-mingw32-objdump
font=/usr/share/fonts/truetype/horai-umefont/ume-pgo5.ttf
font_doc=/usr/share/doc/fonts-horai-umefont/copyright

# DLLs every 64-bit Windows has; an import outside this list and the library prefix
# means the package would not start on a player's machine.
system_dlls=(advapi32.dll cfgmgr32.dll gdi32.dll imm32.dll iphlpapi.dll kernel32.dll
  msvcrt.dll ole32.dll oleaut32.dll setupapi.dll shell32.dll user32.dll version.dll
  winmm.dll ws2_32.dll)

imports() {
  "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
package="$stage/orvessa"
mkdir -p "$package/fonts" "$package/licenses"

cp "$build/orvessa.exe" "$build/orvessa-offline.exe" "$package/"
x86_64-w64-mingw32-strip "$package"/*.exe
pending=("$package/orvessa.exe" "$package/orvessa-offline.exe")
while [ ${#pending[@]} -gt 0 ]; do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(imports "$file"); do
    [ -n "$(find "$package" -maxdepth 1 -iname "$dll")" ] && continue
    shipped=$(find "$prefix/bin" -maxdepth 1 -iname "$dll" | head -n1)
    if [ -n "$shipped" ]; then
      cp "$shipped" "$package/"
      pending+=("$package/$(basename "$shipped")")
    elif [[ " ${system_dlls[*]} " != *" $dll "* ]] && [[ "$dll" != api-ms-win-* ]]; then
      echo "package: $(basename "$file") imports $dll, which is neither built nor part of Windows" >&2
      exit 1
    fi
  done
done

cp -r "$root/assets" "$package/assets"
cp "$font" "$package/fonts/"
cp "$font_doc" "$package/licenses/font-ume-pgo5-copyright.txt"
# The game's own code is under MIT; Notepad reads it best with CRLF line ends.
sed 's/$/\r/' "$root/LICENSE" >"$package/licenses/orvessa-LICENSE.txt"
cp /usr/share/common-licenses/Apache-2.0 "$package/licenses/Apache-2.0.txt"
cp -r "$prefix/licenses/." "$package/licenses/"
for runtime in gcc-mingw-w64-x86-64-posix-runtime mingw-w64-common; do
  cp "/usr/share/doc/$runtime/copyright" "$package/licenses/$runtime-copyright.txt"
done
# Windows' Notepad reads the read-me best with CRLF line ends.
for readme in "$here"/readme-*.txt; do
  sed 's/$/\r/' "$readme" >"$package/$(basename "$readme")"
done

mkdir -p "$(dirname "$output")"
output="$(cd "$(dirname "$output")" && pwd)/$(basename "$output")"
rm -f "$output"
(cd "$stage" && zip -q -r -X "$output" orvessa)
echo "$output"
