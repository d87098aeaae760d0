#!/usr/bin/env bash
# Peak memory of the service under many clients asking for /spoiler at once
# with a large spoiler log: the realistic inputs, their log repeated until it
# holds LOG_MB megabytes (a long log of the same checks and entrances).
#
# Usage: scripts/memory_check.sh LOG_MB CLIENTS [SECONDS]
#
# As root it runs in a network namespace of its own, and the service in a
# memory cgroup of its own (cgroup v1, when writable) limited to
# MEMORY_LIMIT_MB [5120], so that a service that grows without bound is
# killed there rather than taking the machine. wrk [installed when missing]
# drives CLIENTS connections for SECONDS [20] with a 30 s time-out. Prints
# the service's peak resident memory (VmHWM), the cgroup's peak and whether
# the kernel killed anything in it, wrk's summary, and how many requests
# were closed without a reply as busy.
#
# Environment: WAYMARROW_BUILD_DIR [build-bench in the clone], BINARY [the
# service in it], MEMORY_LIMIT_MB [5120].
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/service.sh"
in_own_network "$0" "$@"
log_mb="${1:?usage: $0 LOG_MB CLIENTS [SECONDS]}"
clients="${2:?usage: $0 LOG_MB CLIENTS [SECONDS]}"
seconds="${3:-20}"
limit_mb="${MEMORY_LIMIT_MB:-5120}"
build="${WAYMARROW_BUILD_DIR:-$root/build-bench}"

WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }wrk" bash "$root/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target waymarrow make_inputs >/dev/null
binary="${BINARY:-$build/waymarrow}"

work="$(mktemp -d /tmp/waymarrow-memory.XXXXXX)"
cgroup=""
cleanup() {
  service_stop
  if [ -n "$cgroup" ]; then rmdir "$cgroup" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/make_inputs" "$work" realistic >/dev/null
folder="$work/realistic"
cp "$folder/Spoiler.log" "$work/one.log"
target=$((log_mb * 1000 * 1000))
: > "$folder/Spoiler.log"
while [ "$(stat -c %s "$folder/Spoiler.log")" -lt "$target" ]; do cat "$work/one.log" >> "$folder/Spoiler.log"; done
truncate -s "$target" "$folder/Spoiler.log"

service_wait_port_free
service_start "$work" "$folder" "$binary"
service_wait_listening || exit 1
if [ -w /sys/fs/cgroup/memory ]; then
  cgroup="/sys/fs/cgroup/memory/waymarrow-memory-$$"
  mkdir "$cgroup"
  echo $((limit_mb * 1024 * 1024)) > "$cgroup/memory.limit_in_bytes"
  echo "$service_pid" > "$cgroup/cgroup.procs"
fi
curl -s -o /dev/null -m 60 http://127.0.0.1:8000/spoiler || true
rss_before=$(awk '/^VmRSS/ {print $2}' "/proc/$service_pid/status")

wrk -t "$((clients < 4 ? clients : 4))" -c "$clients" -d "${seconds}s" --timeout 30s \
  http://127.0.0.1:8000/spoiler > "$work/wrk.txt" 2>&1 || true

echo "log: $(stat -c %s "$folder/Spoiler.log") bytes; $clients clients, ${seconds} s; binary $binary"
if kill -0 "$service_pid" 2>/dev/null; then
  echo "service alive; VmRSS after one request: $rss_before kB; peak: $(awk '/^VmHWM/ {print $2, $3}' "/proc/$service_pid/status")"
  echo "threads now: $(ls "/proc/$service_pid/task" | wc -l)"
else
  echo "service gone"
fi
if [ -n "$cgroup" ]; then
  echo "cgroup peak (memory and page cache): $(($(cat "$cgroup/memory.max_usage_in_bytes") / 1024)) kB;" \
    "OOM kills: $(awk '/oom_kill / {print $2}' "$cgroup/memory.oom_control" 2>/dev/null || echo '?')"
fi
cat "$work/wrk.txt"
echo "closed as busy: $(grep -c 'busy reading large files' "$work/stdout" || true); other failures: $(grep 'panic serving' "$work/stdout" | grep -vc 'busy reading' || true)"
