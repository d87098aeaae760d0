#!/usr/bin/env bash
# Shows that an executable's stack traces still name functions, source files
# and lines, whatever debug information it was built with. Started in an
# empty folder with standard error a file, the service writes the settings
# template and ends with the fatal entry, whose "stacktrace" must hold main
# at a line of src/main.cpp and at least one more function of the service's
# own sources, each at a line of its file.
#
# Usage: scripts/check_trace.sh EXE [LAUNCHER]
#   e.g. scripts/check_trace.sh build-windows/waymarrow.exe wine
#        scripts/check_trace.sh build-static/waymarrow
# Exit status: 0 when the trace names them, 1 when not, 2 on wrong usage.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -f "$1" ]; then
  echo "usage: $0 EXE [LAUNCHER]" >&2
  exit 2
fi
exe="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
launcher="${2:-}"

work="$(mktemp -d /tmp/waymarrow-trace.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# It ends by itself once the template is written; the time-out is for a
# build that would not.
(cd "$work" && timeout 120 $launcher "$exe" </dev/null >"$work/out" 2>"$work/err") || true

python3 - "$work/err" <<'PY'
import json, re, sys

entries = []
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    try:
        entries.append(json.loads(line))
    except ValueError:
        pass
fatal = [e for e in entries if e.get("level") == "fatal" and "stacktrace" in e]
if not fatal:
    sys.exit("check_trace: no fatal entry with a stack trace on standard error:\n"
             + open(sys.argv[1], encoding="utf-8", errors="replace").read())
text = fatal[0]["stacktrace"]
print(text)
# One frame is "name\n\tfile:line".
lines = text.split("\n")
frames = [(lines[i], lines[i + 1][1:]) for i in range(0, len(lines) - 1, 2)]
own = []
for name, where in frames:
    file, _, line = where.rpartition(":")
    if re.search(r"(^|[/\\])src[/\\]([a-z_]+[/\\])?[a-z_]+\.cpp$", file):
        own.append((name, file, line))
if not own:
    sys.exit("check_trace: no frame names a file and line of the service's sources")
bad = [f for f in own if f[0] in ("", "?") or not f[2].isdigit() or int(f[2]) == 0]
if bad:
    sys.exit("check_trace: frames of the service's sources without a name or a line: %r" % bad)
if not any(name == "main" and re.search(r"src[/\\]main\.cpp$", file) for name, file, _ in own):
    sys.exit("check_trace: no frame names main at a line of src/main.cpp")
if len(own) < 2:
    sys.exit("check_trace: only %d frame(s) of the service's own sources" % len(own))
print("check_trace: %d frames of the service's sources, each with its function, file and line"
      % len(own))
PY
