#!/usr/bin/env bash
# A/B of two or more readers_bench binaries on a busy machine: the binaries
# take turns, ROUNDS times, each run pinned to one CPU with repetitions, and
# every benchmark's figure is the median of the runs' medians (real time, ns).
# Turns a few seconds apart let drift in the machine's load hit all binaries
# alike.
#
#   scripts/ab_bench.sh FILTER ROUNDS BINARY BINARY...
#   e.g. scripts/ab_bench.sh Route/spoiler/realistic 9 old/readers_bench new/readers_bench
#
# Environment: AB_CPU, the CPU to pin to (default 9).
set -euo pipefail
if [ $# -lt 3 ]; then echo "usage: $0 FILTER ROUNDS BINARY..." >&2; exit 2; fi
filter="$1"
rounds="$2"
shift 2
cpu="${AB_CPU:-9}"
for _ in $(seq 1 "$rounds"); do
  for binary in "$@"; do
    taskset -c "$cpu" "$binary" --benchmark_filter="$filter" --benchmark_repetitions=5 \
      --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 --benchmark_format=csv 2>/dev/null |
      awk -F, -v b="$binary" '/_median"/ {
        gsub(/"/, "", $1); sub(/_median$/, "", $1)
        t = $3; if ($5 == "ms") t *= 1e6; if ($5 == "us") t *= 1e3
        printf "%s %s %.1f\n", b, $1, t }'
  done
done | sort -k1,1 -k2,2 -k3,3g |
  # Runs in ascending order per binary and benchmark (any awk: no asort).
  awk '{ key = $1 " " $2; n[key]++; v[key, n[key]] = $3 }
  END { for (key in n) { c = n[key]
          median = (c % 2) ? v[key, (c + 1) / 2] : (v[key, c / 2] + v[key, c / 2 + 1]) / 2
          printf "%s %.0f\n", key, median } }' | sort -k2,2 -k1,1
