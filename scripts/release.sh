#!/usr/bin/env bash
# Builds both executables and packages them for players:
#   dist/waymarrow-VERSION-linux-x86_64.tar.gz   (folder waymarrow-VERSION-linux-x86_64/
#                                                 with waymarrow and README-players.txt)
#   dist/waymarrow-VERSION-windows-x86_64.zip    (folder waymarrow-VERSION-windows-x86_64/
#                                                 with waymarrow.exe and README-players.txt,
#                                                 CRLF line ends for Notepad)
#   dist/SHA256SUMS
# VERSION is `git describe --tags --dirty`, else the short commit (with
# -dirty for uncommitted changes). The read-me is the players' section of
# README.md. Entries are sorted and carry the commit's time, owner 0, so the
# same executables give the same archives.
#
#   scripts/release.sh            # dist/
#   scripts/release.sh --check    # and shows that two clean checkouts of the
#                                 # commit, built in other folders, give the
#                                 # same bytes (scripts/check_reproducible.sh)
#
# The Linux executable comes from scripts/build_static.sh, the Windows one
# from scripts/build_windows.sh (build-windows/waymarrow.exe). Installs what
# is missing on a fresh Debian 12 machine (zip).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dist="$root/dist"
cd "$root"
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

version="$(git describe --tags --dirty 2>/dev/null || true)"
if [ -z "$version" ]; then
  version="$(git rev-parse --short HEAD)"
  if ! git diff-index --quiet HEAD --; then version="$version-dirty"; fi
fi
epoch="$(git log -1 --format=%ct)"

WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }zip" \
  bash "$root/scripts/setup.sh"

work="$(mktemp -d /tmp/waymarrow-release.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# The players' section of README.md as plain text: from its heading to the
# next section, without Markdown's marks (heading marks, code quotes,
# emphasis; a link becomes its text with the address in brackets).
{
  echo "waymarrow $version"
  echo
  sed -n '/^## For players/,/^## /p' README.md | sed '$d' |
    sed -E 's/^#+ //; s/\[([^]]*)\]\(([^)]*)\)/\1 (\2)/g; s/`//g; s/\*\*([^*]*)\*\*/\1/g'
} >"$work/README-players.txt"
if [ "$(wc -l <"$work/README-players.txt")" -lt 20 ]; then
  echo "release: no players' section found in README.md" >&2
  exit 1
fi

# stamp DIR : sets every entry's time to the commit's.
stamp() { find "$1" -exec touch -h -d "@$epoch" {} +; }

# dist/ holds one release only, so SHA256SUMS covers all of it.
rm -rf "$dist"
mkdir -p "$dist"
linux="waymarrow-$version-linux-x86_64"
windows="waymarrow-$version-windows-x86_64"

echo "== Linux"
bash "$root/scripts/build_static.sh"
mkdir -p "$work/$linux"
install -m 755 "$root/build-static/waymarrow" "$work/$linux/waymarrow"
install -m 644 "$work/README-players.txt" "$work/$linux/README-players.txt"
stamp "$work/$linux"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --format=gnu \
  -cf - "$linux" | gzip -9 -n >"$dist/$linux.tar.gz"
echo "$dist/$linux.tar.gz: $(stat -c %s "$dist/$linux.tar.gz") bytes"

echo "== Windows"
if [ ! -f "$root/scripts/build_windows.sh" ]; then
  echo "release: scripts/build_windows.sh is missing: no Windows executable, no $windows.zip" >&2
  exit 1
fi
bash "$root/scripts/build_windows.sh"
if [ ! -f "$root/build-windows/waymarrow.exe" ]; then
  echo "release: scripts/build_windows.sh left no build-windows/waymarrow.exe" >&2
  exit 1
fi
mkdir -p "$work/$windows"
install -m 644 "$root/build-windows/waymarrow.exe" "$work/$windows/waymarrow.exe"
sed 's/$/\r/' "$work/README-players.txt" >"$work/$windows/README-players.txt"
stamp "$work/$windows"
# One folder named like the archive holds the files, so that no extraction
# tool spills them into the folder the zip is in. -X: no extra attributes
# (owner, times beyond the DOS time); the folder's own entry comes first, and
# the DOS time is local time, hence TZ=UTC.
(cd "$work" && TZ=UTC zip -q -X -9 "$dist/$windows.zip" \
   "$windows/" "$windows/README-players.txt" "$windows/waymarrow.exe")
echo "$dist/$windows.zip: $(stat -c %s "$dist/$windows.zip") bytes"

(cd "$dist" && sha256sum "$linux.tar.gz" "$windows.zip" >SHA256SUMS)
cat "$dist/SHA256SUMS"

if [ "$check" = 1 ]; then
  case "$version" in
    *-dirty) echo "release: uncommitted changes: nothing to compare clean checkouts with" >&2; exit 1 ;;
  esac
  bash "$root/scripts/check_reproducible.sh" HEAD "$dist"
fi
