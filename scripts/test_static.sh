#!/usr/bin/env bash
# Tests the self-contained Linux executable (scripts/build_static.sh):
#   1. in an empty root holding nothing but the executable and the input
#      (no /proc, /dev, /etc or libraries), it serves /spoiler and
#      /nospoiler, compact and indented, byte-identically to the normal build,
#      on the demo data and the generated benchmark inputs
#      (scripts/compare_builds.sh);
#   2. a failed request there writes its stdout line; with /proc mounted in
#      that root (as on any running Linux system) the stack trace under it
#      names source files and lines;
#   3. the end-to-end suite of the normal build passes against it
#      (WAYMARROW_E2E_BINARY names it when the tests run).
# Root only (chroot and namespaces); it runs in a network namespace of its
# own, so port 8000 of the machine is never used.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/service.sh"
build="${WAYMARROW_BUILD_DIR:-$root/build}"
normal="$build/waymarrow"
static="${WAYMARROW_STATIC_BUILD_DIR:-$root/build-static}/waymarrow"

if [ "$(id -u)" -ne 0 ]; then
  echo "test_static: needs root (chroot, mount and network namespaces)" >&2
  exit 1
fi
in_own_network "$0" "$@"

bash "$root/scripts/build_static.sh"
bash "$root/scripts/build.sh" >/dev/null

work="$(mktemp -d /tmp/waymarrow-static-test.XXXXXX)"
cleanup() {
  service_stop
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
bash "$root/scripts/compare_builds.sh" "$normal" "$work/in_empty_root"

# failed_request ROOT UNSHARE_OPTION... : starts the service chrooted in ROOT
# on settings naming a spoiler log that does not exist, asks for /spoiler,
# and leaves what it wrote in ROOT.streams/stdout and ROOT.streams/stderr.
failed_request() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  cp "$static" "$dir/waymarrow"
  cp -r "$root/examples/demo/saves" "$dir/saves"
  printf '{"saveFolder": "saves", "spoilerLocation": "missing/Spoiler.log"}\n' >"$dir/settings.json"
  service_start "$dir.streams" "$dir" unshare "$@" --root="$dir" --wd=/ /waymarrow
  service_wait_listening 10 || exit 1
  curl -s -o /dev/null "http://127.0.0.1:8000/spoiler" || true
  local tries=0
  until grep -q '^waymarrow: http: panic serving ' "$dir.streams/stdout" || [ "$tries" -gt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  sleep 0.2
  service_stop
  if ! grep -q '^waymarrow: http: panic serving 127.0.0.1:[0-9]*: open missing/Spoiler.log: ' "$dir.streams/stdout"; then
    echo "no line for the failed request in $dir:" >&2
    cat "$dir.streams/stdout" "$dir.streams/stderr" >&2
    exit 1
  fi
}

echo "== a failed request in an empty root"
failed_request "$work/bare"
echo "stdout (without /proc the executable cannot read its own debug information):"
sed 's/^/  /' "$work/bare.streams/stdout"

echo "== a failed request in an empty root with /proc"
mkdir -p "$work/with-proc/proc"
failed_request "$work/with-proc" --mount --mount-proc=/proc
sed 's/^/  /' "$work/with-proc.streams/stdout"
if ! grep -Eq $'^\tsrc/[a-z_/]+\\.cpp:[0-9]+$' "$work/with-proc.streams/stdout"; then
  echo "the stack trace names no source file and line" >&2
  exit 1
fi

echo "== the end-to-end suite against $static"
(cd "$build" && WAYMARROW_E2E_BINARY="$static" ctest --output-on-failure --parallel "$(nproc)" -L e2e)
