#!/usr/bin/env bash
# Takes the README's screenshots with the headless game: the title with its
# menu, a score-attack game in play, the shop's balloon, the result screen, the
# match lobby and a direct match between two games on this machine.
# Needs a built game (make build). Usage: tools/assets/screenshots.sh [BUILD_DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
game="${1:-$root/build}/orvessa"
docs="$root/docs"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The frame at which the named scene first becomes current in a traced run.
first_frame_of() {
    /usr/bin/python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    entry = json.loads(line)
    if entry["scene"] == sys.argv[2]:
        print(entry["frame"]); break
else:
    sys.exit("scene " + sys.argv[2] + " never came")' "$1" "$2"
}

# Seed 1 lets the falling peaches leave the game's name in view.
"$game" --headless --seed 1 --frames 41 --screenshot "40:$docs/screenshot-title.png"

"$game" --headless --seed 7 --frames 100 --start-scene result --result-peaches 12840:-1 \
    --script "$here/screens/result.txt" \
    --screenshot "90:$docs/screenshot-result.png"

"$game" --headless --seed 7 --frames 1200 --script "$here/screens/play.txt" --trace "$work/play.jsonl"
start="$(first_frame_of "$work/play.jsonl" S_Game)"
"$game" --headless --seed 7 --frames $((start + 760)) --script "$here/screens/play.txt" \
    --screenshot "$((start + 700)):$docs/screenshot-game.png" \
    --screenshot "$((start + 750)):$docs/screenshot-shop.png"

"$game" --headless --seed 1 --frames 36 --start-scene lobby --screenshot "35:$docs/screenshot-lobby.png"

# Paced, so that the guest's connect meets the host's listening; the host starts the
# match once the guest is in (S_ConnectEntry+120) and its picture is taken in play.
# A port nothing listens on now (the default may be in use on a developer's machine).
port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
"$game" --headless --realtime --seed 3 --start-scene lobby --link-port "$port" --time-limit 30 --frames 760 \
    --script "$here/screens/match-host.txt" --screenshot "750:$docs/screenshot-match.png" &
host=$!
sleep 1
"$game" --headless --realtime --seed 4 --start-scene lobby --link-port "$port" --time-limit 30 --frames 760 \
    --script "$here/screens/match-guest.txt"
wait "$host"

echo "screenshots in $docs"
