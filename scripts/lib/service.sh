# Sourced by the scripts that start the service (or anything else that
# serves its port): starting a command in a folder, waiting until it
# listens, stopping it by its pid, and running a script in a network
# namespace of its own. Only a process started here is ever signalled.
#
#   . "$root/scripts/lib/service.sh"
#   in_own_network "$0" "$@"            # first, before anything listens
#   service_start OUT FOLDER CMD...     # stdout, stderr in OUT/
#   service_wait_listening || exit 1
#   ...
#   service_stop

service_port=8000
service_pid=""

# in_own_network SCRIPT ARG... : as root, runs SCRIPT again with its
# arguments inside a new network namespace whose loopback is up, and does
# not return; port 8000 is then the script's alone. It returns (the script
# goes on in the machine's network, where port 8000 must be free) when not
# root, when unshare is missing, or when WAYMARROW_OWN_NETNS=1 says that the
# caller already made one.
in_own_network() {
  if [ "${WAYMARROW_OWN_NETNS:-}" = 1 ] || [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    return 0
  fi
  WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }iproute2" \
    bash "$(dirname "${BASH_SOURCE[0]}")/../setup.sh"
  export WAYMARROW_OWN_NETNS=1
  exec unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$@"
}

# Whether something accepts connections on the port now.
service_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$service_port") 2>/dev/null; }

# service_wait_port_free [SECONDS] : waits (default 30 s) until nothing
# listens on the port; fails when it stays taken.
service_wait_port_free() {
  local deadline=$((SECONDS + ${1:-30}))
  while service_listening; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "port $service_port stays taken" >&2
      return 1
    fi
    sleep 0.1
  done
}

# service_start OUT FOLDER CMD... : starts CMD in FOLDER, in a process group
# of its own (a launcher's children go with it when it is stopped), with
# standard output in OUT/stdout and standard error in OUT/stderr; its pid
# is in service_pid.
service_start() {
  local out="$1" folder="$2"
  shift 2
  mkdir -p "$out"
  (cd "$folder" && exec setsid "$@" >"$out/stdout" 2>"$out/stderr") &
  service_pid=$!
  service_out="$out"
}

# service_wait_listening [SECONDS] [INTERVAL] : waits (default 120 s, which
# Wine's first start in a new prefix needs) until the port accepts
# connections, polling every INTERVAL seconds (default 0.02); fails, showing
# what the command wrote, when it ends first or time runs out.
service_wait_listening() {
  local deadline=$((SECONDS + ${1:-120})) interval="${2:-0.02}"
  until service_listening; do
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "the service ended before listening; its stderr and stdout:" >&2
      cat "$service_out/stderr" "$service_out/stdout" >&2
      return 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "the service is not listening after ${1:-120} s" >&2
      return 1
    fi
    sleep "$interval"
  done
}

# service_stop : ends the process started last, with its process group, and
# waits for it. Safe to call when none runs (as from an exit trap).
service_stop() {
  if [ -n "$service_pid" ]; then
    kill -TERM -- "-$service_pid" 2>/dev/null || kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
  fi
}
