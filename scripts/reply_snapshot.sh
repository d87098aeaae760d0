#!/usr/bin/env bash
# Raw replies of a build, for comparing two builds byte for byte.
#
# Usage: scripts/reply_snapshot.sh BINARY OUTDIR
#
# Starts BINARY from examples/demo (its settings.json names the demo save
# folder and spoiler log), sends a fixed set of requests over raw loopback
# connections and writes each reply as sent, minus the Date header line,
# to OUTDIR/<case>.txt; the service's own output goes to OUTDIR/output.txt
# with each log line's time stamp blanked. Then stops the service it started.
# Compare two runs with `diff -r`. (scripts/compare_replies.sh compares the
# GET bodies of two builds over more inputs; this keeps the whole replies,
# heads included, to many kinds of request.)
#
# It listens on port 8000, so run it in a network namespace of its own:
#   unshare --net bash -c 'ip link set lo up; scripts/reply_snapshot.sh BIN DIR'
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -eq 2 ] || { echo "usage: $0 BINARY OUTDIR" >&2; exit 2; }
binary="$(realpath "$1")"
out="$2"
mkdir -p "$out"
out="$(realpath "$out")"

(cd "$root/examples/demo" && exec "$binary") >"$out/output.txt" 2>&1 &
service_pid=$!
stop() {
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  sed -i -e 's/"ts":[0-9.e+-]*/"ts":0/' "$out/output.txt"
}
trap stop EXIT

for _ in $(seq 100); do
  if (exec 3<>/dev/tcp/127.0.0.1/8000) 2>/dev/null; then break; fi
  sleep 0.05
done

# Sends $2 on one connection and keeps what comes back until the service
# closes it (every request set below ends with one that closes).
exchange() {
  local name="$1" text="$2"
  exec 3<>/dev/tcp/127.0.0.1/8000
  printf '%s' "$text" >&3
  timeout 5 cat <&3 | sed -e '/^Date: /d' >"$out/$name.txt" || true
  exec 3<&-
}

close=$'Host: localhost:8000\r\nConnection: close\r\n\r\n'
for method in GET HEAD OPTIONS POST; do
  for path in /spoiler /nospoiler /x; do
    for query in "" "?pretty"; do
      name="$method${path//\//_}${query:+_pretty}"
      exchange "$name" "$method $path$query HTTP/1.1"$'\r\n'"$close"
    done
  done
done
exchange options_star $'OPTIONS * HTTP/1.1\r\n'"$close"
exchange post_body $'POST /spoiler HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc'
exchange absolute_form $'GET http://localhost:8000/nospoiler?pretty HTTP/1.1\r\n'"$close"
exchange other_host $'GET /spoiler?pretty HTTP/1.1\r\nHost: attacker.example:8000\r\nConnection: close\r\n\r\n'
# Kept alive by default, then a request that closes.
exchange keep_alive_11 $'GET /nospoiler HTTP/1.1\r\nHost: localhost\r\n\r\nPUT /spoiler HTTP/1.1\r\n'"$close"
exchange http10 $'GET /spoiler HTTP/1.0\r\n\r\n'
exchange http10_keep_alive $'HEAD /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /x HTTP/1.0\r\n\r\n'
exchange malformed $'GARBAGE\r\n\r\n'
exchange bare_line_feed $'GET /nospoiler HTTP/1.1\n'
exchange oversized_head "GET /nospoiler HTTP/1.1"$'\r\n'"X-Long: $(printf '%*s' 70000 '' | tr ' ' a)"$'\r\n\r\n'
exchange oversized_body $'GET /nospoiler HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2097152\r\n\r\n'
exchange continue $'GET /x HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 2\r\nConnection: close\r\n\r\nab'
