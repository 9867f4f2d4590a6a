#!/usr/bin/env bash
# Checks the unpacked Windows package (prepare-wine.sh's FOLDER): both programs, the
# assets, the font, the read-me and the licences are there; every DLL shipped is imported
# by a program or by another shipped DLL; and every import is shipped or is a DLL that
# Windows itself provides (found in the Wine prefix's system folder).
set -euo pipefail

folder=$1
package="$folder/orvessa"
system32="$folder/wine-prefix/drive_c/windows/system32"
objdump=x86_64-w64-mingw32-objdump
failures=0
fail() {
  echo "check-package: $*" >&2
  failures=$((failures + 1))
}

for file in orvessa.exe orvessa-offline.exe assets/もも2.png assets/Graph/MomoMask.png \
  assets/LICENSE fonts/ume-pgo5.ttf readme-ja.txt readme-en.txt \
  licenses/font-ume-pgo5-copyright.txt licenses/Apache-2.0.txt licenses/orvessa-LICENSE.txt; do
  [ -s "$package/$file" ] || fail "$file is missing"
done
grep -q '^MIT License' "$package/licenses/orvessa-LICENSE.txt" 2>/dev/null || fail "the game's MIT licence is missing"
for library in libsdl2 libsdl2-image libsdl2-mixer libsdl2-ttf freetype enet; do
  [ -s "$package/licenses/$library/debian-copyright.txt" ] || fail "the licence of $library is missing"
done

declare -A imported=()
for binary in "$package"/*.exe "$package"/*.dll; do
  [ -f "$binary" ] || continue
  while read -r dll; do
    imported[$dll]=1
    if [ ! -f "$package/$dll" ] && [ -z "$(find "$package" -maxdepth 1 -iname "$dll")" ] &&
      [ -z "$(find "$system32" -maxdepth 1 -iname "$dll")" ]; then
      fail "$(basename "$binary") imports $dll, which is neither shipped nor part of Windows"
    fi
  done < <("$objdump" -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done
for shipped in "$package"/*.dll; do
  [ -f "$shipped" ] || continue
  name=$(basename "$shipped")
  found=0
  for dll in "${!imported[@]}"; do
    [ "${dll,,}" = "${name,,}" ] && found=1
  done
  [ "$found" -eq 1 ] || fail "$name is shipped but nothing imports it"
done
# The games must not need the compiler's runtime DLLs: they are linked in.
for runtime in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  [ -z "${imported[$runtime]:-}" ] || fail "a program needs $runtime, which is not linked in"
done
[ "$failures" -eq 0 ] && echo "check-package: the package is complete"
exit $((failures > 0))
