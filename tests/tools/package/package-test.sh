#!/usr/bin/env bash
# Builds the .deb, checks its layout and metadata, then runs the installed game from another
# working directory and compares its title screen with the build tree's.
# Usage: package-test.sh BUILD_DIR BUILT_ORVESSA SCRATCH_DIR
set -euo pipefail
build_dir=$1 built_game=$2 scratch=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/root" "$scratch/elsewhere"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$scratch"/out/orvessa_*.deb)
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root

# Dependencies come from the linked libraries, not from a hand-kept list.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2-2.0-0 libsdl2-image-2.0-0 libsdl2-mixer-2.0-0 libsdl2-ttf-2.0-0 \
               libenet7 libsqlite3-0 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

for file in usr/bin/orvessa usr/bin/orvessa-offline usr/bin/orvessa-relay usr/bin/orvessa-ranking \
            usr/share/orvessa/assets/背景2.png usr/share/orvessa/assets/Graph/タイトル.png \
            usr/share/applications/orvessa.desktop \
            usr/share/metainfo/io.github.orvessa.Orvessa.metainfo.xml \
            usr/share/icons/hicolor/48x48/apps/orvessa.png \
            usr/share/icons/hicolor/128x128/apps/orvessa.png \
            usr/share/icons/hicolor/256x256/apps/orvessa.png \
            usr/lib/systemd/system/orvessa-relay.service usr/lib/systemd/system/orvessa-ranking.service \
            usr/share/doc/orvessa/copyright usr/share/doc/orvessa/changelog.gz \
            usr/share/doc/orvessa/LICENSE usr/share/doc/orvessa/relay-server.md \
            usr/share/doc/orvessa/ranking-server.md; do
  [[ -e $root/$file ]] || fail "the package lacks $file"
done
[[ ! -e $root/usr/share/orvessa/assets/icons ]] || fail "icons were installed twice"
grep -q '^Name\[ja\]=オルヴェサ$' "$root/usr/share/applications/orvessa.desktop" || fail "no Japanese name"
grep -q '^Categories=Game;' "$root/usr/share/applications/orvessa.desktop" || fail "not in category Game"
# The code under MIT (Debian's name: Expat), the pictures and sounds under CC BY 4.0.
grep -q '^License: Expat$' "$root/usr/share/doc/orvessa/copyright" || fail "copyright does not give the code's MIT licence"
grep -q '^License: CC-BY-4.0$' "$root/usr/share/doc/orvessa/copyright" || fail "copyright lacks the assets' licence"
! grep -qi 'all rights reserved' "$root/usr/share/doc/orvessa/copyright" || fail "copyright still reserves all rights"
# The relay's stop drains its rooms for up to --drain-seconds; systemd must not kill it sooner.
drain=$("$root/usr/bin/orvessa-relay" --help | sed -n 's/.*(default \([0-9]*\): a whole match.*/\1/p')
stop_timeout=$(sed -n 's/^TimeoutStopSec=\([0-9]*\)s$/\1/p' "$root/usr/lib/systemd/system/orvessa-relay.service")
[[ -n $drain && -n $stop_timeout && $stop_timeout -gt $drain ]] ||
  fail "orvessa-relay.service stops after ${stop_timeout:-?} s, before its drain of ${drain:-?} s ends"
for unit in orvessa-relay orvessa-ranking; do
  documentation=$(sed -n 's#^Documentation=file://##p' "$root/usr/lib/systemd/system/$unit.service")
  [[ -n $documentation && -s $root$documentation ]] || fail "$unit.service names no installed documentation"
  for key in DynamicUser=yes NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes; do
    grep -q "^$key$" "$root/usr/lib/systemd/system/$unit.service" || fail "$unit.service lacks $key"
  done
done

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/orvessa.desktop" || fail "desktop entry invalid"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/io.github.orvessa.Orvessa.metainfo.xml" \
    >"$scratch/appstream.log" 2>&1 || { cat "$scratch/appstream.log" >&2; fail "metainfo invalid"; }
fi
if command -v lintian >/dev/null; then
  lintian --allow-root --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
  if grep -q '^E:' "$scratch/lintian.log"; then
    cat "$scratch/lintian.log" >&2
    fail "lintian reports errors"
  fi
fi

# The installed game finds its pictures and font from wherever it is started, and decodes
# its title music there.
shoot() {  # GAME OUT
  (cd "$scratch/elsewhere" && env -u ORVESSA_ASSETS "$1" --headless --frames 91 --seed 1 \
     --screenshot "90:$2" 2>"$2.stderr") || { cat "$2.stderr" >&2; fail "$1 did not run"; }
  ! grep -q "cannot decode" "$2.stderr" || fail "$1 did not decode a sound: $(cat "$2.stderr")"
}
shoot "$built_game" "$scratch/built.png"
shoot "$root/usr/bin/orvessa" "$scratch/installed.png"
cmp -s "$scratch/built.png" "$scratch/installed.png" ||
  fail "the installed game's title differs from the build tree's"

# And the pictures it showed are the installed ones, not the source tree's.
rm "$root/usr/share/orvessa/assets/Graph/タイトル.png"
shoot "$root/usr/bin/orvessa" "$scratch/without-title.png"
! cmp -s "$scratch/installed.png" "$scratch/without-title.png" ||
  fail "the installed game did not read its own assets"
echo "package $(basename "$deb") installs and runs"
