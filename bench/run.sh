#!/usr/bin/env bash
# Builds a Release tree of the shell whose start URL is the benchmark page on
# a fixed loopback port, builds the reference program and the drivers in it,
# then runs the start-up, memory, IPC, windows, rendering, scrolling and
# navigation benchmarks and prints their figures.
#
#   bench/run.sh [--build-dir DIR] [--port P] [--runs N] [--warmup N]
#                [--only startup|memory|ipc|rss|windows|render|scroll|navigation] [-- extra driver arguments]
#
# Defaults: build dir <repo>/build-bench, port 47615, each driver's own run
# count (15, 15, 5, 3, 6, -, 5, 5), 1 warm-up round. The rendering and
# scrolling benchmarks also build the shell with compositing forced in
# DIR-composited. Needs Xvfb, dbus-daemon and (for ipc, rss, windows, render)
# WebKitWebDriver. Builds with -j2 and only its own targets.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$repo/build-bench"
port=47615
runs=""
warmup=1
only=""
extra=()

while [[ $# -gt 0 ]]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --warmup) warmup=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$only" in
  ""|startup|memory|ipc|rss|windows|render|scroll|navigation) ;;
  *) echo "run.sh: --only takes startup, memory, ipc, rss, windows, render, scroll or navigation" >&2
     exit 2 ;;
esac

# The shell's start URL is compiled in, so the port is fixed per build tree:
# fail now rather than after the build when something already listens there.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "run.sh: 127.0.0.1:$port is taken (another benchmark?); pick another with --port P" >&2
  exit 2
fi

url="http://127.0.0.1:$port/bench/"
config=(-DCMAKE_BUILD_TYPE=Release -DBRELQ_START_URL="$url" -DBRELQ_BUILD_TESTS=OFF -DBRELQ_BUILD_BENCH=ON)
echo "== configuring $build_dir (Release, start URL $url)"
cmake -S "$repo" -B "$build_dir" "${config[@]}" >/dev/null
case "$only" in
  startup) targets=(startup_bench) ;;
  memory) targets=(memory_bench) ;;
  ipc) targets=(ipc_bench json_reader_bench handler_cost_bench) ;;
  rss) targets=(rss_bench) ;;
  windows) targets=(windows_bench) ;;
  render) targets=(render_bench) ;;
  scroll) targets=(scroll_bench) ;;
  navigation) targets=(navigation_bench) ;;
  *) targets=(startup_bench memory_bench ipc_bench json_reader_bench handler_cost_bench rss_bench
       windows_bench render_bench scroll_bench navigation_bench) ;;
esac
echo "== building ${targets[*]} and the programs they measure (-j2)"
log="$build_dir/bench-build.log"
if ! cmake --build "$build_dir" -j2 --target "${targets[@]}" >"$log" 2>&1; then
  tail -40 "$log" >&2
  echo "run.sh: the build failed; full log in $log" >&2
  exit 1
fi
# The rendering and scrolling benchmarks compare the shell with the same shell
# built to composite every page: a second tree, same settings plus the switch.
composited_dir="${build_dir}-composited"
composited_targets=()
[[ -z "$only" || "$only" == render ]] && composited_targets+=(brelq-desktop-granted)
[[ -z "$only" || "$only" == scroll ]] && composited_targets+=(brelq-desktop)
if [[ ${#composited_targets[@]} -gt 0 ]]; then
  echo "== configuring $composited_dir (the same, with -DBRELQ_ALWAYS_COMPOSITE=ON) and building ${composited_targets[*]} there"
  cmake -S "$repo" -B "$composited_dir" "${config[@]}" -DBRELQ_ALWAYS_COMPOSITE=ON >/dev/null
  if ! cmake --build "$composited_dir" -j2 --target "${composited_targets[@]}" >"$composited_dir/bench-build.log" 2>&1; then
    tail -40 "$composited_dir/bench-build.log" >&2
    echo "run.sh: the build failed; full log in $composited_dir/bench-build.log" >&2
    exit 1
  fi
fi

common=(--warmup "$warmup" --url "$url" "${extra[@]}")
[[ -n "$runs" ]] && common=(--runs "$runs" "${common[@]}")
commit=$(git -C "$repo" describe --always --dirty 2>/dev/null || echo unknown)
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ -z "$only" || "$only" == startup ]]; then
  echo
  "$build_dir/bench/startup-bench" "${common[@]}"
fi
if [[ -z "$only" || "$only" == memory ]]; then
  echo
  "$build_dir/bench/memory-bench" "${common[@]}"
fi
if [[ -z "$only" || "$only" == ipc ]]; then
  echo
  "$build_dir/bench/ipc-bench" "${common[@]}"
  echo
  "$build_dir/bench/json-reader-bench"
  echo
  "$build_dir/bench/handler-cost-bench"
fi
if [[ -z "$only" || "$only" == rss ]]; then
  echo
  # Its own options only: it takes no start URL and no warm-up rounds.
  rss_args=()
  [[ -n "$runs" ]] && rss_args=(--runs "$runs")
  "$build_dir/bench/rss-bench" "${rss_args[@]}"
fi
if [[ -z "$only" || "$only" == windows ]]; then
  echo
  "$build_dir/bench/windows-bench" "${common[@]}"
fi
if [[ -z "$only" || "$only" == render ]]; then
  echo
  # Its own options only (one launch per page and build, no runs or warm-up);
  # arguments after -- reach it with --only render.
  render_args=(--port "$port" --composited-shell "$composited_dir/bench/brelq-desktop-granted")
  [[ "$only" == render ]] && render_args+=("${extra[@]}")
  "$build_dir/bench/render-bench" "${render_args[@]}"
fi
if [[ -z "$only" || "$only" == scroll ]]; then
  echo
  "$build_dir/bench/scroll-bench" --composited-shell "$composited_dir/src/app/brelq-desktop" "${common[@]}"
fi
if [[ -z "$only" || "$only" == navigation ]]; then
  echo
  "$build_dir/bench/navigation-bench" "${common[@]}"
fi
