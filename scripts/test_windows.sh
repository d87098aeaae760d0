#!/usr/bin/env bash
# Builds the Windows executable and tests it under Wine: the unit suite
# (cross-built), the end-to-end suite (a Linux program) against
# waymarrow.exe, and a byte-for-byte comparison of its replies with the
# Linux build's (build/waymarrow, built when missing).
#
# Wine runs headless with a prefix of its own under build-windows/, no
# debug output, no Mono or Gecko install, and one wineserver, started here
# with its streams away from the test runner's pipes and stopped at the end.
# Everything that listens runs in a network namespace of its own (as root),
# so nothing else on the machine is disturbed; the wineserver starts inside
# it, since Wine's sockets are made by the wineserver.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${WAYMARROW_WINDOWS_BUILD_DIR:-$root/build-windows}"

e2e="$out/e2e"
# Building needs the network (apt, Debian's sources): it comes first, before
# the namespace.
if [ "${WAYMARROW_WINDOWS_BUILT:-}" != 1 ]; then
  bash "$root/scripts/build_windows.sh" >/dev/null
  # The Linux build: the reference for the comparison, and its input generator.
  bash "$root/scripts/build.sh" >/dev/null
  # The end-to-end suite, a Linux program, driving waymarrow.exe through Wine.
  if [ ! -f "$e2e/build.ninja" ]; then
    cmake -S "$root" -B "$e2e" -G Ninja -DWAYMARROW_BENCH=OFF \
      -DWAYMARROW_E2E_BINARY="$out/waymarrow.exe" -DWAYMARROW_E2E_LAUNCHER=wine \
      -DWAYMARROW_E2E_TARGET_WINDOWS=ON >/dev/null
  fi
  cmake --build "$e2e" --parallel "$(nproc)" --target waymarrow_e2e_tests >/dev/null
  export WAYMARROW_WINDOWS_BUILT=1
fi

if [ "${WAYMARROW_OWN_NETNS:-}" != 1 ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }iproute2" \
    bash "$root/scripts/setup.sh"
  export WAYMARROW_OWN_NETNS=1
  exec unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

export WINEPREFIX="$out/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true; wineserver -w </dev/null >/dev/null 2>&1 || true' EXIT
# The first program started brings up Wine's own services, which stay until
# the wineserver stops and hold on to the streams they were given: give them
# none of the tests' (a test that waits for a pipe to close would hang).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
fi
wine cmd /c exit </dev/null >/dev/null 2>&1

status=0
echo "== unit tests under Wine" >&2
(cd "$out" && wine ./waymarrow_tests.exe --gtest_brief=1 </dev/null) || status=1

echo "== end-to-end tests against waymarrow.exe under Wine" >&2
(cd "$e2e" && ctest --output-on-failure -L e2e) || status=1

echo "== replies of build/waymarrow and waymarrow.exe under Wine" >&2
bash "$root/scripts/compare_replies.sh" "$root/build/waymarrow" "wine $out/waymarrow.exe" || status=1

exit $status
