#!/usr/bin/env bash
# Regenerates every picture, sound and music loop of the game under assets/,
# and docs/assets-contact-sheet.png, from the sources in this folder.
# Installs the Debian packages it needs (only for regenerating; the game and
# its tests use the committed files). Usage: tools/assets/generate.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
assets="$root/assets"
python=/usr/bin/python3

extras=(librsvg2-bin python3-pil python3-numpy fonts-mplus espeak-ng sox vorbis-tools)
missing=()
for package in "${extras[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing ${missing[*]}"
    sudo=""; [[ $(id -u) -eq 0 ]] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

mkdir -p "$assets"
"$python" "$here/render_svg.py" "$here/art" "$assets"
"$python" "$here/draw_text_strips.py" "$assets"

cd "$here/sound"
"$python" effects.py "$assets"
"$python" voices.py "$assets"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$python" music.py "$work"
for wav in "$work"/*.wav; do
    name="$(basename "${wav%.wav}")"
    # A fixed stream serial keeps the files identical from one run to the next.
    oggenc --quiet --quality 3 --serial 1 --output "$assets/$name.ogg" "$wav"
    echo "$name.ogg"
done

"$python" "$here/contact_sheet.py" "$assets" "$root/docs/assets-contact-sheet.png"
