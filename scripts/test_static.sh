#!/usr/bin/env bash
# Tests the self-contained Linux executable (scripts/build_static.sh):
#   1. in an empty root holding nothing but the executable and the input
#      (no /proc, /dev, /etc or libraries), it serves /spoiler and
#      /nospoiler, compact and indented, byte-identically to the normal build,
#      on the demo data and the generated benchmark inputs
#      (scripts/compare_replies.sh);
#   2. a failed request there writes its stdout line; with /proc mounted in
#      that root (as on any running Linux system) the stack trace under it
#      names source files and lines;
#   3. the end-to-end suite passes against it (built in build-static-e2e/,
#      or $WAYMARROW_STATIC_E2E_BUILD_DIR, with WAYMARROW_E2E_BINARY).
# Root only (chroot and namespaces); it runs in a network namespace of its
# own, so port 8000 of the machine is never used.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
e2e_build="${WAYMARROW_STATIC_E2E_BUILD_DIR:-$root/build-static-e2e}"
normal="${WAYMARROW_BUILD_DIR:-$root/build}/waymarrow"
static="${WAYMARROW_STATIC_BUILD_DIR:-$root/build-static}/waymarrow"

if [ "$(id -u)" -ne 0 ]; then
  echo "test_static: needs root (chroot, mount and network namespaces)" >&2
  exit 1
fi
if [ "${WAYMARROW_OWN_NETNS:-}" != 1 ]; then
  WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }iproute2" \
    bash "$root/scripts/setup.sh"
  export WAYMARROW_OWN_NETNS=1
  exec unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

bash "$root/scripts/build_static.sh"
bash "$root/scripts/build.sh" >/dev/null

work="$(mktemp -d /tmp/waymarrow-static-test.XXXXXX)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Started in a folder holding settings.json, this makes that folder an empty
# root: the executable is copied in, and the service runs chrooted there.
cat >"$work/in_empty_root" <<EOF
#!/bin/sh
cp "$static" ./waymarrow && exec unshare --root=. --wd=/ /waymarrow
EOF
chmod +x "$work/in_empty_root"

echo "== replies from an empty root against the normal build"
bash "$root/scripts/compare_replies.sh" "$normal" "$work/in_empty_root"

listening() { (exec 3<>/dev/tcp/127.0.0.1/8000) 2>/dev/null; }

# failed_request ROOT UNSHARE_OPTION... : starts the service chrooted in ROOT
# on settings naming a spoiler log that does not exist, asks for /spoiler,
# and leaves what it wrote to stdout in ROOT.out.
failed_request() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  cp "$static" "$dir/waymarrow"
  cp -r "$root/examples/demo/saves" "$dir/saves"
  printf '{"saveFolder": "saves", "spoilerLocation": "missing/Spoiler.log"}\n' >"$dir/settings.json"
  unshare "$@" --root="$dir" --wd=/ /waymarrow >"$dir.out" 2>"$dir.err" &
  service_pid=$!
  local tries=0
  until listening; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$service_pid" 2>/dev/null; then
      echo "the static executable did not start in $dir:" >&2
      cat "$dir.err" >&2
      exit 1
    fi
    sleep 0.05
  done
  curl -s -o /dev/null "http://127.0.0.1:8000/spoiler" || true
  tries=0
  until grep -q '^waymarrow: http: panic serving ' "$dir.out" || [ "$tries" -gt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  sleep 0.2
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null || true
  service_pid=""
  if ! grep -q '^waymarrow: http: panic serving 127.0.0.1:[0-9]*: open missing/Spoiler.log: ' "$dir.out"; then
    echo "no line for the failed request in $dir:" >&2
    cat "$dir.out" "$dir.err" >&2
    exit 1
  fi
}

echo "== a failed request in an empty root"
failed_request "$work/bare"
echo "stdout (without /proc the executable cannot read its own debug information):"
sed 's/^/  /' "$work/bare.out"

echo "== a failed request in an empty root with /proc"
mkdir -p "$work/with-proc/proc"
failed_request "$work/with-proc" --mount --mount-proc=/proc
sed 's/^/  /' "$work/with-proc.out"
if ! grep -Eq $'^\tsrc/[a-z_/]+\\.cpp:[0-9]+$' "$work/with-proc.out"; then
  echo "the stack trace names no source file and line" >&2
  exit 1
fi

echo "== the end-to-end suite against $static"
if [ ! -f "$e2e_build/build.ninja" ]; then
  cmake -S "$root" -B "$e2e_build" -G Ninja -DWAYMARROW_BENCH=OFF \
    -DWAYMARROW_E2E_BINARY="$static" >/dev/null
fi
cmake --build "$e2e_build" --parallel "$(nproc)" --target waymarrow_e2e_tests
(cd "$e2e_build" && ctest --output-on-failure -L e2e)
