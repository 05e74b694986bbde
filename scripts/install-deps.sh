#!/usr/bin/env bash
# Installs every package the build, the shell and the test suite need, from
# Debian's archive, when any of them is missing. Runs apt-get as root, or
# through sudo otherwise.
set -euo pipefail

packages=(
  cmake g++ pkg-config make
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libdbus-1-dev
  libbrotli-dev nlohmann-json3-dev libgtest-dev libx11-dev libxtst-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver x11-utils xdotool
  ccache locales clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: need root or sudo to install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
