#!/usr/bin/env bash
# Shows that the release archives depend on the sources alone, not on where
# they are built: two clean checkouts of one commit, in folders of different
# names and depths, each run scripts/release.sh, and every file of their
# dist/ (the Linux .tar.gz, the Windows .zip, SHA256SUMS) must be byte for
# byte the same. With a third folder DIST (a release.sh output of the same
# commit), its files must be the same too.
#
# Usage: scripts/check_reproducible.sh [REV [DIST]]   (REV default HEAD)
#
# Each checkout builds everything from nothing (the Windows libraries too),
# in a temporary folder that is removed at the end (kept,
# with the builds' logs, when a build fails).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rev="${1:-HEAD}"
dist="${2:-}"
commit="$(git -C "$root" rev-parse --verify "$rev^{commit}")"

work="$(mktemp -d /tmp/waymarrow-reproducible.XXXXXX)"
keep=0
trap '[ "$keep" = 1 ] || rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

one="$work/a/waymarrow"
two="$work/second/checkout/of/the-same-commit"
# One after the other: each build uses every core.
for clone in "$one" "$two"; do
  mkdir -p "$(dirname "$clone")"
  git clone -q --no-hardlinks "$root" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  if ! (cd "$clone" && bash scripts/release.sh >"$clone.log" 2>&1); then
    keep=1
    echo "check_reproducible: the release build in $clone failed; see $clone.log" >&2
    exit 1
  fi
done

status=0
compare_with() {  # FOLDER
  local file
  for file in "$one/dist"/*; do
    if cmp -s "$file" "$1/$(basename "$file")"; then
      echo "same      $(basename "$file") in $1"
    else
      echo "DIFFERENT $(basename "$file") in $1"
      status=1
    fi
  done
  if [ "$(ls "$one/dist")" != "$(ls "$1")" ]; then
    echo "DIFFERENT file names: $(ls "$one/dist" | xargs) against $(ls "$1" | xargs)"
    status=1
  fi
}
compare_with "$two/dist"
if [ -n "$dist" ]; then compare_with "$dist"; fi
echo "built in $one and $two:"
cat "$one/dist/SHA256SUMS"
if [ "$status" -ne 0 ]; then keep=1; echo "kept in $work" >&2; fi
exit "$status"
