#!/usr/bin/env bash
# Test fixture: unpacks the Windows zip as a player would, makes a Wine prefix for it, and
# writes launchers that run each program under Wine like a native binary:
#   prepare-wine.sh ZIP FOLDER  ->  FOLDER/orvessa/..., FOLDER/orvessa-wine, FOLDER/orvessa-offline-wine
set -euo pipefail

zip=$1
folder=$(realpath -m "$2")
loader=/usr/lib/wine/wine64

if [ ! -f "$zip" ]; then
  echo "prepare-wine: $zip is missing; \`make test\` builds it with \`make windows\`" >&2
  exit 1
fi
rm -rf "$folder/orvessa"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder"

prefix="$folder/wine-prefix"
# Mono and Gecko are never needed; without the overrides a fresh prefix asks for them.
environment="WINEPREFIX='$prefix' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='"
for program in orvessa orvessa-offline; do
  cat >"$folder/$program-wine" <<LAUNCHER
#!/bin/sh
export $environment
exec $loader '$folder/orvessa/$program.exe' "\$@"
LAUNCHER
  chmod +x "$folder/$program-wine"
done

if [ ! -f "$prefix/system.reg" ]; then
  eval "export $environment"
  "$loader" wineboot --init >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi
"$folder/orvessa-wine" --help | grep -q -- '--headless' || {
  echo "prepare-wine: orvessa.exe does not run under Wine" >&2
  "$folder/orvessa-wine" --help >&2
  exit 1
}
