#!/usr/bin/env bash
# Installs the Debian packages Orvessa needs to build, test and run.
# Idempotent and quiet when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev libpng-dev
  libenet-dev libssl-dev libsqlite3-dev libcpp-httplib-dev nlohmann-json3-dev
  libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  fonts-horai-umefont fonts-motoya-l-maruberi fonts-vlgothic
  chromium wrk sqlite3 prometheus postgresql libpq-dev
  xvfb jwm
  dpkg-dev lintian desktop-file-utils appstream
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 zip unzip
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# The Windows build compiles its libraries from Debian's own source packages, so the
# source indexes of the same archive the binaries come from must be enabled.
need_update=0
if ! compgen -G '/var/lib/apt/lists/*_Sources*' >/dev/null; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/orvessa-debian-src.sources >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/orvessa-debian-src.list >/dev/null
  fi
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && [ "$need_update" -eq 0 ] && exit 0

apt_options=(-q -o DPkg::Lock::Timeout=900)
"${sudo_cmd[@]}" apt-get "${apt_options[@]}" update
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}"
