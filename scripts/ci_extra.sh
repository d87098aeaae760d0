#!/usr/bin/env bash
# CI's reliability step, after the normal build and tests: the whole suite
# under AddressSanitizer + UndefinedBehaviorSanitizer, the end-to-end and
# concurrent tests under ThreadSanitizer, then every fuzz target for 20 s.
# Each part builds into its own folder (build-asan/, build-tsan/,
# build-fuzz/); on a 2-core machine the whole step takes about a quarter
# of an hour, most of it compiling. The end-to-end tests that keep up a load
# for a fixed time take their full time here (./test.sh shortens it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WAYMARROW_E2E_LONG=1
bash "$root/scripts/sanitize.sh"
bash "$root/scripts/fuzz.sh" 20
