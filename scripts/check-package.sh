#!/usr/bin/env bash
# Builds the .deb from a configured build tree, checks its desktop files and
# runs lintian and hardening-check (devscripts) on it, then installs it with
# apt-get the way a user would, starts it from its desktop entry
# (tests/package), and removes it again,
# leaving nothing behind under /usr. The install, the run and the removal
# happen in a throw-away root: a private mount namespace whose /usr, /etc and
# /var are overlays on a temporary tmpfs, so the machine's own packages
# (a brelq-desktop installed on it included) are neither read nor changed.
# Needs root (or sudo) for that namespace and for apt-get, and a kernel that
# offers overlayfs.
#
#   scripts/check-package.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: $0 BUILD_DIR}
build=$(cd "$build" && pwd)

# The second half, run by the first inside the private mount namespace.
if [ "${2:-}" = --throwaway-root ]; then
  deb=${3:?}
  scratch=${4:?}
  mount -t tmpfs brelq-package-check "$scratch"
  for dir in usr etc var; do
    mkdir "$scratch/$dir-upper" "$scratch/$dir-work"
    mount -t overlay brelq-package-check \
      -o "lowerdir=/$dir,upperdir=$scratch/$dir-upper,workdir=$scratch/$dir-work" "/$dir"
  done
  if dpkg-query -W -f='${Status}' brelq-desktop 2>/dev/null | grep -q 'install ok installed'; then
    echo "(brelq-desktop is installed on this machine: purged in the throw-away root only)"
    apt-get purge -y -q brelq-desktop >/dev/null
  fi

  echo "== install"
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -q --no-install-recommends "$deb" >/dev/null
  installed=$(dpkg -L brelq-desktop)

  echo "== run the installed package"
  status=0
  "$build/tests/package/installed_package_test" || status=$?

  echo "== remove"
  apt-get purge -y -q brelq-desktop >/dev/null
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
fi

. "$top/scripts/as-root.sh"
use_root check-package "install the package in a throw-away root"

echo "== desktop entry and metainfo"
desktop-file-validate "$top/packaging/BRELQ.desktop"
appstreamcli validate --no-net "$top/packaging/app.brelq.desktop.metainfo.xml"

echo "== package"
cmake --build "$build" --target brelq-desktop installed_package_test -j"$(nproc)"
rm -f "$build"/brelq-desktop_*.deb "$build"/brelq-desktop-dbgsym_*.ddeb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/brelq-desktop_*.deb)
[ "$(basename "$deb")" = "brelq-desktop_1.0.0-1_amd64.deb" ] || {
  echo "unexpected package name: $deb" >&2
  exit 1
}
unpacked=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$unpacked"; rmdir "$scratch"' EXIT
dpkg-deb -x "$deb" "$unpacked"
marker=$("$top/scripts/bundle-marker.sh" get "$unpacked/usr/bin/brelq-desktop")
[ "$marker" = DEB ] || {
  echo "the packaged executable's marker reads $marker, not DEB" >&2
  exit 1
}
# Spell checking needs a dictionary: English comes with the package.
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ "$recommends" =~ (^|[ ,|])hunspell-en-us([ ,|]|$) ]] || {
  echo "the package does not recommend hunspell-en-us (Recommends: $recommends)" >&2
  exit 1
}

echo "== lintian"
# Any error or warning fails the check (the package and, from a build with
# debug information, its dbgsym package); the package's own overrides file
# (packaging/lintian-overrides) carries the reason for each tag it silences.
dbgsym=("$build"/brelq-desktop-dbgsym_*.ddeb)
[ -e "${dbgsym[0]}" ] || dbgsym=()
lintian --pedantic --fail-on error,warning "$deb" "${dbgsym[@]}"

echo "== hardening"
# What Debian checks of a browser-like program: PIE, stack protector,
# fortified libc calls, read-only relocations and immediate binding; any "no"
# fails the check. Not control-flow protection: the C library's start files
# on Debian 12 carry no IBT/SHSTK marking, so no executable linked here can
# have it (the code is built with -fcf-protection all the same).
hardening-check --nocfprotection "$unpacked/usr/bin/brelq-desktop"

echo "== install, run and remove in a throw-away root"
"${as_root[@]}" unshare --mount --propagation private "$0" "$build" --throwaway-root "$deb" "$scratch"
