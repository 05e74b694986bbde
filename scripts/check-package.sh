#!/usr/bin/env bash
# Builds the .deb from a configured build tree, checks its desktop files, then
# installs it on this machine from Debian's archive the way a user would,
# starts it from its desktop entry (tests/package), and removes it again,
# leaving nothing behind under /usr. Needs root (or sudo) for apt-get.
#
#   scripts/check-package.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: $0 BUILD_DIR}
build=$(cd "$build" && pwd)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

echo "== desktop entry and metainfo"
desktop-file-validate "$top/packaging/BRELQ.desktop"
appstreamcli validate --no-net "$top/packaging/app.brelq.desktop.metainfo.xml"

echo "== package"
cmake --build "$build" --target brelq-desktop installed_package_test -j"$(nproc)"
rm -f "$build"/brelq-desktop_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/brelq-desktop_*.deb)
[ "$(basename "$deb")" = "brelq-desktop_1.0.0_amd64.deb" ] || {
  echo "unexpected package name: $deb" >&2
  exit 1
}
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
marker=$("$top/scripts/bundle-marker.sh" get "$unpacked/usr/bin/brelq-desktop")
[ "$marker" = DEB ] || {
  echo "the packaged executable's marker reads $marker, not DEB" >&2
  exit 1
}

if dpkg-query -W -f='${Status}' brelq-desktop 2>/dev/null | grep -q 'install ok installed'; then
  echo "brelq-desktop is already installed on this machine; not touching it" >&2
  exit 1
fi

echo "== install"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get install -y -q --no-install-recommends "$deb" >/dev/null
remove() { "${as_root[@]}" apt-get purge -y -q brelq-desktop >/dev/null; }
installed=$(dpkg -L brelq-desktop)

echo "== run the installed package"
status=0
"$build/tests/package/installed_package_test" || status=$?

echo "== remove"
remove
# Shared directories such as /usr/share/icons stay; every file of the package
# and its own resource directory must go.
left=()
while IFS= read -r path; do
  if [ -e "$path" ] && { [ ! -d "$path" ] || [ "$path" = /usr/lib/BRELQ ]; }; then
    left+=("$path")
  fi
done <<<"$installed"
if [ ${#left[@]} -gt 0 ]; then
  echo "left behind after removal: ${left[*]}" >&2
  exit 1
fi
exit $status
