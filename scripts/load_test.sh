#!/usr/bin/env bash
# Load test of the service on the demo data, on loopback only, bounded in time.
#
#   scripts/load_test.sh                         # 64 connections, 30 s per endpoint
#   SOAK_REQUESTS=1000000 scripts/load_test.sh   # and then the memory soak
#
# What it does:
#   1. installs wrk when missing (through scripts/setup.sh) and builds the
#      service;
#   2. copies examples/demo into a temporary folder, waits (at most WAIT_PORT
#      seconds) until nothing listens on port 8000 and starts the service
#      there; only that process is ever signalled, also when interrupted;
#   3. fetches one /spoiler and one /nospoiler body as the reference;
#   4. warms up: WARMUP_ROUNDS rounds of WARMUP seconds of load, the
#      endpoints in turn; the resident memory after warm-up is the highest
#      VmRSS read after any of these rounds (the allocator's arenas, one per
#      connection thread at a time, take a few rounds to reach their size);
#   5. per endpoint, wrk with CONNECTIONS keep-alive connections for DURATION
#      seconds (--latency): requests/s, latency p50 and p99, socket errors and
#      replies other than 2xx/3xx; meanwhile SAMPLES bodies are fetched with
#      curl and each must be the reference byte for byte, with status 200;
#   6. with SOAK_REQUESTS > 0: rounds of SOAK_ROUND seconds, the endpoints in
#      turn, until wrk has done that many requests in all (at most
#      SOAK_MAX_SECONDS);
#   7. reads VmRSS again: the growth since the warm-up must stay under
#      MAX_GROWTH_KIB; once the load has ended the service must be back to
#      the threads (its own and its output writers) and the descriptors it
#      had before the load;
#   8. idle CPU: utime+stime from /proc/PID/stat, read IDLE_SECONDS apart
#      once the load has ended, must not change.
# It fails (status 1) on any socket error, any reply other than 2xx/3xx, a
# sampled body that differs or is not a 200, memory growth at the limit or
# beyond, a thread or descriptor left behind, or CPU time used while idle.
#
# Environment (defaults in brackets):
#   WAYMARROW_BUILD_DIR [build in the clone]  CONNECTIONS [64]  DURATION [30]
#   WRK_THREADS [4]  WARMUP [5]  WARMUP_ROUNDS [4]  SAMPLES [5]  SOAK_REQUESTS [0]
#   SOAK_ROUND [10]  SOAK_MAX_SECONDS [600]  MAX_GROWTH_KIB [1024]
#   IDLE_SECONDS [5]  WAIT_PORT [120]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/service.sh"
. "$root/scripts/lib/proc.sh"
. "$root/scripts/lib/args.sh"
build="${WAYMARROW_BUILD_DIR:-$root/build}"
connections="${CONNECTIONS:-64}"
duration="${DURATION:-30}"
wrk_threads="${WRK_THREADS:-4}"
warmup="${WARMUP:-5}"
warmup_rounds="${WARMUP_ROUNDS:-4}"
samples="${SAMPLES:-5}"
soak_requests="${SOAK_REQUESTS:-0}"
soak_round="${SOAK_ROUND:-10}"
soak_max="${SOAK_MAX_SECONDS:-600}"
max_growth="${MAX_GROWTH_KIB:-1024}"
idle_seconds="${IDLE_SECONDS:-5}"
wait_port="${WAIT_PORT:-120}"
base="http://127.0.0.1:8000"

args_whole DURATION "$duration" 1 600
args_whole CONNECTIONS "$connections" 1
args_whole WRK_THREADS "$wrk_threads" 1
args_whole WARMUP "$warmup"
args_whole WARMUP_ROUNDS "$warmup_rounds"
args_whole SAMPLES "$samples"
args_whole SOAK_REQUESTS "$soak_requests"
args_whole SOAK_ROUND "$soak_round"
args_whole SOAK_MAX_SECONDS "$soak_max"
args_whole MAX_GROWTH_KIB "$max_growth"
args_whole IDLE_SECONDS "$idle_seconds"
args_whole WAIT_PORT "$wait_port"
if [ "$wrk_threads" -gt "$connections" ]; then wrk_threads="$connections"; fi

# --- set-up ---------------------------------------------------------------
if ! command -v wrk >/dev/null; then
  WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }wrk" \
    bash "$root/scripts/setup.sh"
fi
WAYMARROW_BUILD_DIR="$build" bash "$root/scripts/build.sh" >/dev/null
service_bin="$build/waymarrow"

work="$(mktemp -d /tmp/waymarrow-load.XXXXXX)"
wrk_pid=""
cleanup() {
  if [ -n "$wrk_pid" ] && kill -0 "$wrk_pid" 2>/dev/null; then
    kill "$wrk_pid" 2>/dev/null || true
    wait "$wrk_pid" 2>/dev/null || true
  fi
  service_stop
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cp -r "$root/examples/demo" "$work/demo"
service_wait_port_free "$wait_port" || exit 1
service_start "$work/service" "$work/demo" "$service_bin"
service_wait_listening 10 || exit 1

for endpoint in spoiler nospoiler; do
  code="$(curl -s --max-time 10 -o "$work/ref-$endpoint" -w '%{http_code}' "$base/$endpoint")"
  [ "$code" = 200 ] || { echo "reference /$endpoint: status $code" >&2; exit 1; }
done

# Runs wrk on one endpoint for $2 seconds, with $3 body samples taken by curl
# meanwhile; leaves its output in $work/wrk.txt and adds its findings to the
# totals below.
total_requests=0
run_wrk() {
  local endpoint="$1" seconds="$2" nsamples="$3" i code
  timeout $((seconds + 30)) wrk --latency -t "$wrk_threads" -c "$connections" -d "${seconds}s" \
    "$base/$endpoint" >"$work/wrk.txt" 2>&1 &
  wrk_pid=$!
  for ((i = 1; i <= nsamples; i++)); do
    sleep "$(awk -v s="$seconds" -v n="$nsamples" 'BEGIN {printf "%.2f", s / (n + 1)}')"
    code="$(curl -s --max-time 10 -o "$work/sample" -w '%{http_code}' "$base/$endpoint" || true)"
    if [ "$code" != 200 ] || ! cmp -s "$work/sample" "$work/ref-$endpoint"; then
      fail "/$endpoint sample $i during the load: status $code, body differs from the reference"
    fi
    samples_taken=$((samples_taken + 1))
  done
  if ! wait "$wrk_pid"; then fail "wrk on /$endpoint did not finish"; fi
  wrk_pid=""
  local requests errors non2xx
  requests="$(awk '/requests in/ {print $1}' "$work/wrk.txt")"
  errors="$(awk '/Socket errors:/ {gsub(",", ""); print $4 + $6 + $8 + $10}' "$work/wrk.txt")"
  non2xx="$(awk '/Non-2xx or 3xx responses:/ {print $5}' "$work/wrk.txt")"
  requests="${requests:-0}"
  errors="${errors:-0}"
  non2xx="${non2xx:-0}"
  total_requests=$((total_requests + requests))
  total_errors=$((total_errors + errors))
  total_non2xx=$((total_non2xx + non2xx))
  [ "$requests" -gt 0 ] || fail "wrk on /$endpoint did no requests"
  [ "$errors" = 0 ] || fail "/$endpoint: $errors socket errors"
  [ "$non2xx" = 0 ] || fail "/$endpoint: $non2xx replies other than 2xx/3xx"
  last_requests="$requests"
  last_errors="$errors"
  last_non2xx="$non2xx"
}
samples_taken=0
total_errors=0
total_non2xx=0

fds_before="$(proc_fds "$service_pid")"
threads_before="$(proc_threads "$service_pid")"

# --- warm-up --------------------------------------------------------------
rss_warm=0
for ((round = 0; round < warmup_rounds; round++)); do
  endpoint=spoiler
  if [ $((round % 2)) = 1 ]; then endpoint=nospoiler; fi
  run_wrk "$endpoint" "$warmup" 0
  sleep 0.5
  rss="$(proc_rss_kib "$service_pid")"
  if [ "$rss" -gt "$rss_warm" ]; then rss_warm="$rss"; fi
done
echo "resident after warm-up ($total_requests requests): $rss_warm KiB"

# --- the measured runs ----------------------------------------------------
summary=()
for endpoint in spoiler nospoiler; do
  run_wrk "$endpoint" "$duration" "$samples"
  rps="$(awk '/^Requests\/sec:/ {print $2}' "$work/wrk.txt")"
  p50="$(awk '$1 == "50%" {print $2}' "$work/wrk.txt")"
  p99="$(awk '$1 == "99%" {print $2}' "$work/wrk.txt")"
  line="/$endpoint: $connections connections, ${duration} s: $last_requests requests, $rps requests/s, p50 $p50, p99 $p99, socket errors $last_errors, non-2xx/3xx $last_non2xx"
  echo "$line"
  summary+=("$line")
done

# --- soak -----------------------------------------------------------------
if [ "$soak_requests" -gt 0 ]; then
  soak_start=$SECONDS
  soak_done=0
  turn=0
  while [ "$soak_done" -lt "$soak_requests" ]; do
    if [ $((SECONDS - soak_start)) -ge "$soak_max" ]; then
      fail "soak: only $soak_done of $soak_requests requests in ${soak_max} s"
      break
    fi
    endpoint=spoiler
    if [ $((turn % 2)) = 1 ]; then endpoint=nospoiler; fi
    turn=$((turn + 1))
    run_wrk "$endpoint" "$soak_round" 1
    soak_done=$((soak_done + last_requests))
    sleep 0.5
    rss="$(proc_rss_kib "$service_pid")"
    if [ -z "${soak_rss_min:-}" ] || [ "$rss" -lt "$soak_rss_min" ]; then soak_rss_min="$rss"; fi
    if [ -z "${soak_rss_max:-}" ] || [ "$rss" -gt "$soak_rss_max" ]; then soak_rss_max="$rss"; fi
    echo "soak round $turn: $soak_done requests, resident $rss KiB"
  done
  line="soak: $soak_done requests in $((SECONDS - soak_start)) s, resident after each round $soak_rss_min..$soak_rss_max KiB"
  echo "$line"
  summary+=("$line")
fi

# --- memory and idle CPU --------------------------------------------------
sleep 1
rss_end="$(proc_rss_kib "$service_pid")"
growth=$((rss_end - rss_warm))
line="resident: $rss_warm KiB after warm-up, $rss_end KiB after $total_requests requests in all: growth $growth KiB (limit < $max_growth)"
echo "$line"
summary+=("$line")
[ "$growth" -lt "$max_growth" ] || fail "resident memory grew by $growth KiB"
threads_end="$(proc_threads "$service_pid")"
fds_end="$(proc_fds "$service_pid")"
line="after the load: $threads_end thread(s), $fds_end descriptors ($threads_before and $fds_before before the load)"
echo "$line"
summary+=("$line")
[ "$threads_end" -le "$threads_before" ] || fail "$((threads_end - threads_before)) threads left after the load"
[ "$fds_end" -le "$fds_before" ] || fail "descriptors left open after the load"

ticks_before="$(proc_cpu_ticks "$service_pid")"
sleep "$idle_seconds"
ticks_after="$(proc_cpu_ticks "$service_pid")"
idle_ticks=$((ticks_after - ticks_before))
line="idle: $idle_ticks CPU ticks (utime+stime) in ${idle_seconds} s without requests"
echo "$line"
summary+=("$line")
[ "$idle_ticks" = 0 ] || fail "the service used CPU while idle"

kill -0 "$service_pid" 2>/dev/null || fail "the service is gone"
if grep -q "panic" "$work/service/stdout"; then fail "a request failed in its reader"; fi

echo
echo "== summary =="
printf '%s\n' "${summary[@]}"
echo "sampled bodies: $samples_taken, all identical to the reference unless listed above"
echo "socket errors: $total_errors; replies other than 2xx/3xx: $total_non2xx"
if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
