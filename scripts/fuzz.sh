#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 16 with AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ (or $WAYMARROW_FUZZ_BUILD_DIR)
# and runs every target for SECONDS each (default 60) on a fresh copy of its
# seed corpus, with its regression inputs loaded too. Fails when any target
# crashes, leaks, times out or breaks one of its properties; the input that
# did it is left in <build>/fuzz-runs/<target>/artifacts/.
#
#   scripts/fuzz.sh [SECONDS]
#
# WAYMARROW_FUZZ_TARGETS  space-separated subset of targets to run
# WAYMARROW_FUZZ_JOBS     targets run at once (default: half the cores, 1 to 6)
# WAYMARROW_FUZZ_ARGS     extra libFuzzer options for every target
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${WAYMARROW_FUZZ_BUILD_DIR:-$root/build-fuzz}"

# Debian 12's default clang (14) cannot compile std::source_location against
# GCC 12's standard library; clang 16 can. libclang-rt-16-dev holds libFuzzer
# and the sanitizer runtimes, llvm-16 the symbolizer for readable reports.
fuzz_packages="clang-16 libclang-rt-16-dev llvm-16"
WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:-} $fuzz_packages" bash "$root/scripts/setup.sh"

if [ ! -f "$build/build.ninja" ]; then
  CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -G Ninja \
    -DWAYMARROW_FUZZ=ON -DWAYMARROW_SANITIZE=address,undefined \
    -DBUILD_TESTING=OFF -DWAYMARROW_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_targets --parallel "$(nproc)"

# Every target: one fuzz/fuzz_<name>.cpp each.
all_targets=()
for source in "$root"/fuzz/fuzz_*.cpp; do
  all_targets+=("$(basename "$source" .cpp)")
done
# shellcheck disable=SC2206
targets=(${WAYMARROW_FUZZ_TARGETS:-${all_targets[*]}})
jobs="${WAYMARROW_FUZZ_JOBS:-$(( $(nproc) / 2 ))}"
if [ "$jobs" -lt 1 ]; then jobs=1; fi
if [ "$jobs" -gt 6 ]; then jobs=6; fi

# The caller's own sanitizer options come last, so they win.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:print_stacktrace=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if command -v llvm-symbolizer-16 >/dev/null; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-16)"
fi

# Options every target gets. -close_fd_mask=2 sends the target's stderr to
# /dev/null: that is where the service's structured log goes, and the logger
# has no switch to silence it; libFuzzer and the sanitizers keep a duplicate
# of the real stderr for their own output. A single input may take 20 s.
common=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=2
        -print_final_stats=1)
# Per target: long enough inputs for the readers' line limit to come into
# reach; fuzz_lines builds long lines from short chunk lists by itself.
extra_args() {
  case "$1" in
    fuzz_save_nospoiler|fuzz_spoiler) echo "-max_len=16384" ;;
    fuzz_settings|fuzz_http_request) echo "-max_len=4096" ;;
    *) echo "-max_len=4096" ;;
  esac
}

runs="$build/fuzz-runs"
run_one() {
  local target="$1"
  local dir="$runs/$target"
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  if [ -d "$root/fuzz/corpus/$target" ]; then cp "$root/fuzz/corpus/$target/"* "$dir/corpus/"; fi
  local inputs=("$dir/corpus")
  if [ -d "$root/fuzz/regressions/$target" ]; then inputs+=("$root/fuzz/regressions/$target"); fi
  local dict=()
  if [ -f "$root/fuzz/dict/$target.dict" ]; then dict=(-dict="$root/fuzz/dict/$target.dict"); fi
  local status=0
  # shellcheck disable=SC2046,SC2086
  "$build/fuzz/$target" "${common[@]}" $(extra_args "$target") "${dict[@]}" \
    -artifact_prefix="$dir/artifacts/" ${WAYMARROW_FUZZ_ARGS:-} "${inputs[@]}" \
    >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, $jobs at a time" >&2
for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/$target" ]; then
    echo "unknown fuzz target: $target" >&2
    exit 2
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
  dir="$runs/$target"
  status="$(cat "$dir/status" 2>/dev/null || echo missing)"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$dir/log" | tail -1)"
  corpus="$(find "$dir/corpus" -type f | wc -l)"
  artifacts="$(find "$dir/artifacts" -type f | wc -l)"
  if [ "$status" = "0" ] && [ "$artifacts" -eq 0 ]; then
    printf '%-22s ok      %12s runs  cov %-6s corpus %s\n' "$target" "${execs:-?}" "${cov:-?}" "$corpus"
  else
    failed=1
    printf '%-22s FAILED  exit %s, %s artifact(s) in %s\n' "$target" "$status" "$artifacts" "$dir/artifacts"
    grep -E 'ERROR:|SUMMARY:|property broken|Test unit written' "$dir/log" | head -20 >&2 || true
  fi
done
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found a failure: logs in $runs/<target>/log" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} passed, 0 failed"
