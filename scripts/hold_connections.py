#!/usr/bin/env python3
"""Holds many client connections to the service on 127.0.0.1:8000 and reports
what they cost it: its resident memory (VmRSS), threads and descriptors,
read from /proc/PID.

  hold_connections.py PID bodies COUNT SIZE [HOLD [SENT]]
      COUNT connections each send a GET with Content-Length: SIZE and SENT
      bytes of its body (default: all of it), then nothing more, for HOLD
      seconds (default 10).
  hold_connections.py PID idle COUNT [LIMIT]
      COUNT connections each send one GET /nospoiler and read its reply, then
      stay silent; reports how long until the service has closed them all
      (waits LIMIT seconds at most, default 400).

The caller's descriptor limit must allow COUNT sockets (ulimit -n), and the
service's too. Run in a network namespace of its own, as the end-to-end
tests are.
"""
import os
import select
import socket
import sys
import time


def status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    return f"VmRSS {fields['VmRSS']}, {fields['Threads']} threads, {fds} descriptors"


def connect():
    s = socket.create_connection(("127.0.0.1", 8000))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def bodies(pid, count, size, hold, sent):
    print("before:", status(pid), flush=True)
    head = (f"GET /nospoiler HTTP/1.1\r\nHost: localhost:8000\r\n"
            f"Content-Length: {size}\r\n\r\n").encode()
    body = b"b" * sent
    held = []
    started = time.monotonic()
    for _ in range(count):
        s = connect()
        s.sendall(head)
        s.sendall(body)
        held.append(s)
    print(f"{count} connections sent {sent} bytes of {size}-byte bodies in "
          f"{time.monotonic() - started:.1f} s", flush=True)
    time.sleep(hold)
    print(f"after {hold} s of silence:", status(pid), flush=True)
    for s in held:
        s.close()


def idle(pid, count, limit):
    print("before:", status(pid), flush=True)
    request = b"GET /nospoiler HTTP/1.1\r\nHost: localhost:8000\r\n\r\n"
    poller = select.epoll()
    held = {}
    started = time.monotonic()
    for _ in range(count):
        s = connect()
        s.sendall(request)
        got = b""
        while b"\r\n\r\n" not in got:
            got += s.recv(65536)
        length = int(got.split(b"Content-Length: ")[1].split(b"\r\n")[0])
        while len(got) < got.index(b"\r\n\r\n") + 4 + length:
            got += s.recv(65536)
        s.setblocking(False)
        held[s.fileno()] = s
        poller.register(s.fileno(), select.EPOLLIN | select.EPOLLRDHUP)
    answered = time.monotonic()
    print(f"{count} connections answered and idle after {answered - started:.1f} s", flush=True)
    time.sleep(2)
    print("held:", status(pid), flush=True)
    first = last = None
    while held and time.monotonic() - answered < limit:
        for fd, _ in poller.poll(1.0):
            s = held.pop(fd)
            poller.unregister(fd)
            try:
                data = s.recv(1)
            except OSError:
                data = b""
            if data:
                print("unexpected bytes on an idle connection", flush=True)
            s.close()
            now = time.monotonic() - answered
            first = now if first is None else first
            last = now
    print(f"closed by the service: {count - len(held)} of {count}, the first "
          f"{first:.1f} s and the last {last:.1f} s after the last reply" if first is not None
          else "none closed", flush=True)
    time.sleep(1)
    print("afterwards:", status(pid), flush=True)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    pid, mode, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    if mode == "bodies":
        size = int(sys.argv[4])
        hold = float(sys.argv[5]) if len(sys.argv) > 5 else 10
        bodies(pid, count, size, hold, int(sys.argv[6]) if len(sys.argv) > 6 else size)
    elif mode == "idle":
        idle(pid, count, float(sys.argv[4]) if len(sys.argv) > 4 else 400)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
