#!/usr/bin/env bash
# Shows that two builds of the service answer alike: each serves the same
# inputs in turn, and for each input the status and body of GET /spoiler,
# /spoiler?pretty, /nospoiler and /nospoiler?pretty, and the log lines on
# standard error, must be equal byte for byte; in the log lines the time
# stamp (the "ts" member) and an error's stack trace (which names the
# folder the build was made in) are masked. On the demo data the whole replies (heads without
# the Date line) to a fixed set of raw requests are compared too: other
# methods and paths, HTTP/1.0, keep-alive, malformed and oversized heads.
#
# Usage: scripts/compare_builds.sh A B
#   A, B  each either a command that starts a build in the current folder,
#         split at spaces (a word naming an existing file is made absolute),
#         e.g. build/waymarrow or "wine build-windows/waymarrow.exe";
#         or a git revision (main, HEAD~3, a commit), built in a temporary
#         worktree; its executable is kept in build-compare/<commit>/, so
#         the next run against it builds nothing.
#   e.g. scripts/compare_builds.sh main build/waymarrow
#
# Inputs: examples/demo; "odd", the demo with lines appended that take the
# readers' less common paths; and from bench/make_inputs (built into
# $WAYMARROW_BUILD_DIR [build]) small, realistic, large and the
# interleaved-area logs interleaved-10000, -20000 and -40000.
#
# As root it runs in a network namespace of its own; otherwise port 8000
# must be free. Exit status: 0 when everything is equal, 1 on a difference
# or a failure, 2 on wrong usage.
#
# Environment: COMPARE_INPUTS, a space-separated subset of the inputs;
# COMPARE_MASK, further log members to mask (e.g. "caller" when the two
# revisions moved code); WAIT_START [120], seconds a service
# may take to listen.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/service.sh"

if [ $# -ne 2 ] || [ -z "$1" ] || [ -z "$2" ]; then
  echo "usage: $0 A B   (each a command or a git revision)" >&2
  exit 2
fi
in_own_network "$0" "$@"

bash "$root/scripts/setup.sh"
build="${WAYMARROW_BUILD_DIR:-$root/build}"
wait_start="${WAIT_START:-120}"
all_inputs="demo odd small realistic large interleaved-10000 interleaved-20000 interleaved-40000"
inputs="${COMPARE_INPUTS:-$all_inputs}"

work="$(mktemp -d /tmp/waymarrow-compare.XXXXXX)"
cleanup() {
  service_stop
  if [ -n "${COMPARE_KEEP:-}" ]; then echo "kept in $work" >&2; else rm -rf "$work"; fi
  git -C "$root" worktree prune
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# built REV : the executable of a revision, built in a temporary worktree
# once and kept.
built() {
  local commit="$1" cache="$root/build-compare/$1"
  if [ ! -x "$cache/waymarrow" ]; then
    echo "building $commit" >&2
    rm -rf "$work/tree"
    git -C "$root" worktree add -q --detach "$work/tree" "$commit"
    cmake -S "$work/tree" -B "$work/tree/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBUILD_TESTING=OFF -DWAYMARROW_BENCH=OFF >/dev/null
    cmake --build "$work/tree/build" --parallel "$(nproc)" --target waymarrow >/dev/null
    mkdir -p "$cache"
    cp "$work/tree/build/waymarrow" "$cache/waymarrow"
    git -C "$root" worktree remove --force "$work/tree"
  fi
  echo "$cache/waymarrow"
}

# side WORD : the command of one side, one word a line.
side() {
  local word words=() first commit
  read -ra words <<<"$1"
  first="${words[0]}"
  if [ ! -e "$first" ] && ! command -v "$first" >/dev/null &&
    commit="$(git -C "$root" rev-parse --verify -q "$first^{commit}")"; then
    built "$commit"
    return
  fi
  for word in "${words[@]}"; do
    if [[ "$word" == */* && -e "$word" ]]; then word="$(realpath "$word")"; fi
    printf '%s\n' "$word"
  done
}
mapfile -t cmd_a < <(side "$1")
mapfile -t cmd_b < <(side "$2")
[ ${#cmd_a[@]} -gt 0 ] && [ ${#cmd_b[@]} -gt 0 ] || exit 1

# --- the inputs -----------------------------------------------------------
# odd: the demo with the lines that take the readers' less common paths
# appended (duplicate and unknown checks, escapes, a bad UTF-8 byte, line
# ends with a carriage return, portals the tables or the log lack, fixed
# shops).
write_odd() {  # FOLDER
  local folder="$1"
  cp -r "$root/examples/demo" "$folder"
  {
    printf 'Seed: 42 \r\n'
    printf 'Major Items\n\t- Overworld - [Skipped] Chest: Sword\n\t- Nowhere - Skipped: x\n'
    printf '    x Overworld - [East] Chest: found later\n'
    printf '    - Overworld - [East] Chest: and lost again\n'
    printf '\t- Cube Cave - A <b> & "c" \\ \xff\xe2\x80\xa8: item -- x\r\n'
    printf '  - Nowhere Land - [Far] Chest: Sword -- Shield\n'
    printf '  x Overworld-East - Chest: item\n'
    printf '\t- Cube Cave Exit -- Stick House Exit\n'
    printf '\t- Stick House Exit -- Windmill Exit\n'
    printf '\t- Made Up Door -- Cube Cave Exit\n'
    printf '\t- Self -- Self\n'
    printf '    x Stick House - [Upper] Coin: Berry\n'
    printf '    - Cube Cave - [Near] Flask Shard: Berry\n'
  } >>"$folder/Spoiler.log"
  {
    printf 'randomizer ER fixed shop|1\n'
    printf 'randomizer entered portal Cube Cave Exit|1\r\n'
    printf 'randomizer entered portal Made Up Door|1\n'
    printf 'randomizer entered portal Not In Log|1\n'
    printf 'randomizer entered portal Cube Cave Exit|1\n'
    printf 'randomizer entered portal Shop|1\n'
    printf 'randomizer entered portal Stick House Exit|1\n'
    printf 'randomizer entered portal Shop Portal|1\n'
    printf 'last spawn scene name|No Such Scene\n'
    printf 'seed|77|x\n'
  } >>"$folder/saves/Slot_0_demo.tunic"
}

mkdir -p "$work/in"
generated=()
for name in $inputs; do
  case "$name" in
    demo | odd) ;;
    *) generated+=("$name") ;;
  esac
done
if [ ${#generated[@]} -gt 0 ]; then
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja ${WAYMARROW_CMAKE_ARGS:-} >/dev/null
  fi
  cmake --build "$build" --parallel "$(nproc)" --target make_inputs >/dev/null
  "$build/bench/make_inputs" "$work/in" "${generated[@]}" >/dev/null
fi
for name in $inputs; do
  case "$name" in
    demo) cp -r "$root/examples/demo" "$work/in/demo" ;;
    odd) write_odd "$work/in/odd" ;;
  esac
  [ -d "$work/in/$name" ] || { echo "no such input: $name" >&2; exit 2; }
done

# --- serving --------------------------------------------------------------
targets=(/spoiler "/spoiler?pretty" /nospoiler "/nospoiler?pretty")

# Sends TEXT on one connection and keeps what comes back until the service
# closes it (each request set ends with one that closes), without Date.
raw_exchange() {  # OUT TEXT
  exec 3<>"/dev/tcp/127.0.0.1/$service_port"
  # The service may close before it has read all of an oversized request.
  (trap '' PIPE; printf '%s' "$2" >&3) 2>/dev/null || true
  timeout 10 cat <&3 | sed -e '/^Date: /d' >"$1" || true
  exec 3<&-
}
raw_requests() {  # OUT
  local out="$1" method path query close=$'Host: localhost:8000\r\nConnection: close\r\n\r\n'
  mkdir -p "$out"
  for method in GET HEAD OPTIONS POST; do
    for path in /spoiler /nospoiler /x; do
      for query in "" "?pretty"; do
        raw_exchange "$out/$method${path//\//_}${query:+_pretty}" "$method $path$query HTTP/1.1"$'\r\n'"$close"
      done
    done
  done
  raw_exchange "$out/options_star" $'OPTIONS * HTTP/1.1\r\n'"$close"
  raw_exchange "$out/post_body" $'POST /spoiler HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc'
  raw_exchange "$out/absolute_form" $'GET http://localhost:8000/nospoiler?pretty HTTP/1.1\r\n'"$close"
  raw_exchange "$out/other_host" $'GET /spoiler?pretty HTTP/1.1\r\nHost: attacker.example:8000\r\nConnection: close\r\n\r\n'
  raw_exchange "$out/keep_alive_11" $'GET /nospoiler HTTP/1.1\r\nHost: localhost\r\n\r\nPUT /spoiler HTTP/1.1\r\n'"$close"
  raw_exchange "$out/http10" $'GET /spoiler HTTP/1.0\r\n\r\n'
  raw_exchange "$out/http10_keep_alive" $'HEAD /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /x HTTP/1.0\r\n\r\n'
  raw_exchange "$out/malformed" $'GARBAGE\r\n\r\n'
  raw_exchange "$out/bare_line_feed" $'GET /nospoiler HTTP/1.1\n'
  raw_exchange "$out/oversized_head" "GET /nospoiler HTTP/1.1"$'\r\n'"X-Long: $(printf '%*s' 70000 '' | tr ' ' a)"$'\r\n\r\n'
  raw_exchange "$out/oversized_body" $'GET /nospoiler HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2097152\r\n\r\n'
  raw_exchange "$out/continue" $'GET /x HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 2\r\nConnection: close\r\n\r\nab'
}

# serve OUT INPUT WORD... : the replies of one side to one input, as files.
serve() {
  local out="$1" input="$2" target name mask
  shift 2
  service_wait_port_free
  service_start "$out" "$work/in/$input" "$@"
  service_wait_listening "$wait_start" || exit 1
  for target in "${targets[@]}"; do
    name="${target//[\/?]/_}"
    curl -sS --max-time 300 -o "$out/$name.body" -w '%{http_code}\n' \
      "http://127.0.0.1:$service_port$target" >"$out/$name.status" 2>"$out/$name.curl" || true
    touch "$out/$name.body"
  done
  if [ "$input" = demo ]; then raw_requests "$out/raw"; fi
  service_stop
  local expression='s/"ts":[0-9.e+-]+/"ts":0/'
  for mask in stacktrace ${COMPARE_MASK:-}; do
    expression="$expression; s/\"$mask\":(\"([^\"\\\\]|\\\\.)*\"|[0-9.e+-]+)/\"$mask\":0/"
  done
  sed -E "$expression" "$out/stderr" >"$out/log"
}

# same WHAT FILE_A FILE_B : prints the outcome of one comparison and counts
# a difference; a compact body is one line, so the bytes around the first
# difference are shown.
differences=0
compared=0
same() {
  local what="$1" a="$2" b="$3" first at from
  compared=$((compared + 1))
  if cmp -s "$a" "$b"; then
    echo "same      $what: $(wc -c <"$a") bytes"
    return
  fi
  differences=$((differences + 1))
  first="$(cmp "$a" "$b" 2>&1 | head -1 || true)"
  echo "DIFFERENT $what: $first"
  at="$(sed -n 's/.* byte \([0-9]*\),.*/\1/p' <<<"$first")"
  from=$(( ${at:-1} > 60 ? ${at:-1} - 60 : 1 ))
  echo "  A: $(tail -c +"$from" "$a" | head -c 160 | cat -v)"
  echo "  B: $(tail -c +"$from" "$b" | head -c 160 | cat -v)"
}

for input in $inputs; do
  a="$work/out/$input/a" b="$work/out/$input/b"
  serve "$a" "$input" "${cmd_a[@]}"
  serve "$b" "$input" "${cmd_b[@]}"
  for target in "${targets[@]}"; do
    name="${target//[\/?]/_}"
    status="$(cat "$a/$name.status")"
    if [ "$status" != "$(cat "$b/$name.status")" ]; then
      compared=$((compared + 1))
      differences=$((differences + 1))
      echo "DIFFERENT $input GET $target: status $status against $(cat "$b/$name.status")"
      cat "$a/$name.curl" "$b/$name.curl"
    elif [ "$status" != 200 ]; then
      compared=$((compared + 1))
      differences=$((differences + 1))
      echo "FAILED    $input GET $target: status $status on both ($(cat "$a/$name.curl"))"
    else
      same "$input GET $target" "$a/$name.body" "$b/$name.body"
    fi
  done
  same "$input log" "$a/log" "$b/log"
  if [ -d "$a/raw" ]; then
    for reply in "$a/raw"/*; do
      same "$input raw $(basename "$reply")" "$reply" "$b/raw/$(basename "$reply")"
    done
  fi
done

if [ "$differences" -ne 0 ]; then
  echo "$differences of $compared comparisons differ or failed" >&2
  exit 1
fi
echo "all $compared comparisons equal"
