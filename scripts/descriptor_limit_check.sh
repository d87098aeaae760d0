#!/usr/bin/env bash
# Times fresh requests while the service, started with a low soft limit on
# open descriptors, holds many idle connections.
#
# Usage: scripts/descriptor_limit_check.sh BINARY [IDLE] [SOFT:HARD] [REQUESTS]
#
# Starts BINARY under `prlimit --nofile=SOFT:HARD` (default 256:4096) on a
# copy of examples/demo, opens IDLE connections (default 300) that send
# nothing, waits (at most 10 s) until the service runs a thread for each,
# then sends REQUESTS (default 20) GET /nospoiler requests with curl, each on
# a connection of its own and given at most 5 s, and prints the service's
# descriptor limits, its thread count, each request's time and the fastest,
# median and slowest of the answered ones. Only the process it started is
# ever signalled.
#
# As root it runs in a network namespace of its own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/service.sh"
in_own_network "$0" "$@"
[ $# -ge 1 ] || { echo "usage: $0 BINARY [IDLE] [SOFT:HARD] [REQUESTS]" >&2; exit 2; }
binary="$(realpath "$1")"
idle="${2:-300}"
limits="${3:-256:4096}"
requests="${4:-20}"

work="$(mktemp -d)"
cp -r "$root/examples/demo/." "$work/"
stop() {
  service_stop
  rm -rf "$work"
}
trap stop EXIT
service_wait_port_free
service_start "$work/streams" "$work" prlimit --nofile="$limits" -- "$binary"
service_wait_listening 10

threads() { ls "/proc/$service_pid/task" | wc -l; }
# This shell holds the idle connections: it needs the descriptors too.
ulimit -n "$(ulimit -Hn)"
base="$(threads)"
for _ in $(seq "$idle"); do
  exec {fd}<>/dev/tcp/127.0.0.1/8000
done
for _ in $(seq 200); do
  [ "$(threads)" -ge $((base + idle)) ] && break
  sleep 0.05
done
grep '^Max open files' "/proc/$service_pid/limits"
echo "threads: $(threads) (before the idle connections: $base)"

times=()
unanswered=0
for i in $(seq "$requests"); do
  result="$(curl -s -o /dev/null --max-time 5 -w '%{http_code} %{time_total}' \
    http://127.0.0.1:8000/nospoiler || true)"
  echo "request $i: $result"
  if [ "${result%% *}" = 200 ]; then times+=("${result#* }"); else unanswered=$((unanswered + 1)); fi
done
if [ "${#times[@]}" -gt 0 ]; then
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END {
    printf "answered: %d, fastest %.2f ms, median %.2f ms, slowest %.2f ms\n",
      NR, t[1] * 1000, t[int((NR + 1) / 2)] * 1000, t[NR] * 1000 }'
fi
echo "unanswered: $unanswered"
echo "accept errors noted: $(cat "$work/streams/stdout" "$work/streams/stderr" | grep -c 'Accept error' || true)"
