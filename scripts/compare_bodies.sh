#!/usr/bin/env bash
# Shows that the working tree answers exactly as an earlier revision does:
# both builds serve the demo data and every generated benchmark input (small,
# realistic, large and the interleaved-area logs), and the bodies of GET
# /spoiler and GET /nospoiler, compact and ?pretty, must be equal byte for
# byte. The log lines each request writes must be equal too, once the two
# members that cannot be (the time and the source line of the call) are cut.
#
# Usage: scripts/compare_bodies.sh REV
#   REV  any git revision, e.g. main or HEAD~3
#
# It runs itself inside a network namespace of its own (port 8000 is the
# service's), so it needs root, as the end-to-end tests do. REV is built
# into build-compare/<commit>/ in the clone, and its bodies are kept there
# for inputs of the same content, so a second run only builds the tree.
#
# Environment: WAYMARROW_BUILD_DIR (default build-bench) for the working
# tree's build; COMPARE_INPUTS a space-separated subset of the inputs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -ne 1 ]; then echo "usage: $0 REV" >&2; exit 2; fi
rev="$1"

if [ -z "${WAYMARROW_COMPARE_NETNS:-}" ]; then
  WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }iproute2" \
    bash "$root/scripts/setup.sh"
  export WAYMARROW_COMPARE_NETNS=1
  exec unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

commit="$(git -C "$root" rev-parse --verify "$rev^{commit}")"
build="${WAYMARROW_BUILD_DIR:-$root/build-bench}"
cache="$root/build-compare/$commit"

# --- the two builds -------------------------------------------------------
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target waymarrow make_inputs >/dev/null
if [ ! -x "$cache/build/waymarrow" ]; then
  rm -rf "$cache/src"
  mkdir -p "$cache/src"
  git -C "$root" archive "$commit" | tar -x -C "$cache/src"
  cmake -S "$cache/src" -B "$cache/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DWAYMARROW_BENCH=OFF >/dev/null
  cmake --build "$cache/build" --parallel "$(nproc)" --target waymarrow >/dev/null
fi

# --- the inputs -----------------------------------------------------------
work="$(mktemp -d /tmp/waymarrow-compare.XXXXXX)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# odd: the demo with the lines that take the readers' less common paths
# appended (duplicate and unknown checks, escapes, a bad UTF-8 byte, line
# ends with a carriage return, portals the tables or the log lack, fixed
# shops), and the same lines again with the areas in another order.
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

all_inputs="demo odd small realistic large interleaved-10000 interleaved-20000 interleaved-40000"
inputs="${COMPARE_INPUTS:-$all_inputs}"
mkdir -p "$work/in"
for name in $inputs; do
  if [ "$name" = demo ]; then
    cp -r "$root/examples/demo" "$work/in/demo"
  elif [ "$name" = odd ]; then
    write_odd "$work/in/odd"
  else
    "$build/bench/make_inputs" "$work/in" "$name" >/dev/null
  fi
done

# --- serving --------------------------------------------------------------
targets=(spoiler "spoiler?pretty" nospoiler "nospoiler?pretty")

# Starts BINARY in FOLDER and writes each target's body to OUT/<n>.body and
# the service's log, without time and caller, to OUT/log.
serve() {  # BINARY FOLDER OUT
  local binary="$1" folder="$2" out="$3" i
  mkdir -p "$out"
  (cd "$folder" && exec "$binary" >"$out/stdout" 2>"$out/stderr") &
  service_pid=$!
  for i in $(seq 1 500); do
    if (exec 3<>/dev/tcp/127.0.0.1/8000) 2>/dev/null; then break; fi
    if ! kill -0 "$service_pid" 2>/dev/null; then echo "$binary ended early in $folder" >&2; exit 1; fi
    sleep 0.01
  done
  for i in "${!targets[@]}"; do
    curl -sS --max-time 900 -o "$out/$i.body" "http://127.0.0.1:8000/${targets[$i]}"
  done
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
  sed -E 's/"ts":[0-9.]+,"caller":"[^"]*",//; s/,"stacktrace":".*"\}$/}/' "$out/stderr" >"$out/log"
}

status=0
for name in $inputs; do
  folder="$work/in/$name"
  key="$(cd "$folder" && find . -type f ! -name '*.tmp' | LC_ALL=C sort | xargs sha256sum | sha256sum | cut -c1-16)"
  reference="$cache/bodies/$name-$key"
  if [ ! -f "$reference/done" ]; then
    rm -rf "$reference"
    serve "$cache/build/waymarrow" "$folder" "$reference"
    touch "$reference/done"
  fi
  serve "$build/waymarrow" "$folder" "$work/now/$name"
  for i in "${!targets[@]}"; do
    if cmp -s "$reference/$i.body" "$work/now/$name/$i.body"; then
      printf '%-18s %-17s same   %9d bytes\n' "$name" "/${targets[$i]}" "$(wc -c <"$reference/$i.body")"
    else
      printf '%-18s %-17s DIFFER\n' "$name" "/${targets[$i]}"
      status=1
    fi
  done
  if cmp -s "$reference/log" "$work/now/$name/log"; then
    printf '%-18s %-17s same   %9d lines\n' "$name" "log" "$(wc -l <"$reference/log")"
  else
    printf '%-18s %-17s DIFFER\n' "$name" "log"
    diff "$reference/log" "$work/now/$name/log" | head -5 || true
    status=1
  fi
done
if [ "$status" -eq 0 ]; then echo "all equal to $rev ($commit)"; fi
exit "$status"
