#!/usr/bin/env bash
# Builds the Windows executable and tests it under Wine: the unit suite
# (cross-built), that its stack traces name functions, files and lines
# (scripts/check_trace.sh), the end-to-end suite of the Linux build
# (build/, built when missing) against waymarrow.exe, and a byte-for-byte
# comparison of its replies and log lines with the Linux build's.
#
# Wine runs headless with a prefix of its own under build-windows/, no
# debug output, no Mono or Gecko install, and one wineserver, started here
# with its streams away from the test runner's pipes and stopped at the end.
# Everything that listens runs in a network namespace of its own (as root),
# so nothing else on the machine is disturbed; the wineserver starts inside
# it, since Wine's sockets are made by the wineserver. For the same reason
# the end-to-end tests share that namespace (WAYMARROW_E2E_NETNS=off) and
# run one at a time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/service.sh"
out="${WAYMARROW_WINDOWS_BUILD_DIR:-$root/build-windows}"
build="${WAYMARROW_BUILD_DIR:-$root/build}"
# Building needs the network (apt, Debian's sources): it comes first, before
# the namespace.
if [ "${WAYMARROW_WINDOWS_BUILT:-}" != 1 ]; then
  bash "$root/scripts/build_windows.sh" >/dev/null
  # The Linux build: its end-to-end suite, the reference for the comparison,
  # and the input generator.
  bash "$root/scripts/build.sh" >/dev/null
  export WAYMARROW_WINDOWS_BUILT=1
fi
in_own_network "$0" "$@"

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
  # Making the prefix leaves two service managers running, and with two no
  # further service starts: the RPC service then never comes up, and the
  # console of a program started on a terminal holds its first key for
  # seconds while the desktop it starts for it waits on that service. A new
  # wineserver starts one manager only, as in a prefix made before.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1
fi
wine cmd /c exit </dev/null >/dev/null 2>&1

status=0
echo "== unit tests under Wine" >&2
(cd "$out" && wine ./waymarrow_tests.exe --gtest_brief=1 </dev/null) || status=1

echo "== stack traces of waymarrow.exe name functions, files and lines" >&2
bash "$root/scripts/check_trace.sh" "$out/waymarrow.exe" wine >/dev/null || status=1

echo "== end-to-end tests against waymarrow.exe under Wine" >&2
(cd "$build" && WAYMARROW_E2E_BINARY="$out/waymarrow.exe" WAYMARROW_E2E_LAUNCHER=wine \
  WAYMARROW_E2E_TARGET_WINDOWS=1 WAYMARROW_E2E_NETNS=off ctest --output-on-failure -L e2e) || status=1

echo "== replies of build/waymarrow and waymarrow.exe under Wine" >&2
bash "$root/scripts/compare_builds.sh" "$build/waymarrow" "wine $out/waymarrow.exe" || status=1

exit $status
