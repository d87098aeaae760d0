#!/usr/bin/env bash
# HTTP benchmark: the service against nginx serving the very same reply bytes
# as static files, and against the floor server (bench/floor_server.cpp: the
# service's HTTP layer doing only the file work a request must do, then
# sending the bytes built at start-up), all pinned to the same two cores, wrk
# pinned to others.
#
# Usage: scripts/http_bench.sh [DURATION]
#   DURATION  seconds per wrk run (default 10)
#
# What it does, on loopback only:
#   1. installs wrk and nginx-light when missing (through scripts/setup.sh),
#      builds the service and the input generator, writes the realistic
#      inputs into a temporary folder;
#   2. waits (at most WAIT_PORT seconds) until nothing listens on port 8000,
#      starts the service there and fetches the exact /spoiler and
#      /nospoiler bodies; these become nginx's two static files;
#   3. ROUNDS times, alternately: the service, the floor server, the floor
#      server without its file work ("stored": the HTTP layer alone), then nginx
#      (its own config: worker_processes 2, access_log off), each serving
#      both endpoints to wrk with CONNECTIONS keep-alive connections for
#      DURATION seconds. nginx's workers often share the connections unevenly
#      and then use about one core, which halves its figure: a round where
#      nginx used less than MIN_NGINX_CORES cores on an endpoint is printed
#      as unfair and run again (at most RETRIES times per round);
#   4. one more run of the service under 64 connections, for its memory;
#   5. prints each round's requests/s, ratios and cores used (nginx's, and
#      the service's CPU time per request), then per endpoint the medians of
#      the per-round ratios service/nginx, floor/nginx and service/floor, the
#      service's start-up time to listening, and its resident memory (VmRSS)
#      idle after one request and during load.
# Everything it starts it stops, also when interrupted.
#
# Environment (defaults in brackets):
#   WAYMARROW_BUILD_DIR [build-bench in the clone]  ROUNDS [5]
#   MIN_NGINX_CORES [1.8]  RETRIES [4]
#   SERVER_CPUS [0,1]  CLIENT_CPUS [2-5]  WRK_THREADS [4]  CONNECTIONS [16]
#   NGINX_PORT [18080, or the next free one]  WAIT_PORT [300]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/service.sh"
. "$root/scripts/lib/proc.sh"
. "$root/scripts/lib/args.sh"
build="${WAYMARROW_BUILD_DIR:-$root/build-bench}"
duration="${1:-10}"
rounds="${ROUNDS:-5}"
min_nginx_cores="${MIN_NGINX_CORES:-1.8}"
retries="${RETRIES:-4}"
server_cpus="${SERVER_CPUS:-0,1}"
client_cpus="${CLIENT_CPUS:-2-5}"
wrk_threads="${WRK_THREADS:-4}"
connections="${CONNECTIONS:-16}"
nginx_port="${NGINX_PORT:-18080}"
wait_port="${WAIT_PORT:-300}"

args_whole DURATION "$duration" 1 600
args_whole ROUNDS "$rounds" 2 10
args_whole RETRIES "$retries"
args_whole WRK_THREADS "$wrk_threads" 1
args_whole CONNECTIONS "$connections" 1
args_whole NGINX_PORT "$nginx_port"
args_whole WAIT_PORT "$wait_port"

# --- set-up ---------------------------------------------------------------
WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }wrk nginx-light" \
  bash "$root/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target waymarrow floor_server make_inputs
service_bin="$build/waymarrow"
floor_bin="$build/bench/floor_server"
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

work="$(mktemp -d /tmp/waymarrow-http-bench.XXXXXX)"
nginx_pid=""
sampler_pid=""
cleanup() {
  local pid
  service_stop
  for pid in "$sampler_pid" "$nginx_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$build/bench/make_inputs" "$work/inputs" realistic >/dev/null
inputs="$work/inputs/realistic"

listening() { ss -ltnH "sport = :$1" 2>/dev/null | grep -q .; }
now_ns() { date +%s%N; }
clock_tick="$(getconf CLK_TCK)"
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

while listening "$nginx_port"; do
  nginx_port=$((nginx_port + 1))
  if [ "$nginx_port" -gt 18099 ]; then echo "no free port for nginx in 18080..18099" >&2; exit 1; fi
done

# --- the two servers ------------------------------------------------------
startup_ms=()
start_service() {  # [BINARY [ARGUMENT]], the service by default
  local start bin="${1:-$service_bin}" arg="${2:-}"
  # Other programs (the end-to-end tests) may use port 8000 too.
  service_wait_port_free "$wait_port" || exit 1
  start="$(now_ns)"
  service_start "$work/service.${#startup_ms[@]}.$(basename "$bin")${arg:+.$arg}" "$inputs" \
    taskset -c "$server_cpus" "$bin" ${arg:+"$arg"}
  # Polled often, so the start-up time is not inflated by the wait.
  service_wait_listening 10 0.002 || exit 1
  if [ "$bin" = "$service_bin" ]; then
    startup_ms+=("$(awk -v a="$start" -v b="$(now_ns)" 'BEGIN {printf "%.1f", (b - a) / 1e6}')")
  fi
  # Make sure it is ours that answers, not another program that got there first.
  if ! ss -ltnpH "sport = :$service_port" | grep -q "pid=$service_pid,"; then
    echo "port $service_port is served by another process" >&2
    exit 1
  fi
}

# nginx's workers drop root for an unprivileged user, who must read the files.
chmod 755 "$work"
mkdir -p "$work/www" "$work/nginx/tmp"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  default_type application/json;
  charset utf-8;
  charset_types application/json;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 65;
  keepalive_requests 100000000;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    location / { try_files \$uri =404; }
  }
}
EOF
start_nginx() {
  local deadline=$(($(now_ns) + 10000000000))
  taskset -c "$server_cpus" "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" 2>>"$work/nginx/stderr" &
  nginx_pid=$!
  until listening "$nginx_port"; do
    if ! kill -0 "$nginx_pid" 2>/dev/null; then
      echo "nginx ended before listening:" >&2
      cat "$work/nginx/stderr" "$work/nginx/error.log" 2>/dev/null >&2
      exit 1
    fi
    if [ "$(now_ns)" -gt "$deadline" ]; then echo "nginx is not listening after 10s" >&2; exit 1; fi
    sleep 0.05
  done
}
stop_nginx() {
  kill -QUIT "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}

# Runs wrk and prints its requests/s; complains about errors and non-2xx.
run_wrk() {  # URL CONNECTIONS
  local out
  out="$(timeout $((duration + 30)) taskset -c "$client_cpus" \
    wrk -t"$wrk_threads" -c"$2" -d"${duration}s" "$1")"
  if grep -qE 'Non-2xx|Socket errors' <<<"$out"; then
    echo "wrk $1: $(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ')" >&2
  fi
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

# Samples the service's VmRSS every 0.2 s into a file, until killed.
start_sampler() {
  (while :; do proc_rss_kib "$service_pid"; sleep 0.2; done) >"$work/rss.$1" &
  sampler_pid=$!
}
stop_sampler() {
  kill "$sampler_pid" 2>/dev/null || true
  wait "$sampler_pid" 2>/dev/null || true
  sampler_pid=""
}
max_of() { sort -n "$1" | tail -1; }

# --- the bodies -----------------------------------------------------------
start_service
base="http://127.0.0.1:$service_port"
curl -sf -o "$work/www/spoiler" "$base/spoiler"
curl -sf -o "$work/www/nospoiler" "$base/nospoiler"
sleep 1
idle_rss="$(proc_rss_kib "$service_pid")"
ticks_before="$(proc_cpu_ticks "$service_pid")"
sleep 2
idle_ticks=$(($(proc_cpu_ticks "$service_pid") - ticks_before))
service_stop
echo "bodies: /spoiler $(wc -c <"$work/www/spoiler") bytes, /nospoiler $(wc -c <"$work/www/nospoiler") bytes" \
  "(realistic input: Spoiler.log $(wc -c <"$inputs/Spoiler.log") bytes)"

# --- alternating runs -----------------------------------------------------
# One wrk run; sets rps, and cores / cpu_us / user_us from the CPU time the
# process (tree) PID used meanwhile.
measure() {  # URL PID
  local before after user_before
  before="$(proc_tree_ticks "$2")"
  user_before="$(proc_user_ticks "$2")"
  rps="$(run_wrk "$1" "$connections")"
  after="$(proc_tree_ticks "$2")"
  cores="$(awk -v t=$((after - before)) -v hz="$clock_tick" -v d="$duration" 'BEGIN {printf "%.2f", t / hz / d}')"
  cpu_us="$(awk -v t=$((after - before)) -v hz="$clock_tick" -v r="$rps" -v d="$duration" \
    'BEGIN {printf "%.0f", (r > 0 ? t / hz / (r * d) * 1e6 : 0)}')"
  user_us="$(awk -v t=$(($(proc_user_ticks "$2") - user_before)) -v hz="$clock_tick" -v r="$rps" -v d="$duration" \
    'BEGIN {printf "%.0f", (r > 0 ? t / hz / (r * d) * 1e6 : 0)}')"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}'; }
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

declare -A results=()
load_rss=0
echo "round endpoint  service_rps floor_rps stored_rps nginx_rps  svc/nginx floor/nginx stored/nginx svc/floor  nginx_cores  cpu_us/request: svc(user) floor stored"
for round in $(seq 1 "$rounds"); do
  for attempt in $(seq 0 "$retries"); do
    declare -A now_round=()
    start_service
    for ep in spoiler nospoiler; do
      curl -sf "$base/$ep" | cmp -s - "$work/www/$ep" || { echo "/$ep differs from the first reply" >&2; exit 1; }
      start_sampler "$round.$ep"
      measure "$base/$ep" "$service_pid"
      now_round[service.$ep]="$rps"
      now_round[cpu.$ep]="$cpu_us($user_us)"
      stop_sampler
      peak="$(max_of "$work/rss.$round.$ep")"
      peak="${peak:-0}"
      [ "$peak" -gt "$load_rss" ] && load_rss="$peak"
    done
    service_stop

    start_service "$floor_bin"
    for ep in spoiler nospoiler; do
      curl -sf "$base/$ep" | cmp -s - "$work/www/$ep" || { echo "the floor server's /$ep differs" >&2; exit 1; }
      measure "$base/$ep" "$service_pid"
      now_round[floor.$ep]="$rps"
      now_round[floorcpu.$ep]="$cpu_us"
    done
    service_stop

    # The HTTP layer alone: the floor server without its file work.
    start_service "$floor_bin" stored
    for ep in spoiler nospoiler; do
      curl -sf "$base/$ep" | cmp -s - "$work/www/$ep" || { echo "the stored bytes of /$ep differ" >&2; exit 1; }
      measure "$base/$ep" "$service_pid"
      now_round[stored.$ep]="$rps"
      now_round[storedcpu.$ep]="$cpu_us"
    done
    service_stop

    start_nginx
    for ep in spoiler nospoiler; do
      curl -sf "http://127.0.0.1:$nginx_port/$ep" | cmp -s - "$work/www/$ep" ||
        { echo "nginx does not serve the same /$ep bytes" >&2; exit 1; }
      measure "http://127.0.0.1:$nginx_port/$ep" "$nginx_pid"
      now_round[nginx.$ep]="$rps"
      now_round[cores.$ep]="$cores"
    done
    stop_nginx

    fair=1
    for ep in spoiler nospoiler; do
      awk -v c="${now_round[cores.$ep]}" -v m="$min_nginx_cores" 'BEGIN {exit !(c < m)}' && fair=0
      printf '%-5s %-10s %11s %9s %10s %9s  %9s %11s %12s %9s  %11s  %s %s %s\n' "$round" "/$ep" \
        "${now_round[service.$ep]}" "${now_round[floor.$ep]}" "${now_round[stored.$ep]}" "${now_round[nginx.$ep]}" \
        "$(ratio "${now_round[service.$ep]}" "${now_round[nginx.$ep]}")" \
        "$(ratio "${now_round[floor.$ep]}" "${now_round[nginx.$ep]}")" \
        "$(ratio "${now_round[stored.$ep]}" "${now_round[nginx.$ep]}")" \
        "$(ratio "${now_round[service.$ep]}" "${now_round[floor.$ep]}")" \
        "${now_round[cores.$ep]}" "${now_round[cpu.$ep]}" "${now_round[floorcpu.$ep]}" "${now_round[storedcpu.$ep]}"
    done
    if [ "$fair" = 1 ] || [ "$attempt" = "$retries" ]; then
      [ "$fair" = 1 ] || echo "round $round: nginx stayed under $min_nginx_cores cores after $retries repeats; kept" >&2
      for ep in spoiler nospoiler; do
        for server in service floor stored nginx; do results[$server.$ep]+="${now_round[$server.$ep]} "; done
        results[tn.$ep]+="$(ratio "${now_round[stored.$ep]}" "${now_round[nginx.$ep]}") "
        results[sn.$ep]+="$(ratio "${now_round[service.$ep]}" "${now_round[nginx.$ep]}") "
        results[fn.$ep]+="$(ratio "${now_round[floor.$ep]}" "${now_round[nginx.$ep]}") "
        results[sf.$ep]+="$(ratio "${now_round[service.$ep]}" "${now_round[floor.$ep]}") "
      done
      break
    fi
    echo "round $round: unfair (nginx under $min_nginx_cores cores), run again" >&2
  done
  echo "round $round of $rounds done" >&2
done

# --- memory under 64 connections -----------------------------------------
start_service
start_sampler c64
run_wrk "$base/spoiler" 64 >/dev/null
stop_sampler
load64_rss="$(max_of "$work/rss.c64")"
load64_hwm="$(proc_hwm_kib "$service_pid")"
service_stop

# --- report ---------------------------------------------------------------
echo
echo "wrk: ${duration}s per run, $connections connections, $wrk_threads threads on CPUs $client_cpus;" \
  "servers on CPUs $server_cpus; $rounds rounds, alternating service, floor, nginx"
printf '%-11s %-11s %-13s %-13s %-11s %s\n' endpoint "svc/nginx" "floor/nginx" "stored/nginx" "svc/floor" \
  "(medians of the per-round ratios)"
for ep in spoiler nospoiler; do
  printf '%-11s %-11s %-13s %-13s %-11s\n' "/$ep" "$(median "${results[sn.$ep]}")" "$(median "${results[fn.$ep]}")" \
    "$(median "${results[tn.$ep]}")" "$(median "${results[sf.$ep]}")"
done
echo
echo "service start-up to listening (ms, each start): ${startup_ms[*]}"
echo "service VmRSS idle after one request of each endpoint: $(mib "$idle_rss") MiB;" \
  "CPU ticks used in 2 s idle: $idle_ticks"
echo "service VmRSS during load ($connections connections, sampled peak): $(mib "$load_rss") MiB"
echo "service VmRSS during load (64 connections, sampled peak): $(mib "$load64_rss") MiB; VmHWM $(mib "$load64_hwm") MiB"
