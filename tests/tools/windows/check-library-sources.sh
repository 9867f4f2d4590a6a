#!/usr/bin/env bash
# Runs build-libraries.sh --check against Debian's archive as it is and as it has been:
# enet's source package served, listed but answering 404 for its tarball, and not listed
# at all; and with love's source gone too, where the script must stop and name the step.
# The last three are played by apt-get and apt-cache wrappers put first on PATH, which
# hand everything else to the real commands.
#   check-library-sources.sh BUILD_LIBRARIES_SCRIPT
set -euo pipefail

script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# make_archive NAME [refuse-enet] [unlist-enet] [refuse-love]: a PATH folder whose apt-get and
# apt-cache behave as that archive would.
make_archive() {
  local folder="$scratch/$1"
  shift
  mkdir -p "$folder"
  local refuse_enet=0 unlist_enet=0 refuse_love=0 option
  for option in "$@"; do
    case $option in
      refuse-enet) refuse_enet=1 ;;
      unlist-enet) unlist_enet=1 ;;
      refuse-love) refuse_love=1 ;;
    esac
  done
  cat >"$folder/apt-get" <<WRAPPER
#!/usr/bin/env bash
for argument in "\$@"; do
  case \$argument in
    enet=*) if [ $refuse_enet -eq 1 ]; then
              echo "E: Failed to fetch http://deb.debian.org/debian/pool/main/e/enet/enet.orig.tar.xz  404  Not Found"
              exit 100
            fi ;;
    love=*) if [ $refuse_love -eq 1 ]; then
              echo "E: Failed to fetch http://deb.debian.org/debian/pool/main/l/love/love.orig.tar.gz  404  Not Found"
              exit 100
            fi ;;
  esac
done
exec /usr/bin/apt-get "\$@"
WRAPPER
  cat >"$folder/apt-cache" <<WRAPPER
#!/usr/bin/env bash
if [ $unlist_enet -eq 1 ] && [ "\${!#}" = enet ]; then
  echo "W: Unable to locate package enet" >&2
  exit 0
fi
exec /usr/bin/apt-cache "\$@"
WRAPPER
  chmod +x "$folder/apt-get" "$folder/apt-cache"
  echo "$folder"
}

# expect NAME EXPECTED_STATUS PATH_FOLDER PATTERN...: runs the check once with PATH_FOLDER
# first on PATH (none if empty) and matches every pattern against its output.
expect() {
  local name=$1 expected=$2 path_folder=$3 status=0 pattern
  shift 3
  local output="$scratch/$name.out"
  PATH="$path_folder${path_folder:+:}$PATH" "$script" --check >"$output" 2>&1 || status=$?
  local ok=1
  [ "$status" -eq "$expected" ] || ok=0
  for pattern in "$@"; do
    grep -Eq "$pattern" "$output" || { ok=0; echo "FAIL $name: no line matches /$pattern/"; }
  done
  if [ "$ok" -eq 0 ]; then
    echo "FAIL $name: exit status $status (expected $expected); its output:"
    sed 's/^/  | /' "$output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect archive-as-it-is 0 "" \
  "^enet-source=Debian's enet .* source package$" '^enet-version=1\.3\.[0-9]+$'
expect enet-tarball-404 0 "$(make_archive enet-404 refuse-enet)" \
  "^enet-source=Debian's love .* source package$" '^enet-version=1\.3\.[0-9]+$' \
  "taking ENet from Debian's love .*apt-get source enet=.* failed: E: Failed to fetch"
expect enet-unlisted 0 "$(make_archive enet-unlisted unlist-enet)" \
  "^enet=unlisted$" "^enet-source=Debian's love .* source package$" '^enet-version=1\.3\.[0-9]+$'

# A command the script does not guard itself: the compiler answers with a failure.
broken="$scratch/broken-compiler"
mkdir -p "$broken"
printf '#!/bin/sh\nexit 3\n' >"$broken/x86_64-w64-mingw32-gcc-posix"
chmod +x "$broken/x86_64-w64-mingw32-gcc-posix"
expect broken-compiler 3 "$broken" \
  "^build-libraries: resolving the source package versions failed \(exit status 3, line [0-9]+: .*gcc-posix -dumpfullversion"

# Nothing to take ENet from: the script stops, says which step failed and where its log is.
expect no-enet-anywhere 1 "$(make_archive nothing refuse-enet refuse-love)" \
  "^build-libraries: fetching the source package love failed"
log=$(sed -n 's/^build-libraries: the end of its log, kept in \(.*\):$/\1/p' "$scratch/no-enet-anywhere.out")
if [ -z "$log" ] || ! grep -q "love.orig.tar.gz  404" "$log"; then
  echo "FAIL no-enet-anywhere: the log named in the message ('$log') was not kept"
  failures=$((failures + 1))
else
  echo "ok   no-enet-anywhere: its log was kept where the message says"
  rm -f "$log"
fi

[ "$failures" -eq 0 ]
