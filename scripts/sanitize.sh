#!/usr/bin/env bash
# Builds the service and its tests twice with g++, once with AddressSanitizer
# and UndefinedBehaviorSanitizer and once with ThreadSanitizer, and runs:
#   - under ASan+UBSan: the whole CTest suite (unit tests, end-to-end tests,
#     and the fuzz targets' seed and regression inputs through the replay
#     driver);
#   - under TSan: the end-to-end tests (label e2e) and every test whose name
#     contains "Concurrent".
# Any sanitizer report, in a test or in a service process a test started,
# fails the run. No suppressions are used.
#
#   scripts/sanitize.sh
#
# Build folders: build-asan/ and build-tsan/ (or $WAYMARROW_ASAN_BUILD_DIR,
# $WAYMARROW_TSAN_BUILD_DIR). The end-to-end tests keep port 8000 to
# themselves (tests/e2e/own_network.h).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
asan="${WAYMARROW_ASAN_BUILD_DIR:-$root/build-asan}"
tsan="${WAYMARROW_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="$(nproc)"

bash "$root/scripts/setup.sh"

build() {
  local dir="$1" sanitizers="$2"
  shift 2
  if [ ! -f "$dir/build.ninja" ]; then
    CC=gcc CXX=g++ cmake -S "$root" -B "$dir" -G Ninja \
      -DWAYMARROW_SANITIZE="$sanitizers" -DWAYMARROW_BENCH=OFF "$@" >/dev/null
  fi
  cmake --build "$dir" --parallel "$jobs"
}

# Sanitizer reports go to files (log_path) instead of stderr, so that a
# report from a service process that a test started and then stopped cannot
# go unseen: any file there fails the run, and is printed.
check_reports() {
  local dir="$1"
  if compgen -G "$dir/*" >/dev/null; then
    echo "sanitizer reports in $dir:" >&2
    for f in "$dir"/*; do
      echo "== $f" >&2
      head -60 "$f" >&2
    done
    return 1
  fi
}

status=0

# --- AddressSanitizer + UndefinedBehaviorSanitizer: everything ------------
build "$asan" address,undefined -DWAYMARROW_FUZZ=ON
reports="$asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# check_initialization_order and strict_init_order catch one global table
# built from another file's table before that one exists: the order of
# initialisation across files is not defined, and a port to another
# toolchain would expose it.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:log_path=$reports/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
echo "== ctest under AddressSanitizer + UndefinedBehaviorSanitizer" >&2
(cd "$asan" && ctest --output-on-failure --parallel "$jobs") || status=1
check_reports "$reports" || status=1
unset ASAN_OPTIONS UBSAN_OPTIONS

# --- ThreadSanitizer: the concurrent tests --------------------------------
build "$tsan" thread
reports="$tsan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
echo "== ctest -L e2e under ThreadSanitizer" >&2
(cd "$tsan" && ctest --output-on-failure --parallel "$jobs" -L e2e) || status=1
echo "== ctest -R Concurrent under ThreadSanitizer" >&2
(cd "$tsan" && ctest --output-on-failure --parallel "$jobs" -R Concurrent -LE e2e) || status=1
check_reports "$reports" || status=1

if [ "$status" -ne 0 ]; then
  echo "sanitizers: a test failed or a sanitizer reported an error" >&2
  exit 1
fi
echo "sanitizers: ASan+UBSan and TSan runs clean"
