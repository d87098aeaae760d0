#!/usr/bin/env bash
# The service with a spoiler log that is no regular file or is too large:
# a FIFO nobody writes, /dev/urandom, a sparse file of 257 MiB. For each,
# REQUESTS requests to /spoiler one after another (each curl waits at most
# 5 s), then the service's resident memory, threads and descriptors against
# those before, the first failure line on stdout and a /nospoiler reply.
# Linux only; as root it runs in a network namespace of its own.
# Environment: REQUESTS (default 1100), WAYMARROW_BUILD_DIR (default build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/service.sh"
in_own_network "$0" "$@"
build="${WAYMARROW_BUILD_DIR:-$root/build}"
requests="${REQUESTS:-1100}"
service="$build/waymarrow"
[ -x "$service" ] || { echo "no $service: build first" >&2; exit 1; }

work="$(mktemp -d)"
cleanup() {
  service_stop
  rm -rf "$work"
}
trap cleanup EXIT

status() {
  local pid=$service_pid
  echo "RSS $(awk '/VmRSS/{print $2}' "/proc/$pid/status") KiB, threads $(ls "/proc/$pid/task" | wc -l)," \
       "descriptors $(ls "/proc/$pid/fd" | wc -l)"
}

one_case() {
  local name=$1 log=$2
  local dir="$work/$name"
  mkdir -p "$dir/saves"
  cp -r "$root/examples/demo/saves/." "$dir/saves/"
  printf '{"saveFolder": "saves", "spoilerLocation": "%s"}\n' "$log" > "$dir/settings.json"
  case "$name" in
    fifo) mkfifo "$dir/Spoiler.log" ;;
    sparse) truncate -s 257M "$dir/Spoiler.log" ;;
  esac
  service_wait_port_free
  service_start "$dir" "$dir" "$service"
  service_wait_listening 10
  echo "== spoiler log: $name ($log)"
  echo "before: $(status)"
  local start end
  start=$(date +%s%N)
  local codes
  codes=$(for _ in $(seq "$requests"); do
            curl -s -o /dev/null --max-time 5 -w '%{http_code}\n' http://127.0.0.1:8000/spoiler || true
          done | sort | uniq -c | awk '{printf "%s x %s ", $1, $2}')
  end=$(date +%s%N)
  echo "$requests x GET /spoiler in $(awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }') s:" \
       "${codes}(000: closed without a reply)"
  echo "after:  $(status)"
  echo "stdout: $(grep -c 'panic serving' "$dir/stdout") failure lines, the first:"
  grep -m1 'panic serving' "$dir/stdout"
  echo "GET /nospoiler: $(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:8000/nospoiler)"
  [ "$name" = sparse ] && echo "disk used by the sparse log: $(du -k "$dir/Spoiler.log" | cut -f1) KiB"
  service_stop
}

one_case fifo Spoiler.log
one_case urandom /dev/urandom
one_case sparse Spoiler.log
