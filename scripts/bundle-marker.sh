#!/usr/bin/env bash
# Reads or rewrites the package-kind marker that the executable carries:
# "__QUARN_BUNDLE_TYPE_VAR_" and a three-letter code, NUL-terminated, in its
# data. A packaging step writes the code of the package it builds, in place:
#   DEB  Debian package (the default the executable is built with)
#   RPM  RPM package
#   APP  AppImage
#   MSI  Windows installer
#   NSS  NSIS installer
#
#   scripts/bundle-marker.sh get FILE        prints the code
#   scripts/bundle-marker.sh set FILE CODE   rewrites it (FILE is changed)
# Fails unless FILE holds exactly one marker.
set -euo pipefail

usage() {
  echo "usage: $0 get FILE | set FILE CODE" >&2
  exit 2
}

[ $# -ge 2 ] || usage
action=$1 file=$2
prefix=__QUARN_BUNDLE_TYPE_VAR_

# Byte offsets of every complete marker (the prefix, three capitals, NUL).
mapfile -t offsets < <(LC_ALL=C grep -obUaP "${prefix}[A-Z]{3}\\x00" "$file" | cut -d: -f1)
if [ ${#offsets[@]} -ne 1 ]; then
  echo "$file: expected one bundle marker, found ${#offsets[@]}" >&2
  exit 1
fi
code_at=$((offsets[0] + ${#prefix}))

case $action in
  get)
    [ $# -eq 2 ] || usage
    dd if="$file" bs=1 skip="$code_at" count=3 status=none
    echo
    ;;
  set)
    [ $# -eq 3 ] || usage
    code=$3
    case $code in
      DEB | RPM | APP | MSI | NSS) ;;
      *)
        echo "unknown package code: $code (DEB, RPM, APP, MSI or NSS)" >&2
        exit 2
        ;;
    esac
    printf '%s' "$code" | dd of="$file" bs=1 seek="$code_at" conv=notrunc status=none
    ;;
  *) usage ;;
esac
