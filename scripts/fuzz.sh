#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz (clang, ASan + UBSan, in
# build-fuzz/) and runs each for SECONDS_PER_HARNESS seconds (default 5) on a
# temporary copy of its corpus, tests/fuzz/corpus/<harness>/, which is never
# modified: new inputs go to the copy. Prints per harness the executions and
# the coverage libFuzzer reports (cov: edges, ft: features), and exits
# non-zero on any crash, sanitizer report, leak or timeout. Crash inputs go to
# the artifact directory it prints.
#
#   scripts/fuzz.sh [SECONDS_PER_HARNESS] [HARNESS...]
#
# FUZZ_WORK_DIR: where the corpus copies, logs and artifacts go (default: a
# new temporary directory). Corpus copies are removed after a clean run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
shift || true
build="$top/build-fuzz"
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=1

echo "== building the fuzz harnesses (clang, ASan + UBSan) in $build"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRELQ_FUZZ=ON -DBRELQ_WERROR=ON -DBRELQ_BUILD_TESTS=OFF -DBRELQ_BUILD_BENCH=OFF >/dev/null
# The build-time tools are instrumented too; what they leave at exit is no
# finding.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j"$(nproc)" --target brelq_fuzzers

if [ $# -gt 0 ]; then
  harnesses=("$@")
else
  mapfile -t harnesses < <(find "$top/tests/fuzz/corpus" -mindepth 1 -maxdepth 1 -type d \
    -printf '%f\n' | sort)
fi

work=${FUZZ_WORK_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/brelq-fuzz.XXXXXX")}
artifacts="$work/artifacts"
mkdir -p "$artifacts" "$work/corpus" "$work/logs"
echo "== fuzzing ${#harnesses[@]} harnesses for ${seconds}s each; artifacts (crash inputs): $artifacts"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

failed=()
total=0
for name in "${harnesses[@]}"; do
  binary="$build/tests/fuzz/fuzz_$name"
  seeds="$top/tests/fuzz/corpus/$name"
  if [ ! -x "$binary" ] || [ ! -d "$seeds" ]; then
    echo "fuzz: no harness or corpus named $name" >&2
    failed+=("$name")
    continue
  fi
  corpus="$work/corpus/$name"
  rm -rf "$corpus"
  cp -r "$seeds" "$corpus"
  dict="$top/tests/fuzz/$name.dict"
  [ -f "$dict" ] || dict="$top/tests/fuzz/json.dict"
  log="$work/logs/$name.log"
  status=0
  "$binary" -max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1 \
    -detect_leaks=1 -dict="$dict" -artifact_prefix="$artifacts/$name-" "$corpus" \
    >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)
  total=$((total + ${execs:-0}))
  if [ "$status" -ne 0 ] || grep -qE '^==[0-9]+==ERROR|runtime error:|LeakSanitizer' "$log"; then
    failed+=("$name")
    printf '%-20s FAILED (status %s); log: %s\n' "$name" "$status" "$log"
    grep -E '^==[0-9]+==ERROR|runtime error:|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/    /'
  else
    printf '%-20s %12s execs  %s\n' "$name" "${execs:-?}" "${coverage:-no coverage line}"
  fi
done
echo "== total: $total executions"

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (logs and inputs under $work)" >&2
  exit 1
fi
[ -n "${FUZZ_WORK_DIR:-}" ] || rm -rf "$work/corpus"
