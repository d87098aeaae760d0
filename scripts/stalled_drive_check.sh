#!/usr/bin/env bash
# The service with its save folder on a drive that stops answering: a FUSE
# file system (scripts/stalling_drive.py) whose read() of the save waits
# while a flag file exists. A tracker polls /nospoiler once a second, each
# poll given up after 2 s. The drive answers for WARM seconds [10], stalls
# for STALL seconds [300], then answers again for AFTER seconds [20].
# Prints, every 30 s, the service's threads and descriptors and the polls'
# outcomes (curl's status: 200, or 000 for none in time or closed without a
# reply), then the lines the service wrote about the drive.
#
# Usage (as root; installs python3-fuse when missing):
#   scripts/stalled_drive_check.sh
# Environment: WAYMARROW_BUILD_DIR [build in the clone], BINARY [the
# service in it], WARM, STALL, AFTER.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/service.sh"
in_own_network "$0" "$@"
build="${WAYMARROW_BUILD_DIR:-$root/build}"
binary="${BINARY:-$build/waymarrow}"
warm="${WARM:-10}"
stall="${STALL:-300}"
after="${AFTER:-20}"

WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }python3-fuse" bash "$root/scripts/setup.sh"
cmake --build "$build" --target make_inputs >/dev/null

work="$(mktemp -d /tmp/waymarrow-stall.XXXXXX)"
drive_pid=""
cleanup() {
  rm -f "$work/flag"  # lets every waiting read end, so the mount can go
  service_stop
  if mountpoint -q "$work/mnt"; then umount "$work/mnt" || umount -l "$work/mnt"; fi
  if [ -n "$drive_pid" ]; then kill "$drive_pid" 2>/dev/null || true; wait "$drive_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/bench/make_inputs" "$work" realistic >/dev/null
folder="$work/realistic"
mkdir "$work/mnt"
mv "$folder/saves" "$work/backing"
/usr/bin/python3 "$root/scripts/stalling_drive.py" "$work/mnt" -f \
  -o "backing=$work/backing,flag=$work/flag,direct_io" 2>"$work/drive.log" &
drive_pid=$!
for _ in $(seq 100); do mountpoint -q "$work/mnt" && break; sleep 0.05; done
mountpoint -q "$work/mnt" || { echo "the FUSE drive did not mount:"; cat "$work/drive.log"; exit 1; }
printf '{"saveFolder":"%s","spoilerLocation":"%s"}' "$work/mnt" "$folder/Spoiler.log" > "$folder/settings.json"

service_wait_port_free
service_start "$work" "$folder" "$binary"
service_wait_listening || exit 1

sample() {
  local codes
  codes="$( (cat "$work"/polls/* 2>/dev/null || true) | sort | uniq -c | awk '{printf "%s x %s, ", $2, $1}')"
  echo "t=${1}s $2: threads $(ls "/proc/$service_pid/task" | wc -l), descriptors $(ls "/proc/$service_pid/fd" | wc -l); polls since last: ${codes%, }"
  rm -f "$work"/polls/*
}
mkdir "$work/polls"
poll() { curl -s -m 2 -o /dev/null -w '%{http_code}\n' http://127.0.0.1:8000/nospoiler > "$work/polls/$1" 2>/dev/null || true; }

t=0
phase="drive answering"
end=$((warm + stall + after))
while [ "$t" -lt "$end" ]; do
  if [ "$t" -eq "$warm" ]; then touch "$work/flag"; phase="drive stalled"; sample "$t" "(stall begins)"; fi
  if [ "$t" -eq $((warm + stall)) ]; then sample "$t" "(drive answers again)"; rm -f "$work/flag"; phase="drive answering"; fi
  poll "$t" &
  sleep 1
  t=$((t + 1))
  if [ $(((t - warm) % 30)) -eq 0 ] && [ "$t" -gt "$warm" ]; then sample "$t" "$phase"; fi
done
sleep 3
sample "$t" "end"
echo "service's lines about the drive (stdout), $(grep -c 'panic serving' "$work/stdout" || true) failure entries in all:"
grep 'panic serving' "$work/stdout" || true
