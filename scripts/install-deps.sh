#!/usr/bin/env bash
# Installs every package the build, the shell and the test suite need, from
# Debian's archive, when any of them is missing, and generates the locale the
# tests use. Runs apt-get and locale-gen as root, or through sudo otherwise.
set -euo pipefail

packages=(
  cmake g++ pkg-config make
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libdbus-1-dev
  libbrotli-dev nlohmann-json3-dev libgtest-dev libx11-dev libxtst-dev libxdamage-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver x11-utils xdotool
  openbox
  desktop-file-utils appstream dpkg-dev weston
  ccache locales clang-format
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The tests check number formatting under a comma-decimal locale.
test_locale=de_DE.UTF-8
has_test_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'
}

[ ${#missing[@]} -eq 0 ] && has_test_locale && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: need root or sudo to install ${missing[*]:-} and the $test_locale locale" >&2
  exit 1
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! has_test_locale; then
  echo "Generating the $test_locale locale" >&2
  # Uncomments the line when present, adds it otherwise; running twice changes nothing.
  if grep -q "^# *$test_locale UTF-8" /etc/locale.gen; then
    "${as_root[@]}" sed -i "s/^# *$test_locale UTF-8/$test_locale UTF-8/" /etc/locale.gen
  elif ! grep -q "^$test_locale UTF-8" /etc/locale.gen; then
    echo "$test_locale UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${as_root[@]}" locale-gen
fi
