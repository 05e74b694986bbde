#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything with
# warnings as errors, runs the whole test suite, checks the Debian package
# (built, installed, started and removed on this machine), then builds and
# runs the suite again under ASan + UBSan, then fuzzes every parser that
# takes page or user input for 30 seconds each (scripts/fuzz.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/install-test-locale.sh"
jobs=$(nproc)
# ccache keys on paths relative to the tree, so a clone in another folder
# reuses what an earlier build compiled.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1

echo "== formatting (clang-format)"
"$top/scripts/check-format.sh"

run_suite() {
  local dir=$1; shift
  cmake -S "$top" -B "$dir" -DBRELQ_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs")
}

echo "== build and test (warnings as errors)"
run_suite "$top/build-test" -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== the .deb: build, install, start from its desktop entry, remove"
"$top/scripts/check-package.sh" "$top/build-test"

echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DBRELQ_SANITIZE=ON -DBRELQ_BUILD_BENCH=OFF

echo "== fuzzing: every harness of tests/fuzz for 30 s (clang, ASan + UBSan, leaks checked)"
"$top/scripts/fuzz.sh" 30
