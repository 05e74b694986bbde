#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from what clang-format
# (the root .clang-format) makes of it. Fix with: scripts/check-format.sh --fix
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mapfile -d '' files < <(find src tests bench tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
clang-format --dry-run --Werror "${files[@]}"
