#!/bin/sh
# Regenerates docs/bridge-reference.md from the code. BUILD_DIR (default
# build) is a configured build tree of this source tree.
set -eu
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" --target brelq-bridge-reference -j"$(nproc)"
"$build_dir/tools/bridge_reference/brelq-bridge-reference" > docs/bridge-reference.md.new
mv docs/bridge-reference.md.new docs/bridge-reference.md
echo "docs/bridge-reference.md written"
