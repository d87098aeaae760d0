#!/usr/bin/env bash
# Builds and runs the readers' benchmarks (Google Benchmark): line splitting,
# the spoiler-log patterns, the save pass, both readers on the three input
# sizes (small, realistic, large), the report's JSON text compact and
# indented, and each route's whole work short of the socket.
#
# Usage: scripts/bench.sh [GOOGLE BENCHMARK FLAGS...]
#   scripts/bench.sh                                   # everything
#   scripts/bench.sh --benchmark_filter='ParseWith'    # only the readers
#   scripts/bench.sh --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#
# Environment:
#   WAYMARROW_BUILD_DIR  build folder (default: build-bench in the clone),
#                        configured RelWithDebInfo (optimised, with symbols
#                        for perf and callgrind)
#   WAYMARROW_BENCH_CPU  a CPU to pin the run to with taskset, e.g. 3
#                        (default: not pinned)
#
# The inputs are generated into a temporary folder at start-up and removed
# at the end; to keep a copy to look at, run
#   $WAYMARROW_BUILD_DIR/bench/make_inputs OUT [small|realistic|large]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${WAYMARROW_BUILD_DIR:-$root/build-bench}"

bash "$root/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWAYMARROW_BENCH=ON >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target make_inputs readers_bench

pin=()
if [ -n "${WAYMARROW_BENCH_CPU:-}" ]; then pin=(taskset -c "$WAYMARROW_BENCH_CPU"); fi
exec "${pin[@]}" "$build/bench/readers_bench" "$@"
