#!/usr/bin/env bash
# Byte-for-byte comparison of two builds of the service: for each input it
# starts CMD_A, then CMD_B, in a folder holding settings.json, fetches
# GET /spoiler, /spoiler?pretty, /nospoiler and /nospoiler?pretty from each,
# and compares the status codes and bodies.
#
# Usage: scripts/compare_replies.sh "CMD_A" "CMD_B"
#   e.g. scripts/compare_replies.sh build/waymarrow build-static/waymarrow
#        scripts/compare_replies.sh build/waymarrow "wine build-windows/waymarrow.exe"
# A command is split at spaces; a word holding a slash that names an existing
# file is made absolute, as the services run in the input folders.
#
# Inputs: examples/demo, and the generated benchmark inputs small, realistic
# and large (bench/make_inputs, built into $WAYMARROW_BUILD_DIR [build]).
# Their settings.json name relative paths, which Wine takes as they are.
#
# Both services listen on port 8000, one after the other. Run as root, the
# script enters a network namespace of its own first, so it collides with
# nothing else on the machine; otherwise port 8000 must be free.
# Exit status: 0 when everything is equal, 1 on any difference or failure.
#
# Environment: WAIT_START [120] seconds a service may take to listen (Wine's
# first start sets up its prefix); WAYMARROW_OWN_NETNS=1 skips entering a
# namespace (the caller made one).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ $# -ne 2 ] || [ -z "$1" ] || [ -z "$2" ]; then
  echo "usage: $0 \"CMD_A\" \"CMD_B\"" >&2
  exit 2
fi

if [ "${WAYMARROW_OWN_NETNS:-}" != 1 ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }iproute2" \
    bash "$root/scripts/setup.sh"
  export WAYMARROW_OWN_NETNS=1
  exec unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

bash "$root/scripts/setup.sh"
build="${WAYMARROW_BUILD_DIR:-$root/build}"
wait_start="${WAIT_START:-120}"
port=8000

# The command's words, with paths made absolute against the caller's folder.
absolute_words() {
  local word words=()
  read -ra words <<<"$1"
  for word in "${words[@]}"; do
    if [[ "$word" == */* && -e "$word" ]]; then word="$(realpath "$word")"; fi
    printf '%s\n' "$word"
  done
}
mapfile -t cmd_a < <(absolute_words "$1")
mapfile -t cmd_b < <(absolute_words "$2")

work="$(mktemp -d /tmp/waymarrow-compare.XXXXXX)"
service_pid=""
stop_service() {
  if [ -n "$service_pid" ]; then
    # Its own process group: a launcher's children go with it.
    kill -TERM -- "-$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    service_pid=""
  fi
}
cleanup() {
  stop_service
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

# start_service OUT_DIR FOLDER WORD... : starts the command in FOLDER.
start_service() {
  local out="$1" folder="$2"
  shift 2
  local waited=0
  while listening; do
    if [ "$waited" -ge 300 ]; then echo "port $port stays taken" >&2; exit 1; fi
    sleep 0.1
    waited=$((waited + 1))
  done
  (cd "$folder" && exec setsid "$@" >"$out/stdout.txt" 2>"$out/stderr.txt") &
  service_pid=$!
  local deadline=$((SECONDS + wait_start))
  until listening; do
    if ! kill -0 "$service_pid" 2>/dev/null; then
      echo "$* ended before listening, in $folder; its stderr and stdout:" >&2
      cat "$out/stderr.txt" "$out/stdout.txt" >&2
      exit 1
    fi
    if [ "$SECONDS" -gt "$deadline" ]; then
      echo "$* is not listening after ${wait_start}s" >&2
      exit 1
    fi
    sleep 0.05
  done
}

targets=(/spoiler "/spoiler?pretty" /nospoiler "/nospoiler?pretty")

# fetch_all OUT_DIR : each target's status code and body, as files.
fetch_all() {
  local out="$1" target name
  for target in "${targets[@]}"; do
    name="${target//[\/?]/_}"
    curl -sS --max-time 60 -o "$out/$name.body" -w '%{http_code}\n' \
      "http://127.0.0.1:$port$target" >"$out/$name.status" 2>"$out/$name.curl" || true
    touch "$out/$name.body"
  done
}

# The inputs: the demo, copied (services may write beside their settings),
# and the generated ones.
mkdir -p "$work/inputs"
cp -r "$root/examples/demo" "$work/inputs/demo"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja ${WAYMARROW_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target make_inputs >/dev/null
"$build/bench/make_inputs" "$work/inputs" small realistic large >/dev/null

differences=0
for input in demo small realistic large; do
  for side in a b; do
    out="$work/replies/$input/$side"
    mkdir -p "$out"
    if [ "$side" = a ]; then
      start_service "$out" "$work/inputs/$input" "${cmd_a[@]}"
    else
      start_service "$out" "$work/inputs/$input" "${cmd_b[@]}"
    fi
    fetch_all "$out"
    stop_service
  done
  for target in "${targets[@]}"; do
    name="${target//[\/?]/_}"
    a="$work/replies/$input/a/$name" b="$work/replies/$input/b/$name"
    status="$(cat "$a.status")"
    if [ "$status" != "$(cat "$b.status")" ]; then
      echo "DIFFERENT $input GET $target: status $status against $(cat "$b.status")"
      cat "$a.curl" "$b.curl"
      differences=$((differences + 1))
    elif ! cmp -s "$a.body" "$b.body"; then
      first="$(cmp "$a.body" "$b.body" 2>&1 | head -1 || true)"
      echo "DIFFERENT $input GET $target: $first"
      # A compact body is one line: show the bytes around the first difference.
      at="$(sed -n 's/.* byte \([0-9]*\),.*/\1/p' <<<"$first")"
      from=$(( ${at:-1} > 60 ? ${at:-1} - 60 : 1 ))
      echo "  A: $(tail -c +"$from" "$a.body" | head -c 120 | cat -v)"
      echo "  B: $(tail -c +"$from" "$b.body" | head -c 120 | cat -v)"
      differences=$((differences + 1))
    elif [ "$status" != 200 ]; then
      echo "FAILED $input GET $target: status $status on both ($(cat "$a.curl"))"
      differences=$((differences + 1))
    else
      echo "same $input GET $target: $(wc -c <"$a.body") bytes"
    fi
  done
done

if [ "$differences" -ne 0 ]; then
  echo "$differences of $((4 * ${#targets[@]})) replies differ or failed" >&2
  exit 1
fi
echo "all $((4 * ${#targets[@]})) replies are byte-identical"
