#!/usr/bin/env bash
# Installs what is missing, builds the shell and launches it on the current display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELQ_BUILD_TESTS=OFF -DBRELQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$top/build" --target brelq-desktop -j"$(nproc)"
exec "$top/build/src/app/brelq-desktop" "$@"
