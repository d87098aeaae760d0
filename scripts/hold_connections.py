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
  hold_connections.py PID slow RATE [LIMIT [TARGET]]
      One connection with a 4 KiB receive buffer sends GET TARGET (default
      /spoiler) and reads its reply at RATE bytes a second; reports how many
      bytes it got, when the service's thread for it ended (the service has
      given the reply up, or handed all of it to the system) and when the
      connection ended (waits LIMIT seconds at most, default 200).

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


def threads(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def slow(pid, rate, limit, target):
    print("before:", status(pid), flush=True)
    idle_threads = threads(pid)
    thread_seen = False
    thread_ended = None
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", 8000))
    s.sendall(f"GET {target} HTTP/1.1\r\nHost: localhost:8000\r\n\r\n".encode())
    started = time.monotonic()
    got = b""
    ended = None
    while time.monotonic() - started < limit:
        time.sleep(1 / rate)
        try:
            data = s.recv(1)
        except OSError:
            data = b""
        if not data:
            ended = time.monotonic() - started
            break
        got += data
        now_threads = threads(pid)
        thread_seen = thread_seen or now_threads > idle_threads
        if thread_seen and thread_ended is None and now_threads <= idle_threads:
            thread_ended = time.monotonic() - started
            print(f"{thread_ended:.1f} s: the service's thread for the connection has ended, "
                  f"{len(got)} bytes read", flush=True)
        if len(got) % 10000 == 0:
            print(f"{time.monotonic() - started:.0f} s: {len(got)} bytes", flush=True)
    length = ""
    end = b"\r\n\r\n"
    if end in got and b"Content-Length: " in got:
        body = int(got.split(b"Content-Length: ")[1].split(b"\r\n")[0])
        length = f" of a {got.index(end) + len(end) + body}-byte reply"
    print(f"read {len(got)} bytes{length} at {rate} bytes/s; " +
          (f"the service ended the connection {ended:.1f} s after the request" if ended is not None
           else f"still open after {limit} s"), flush=True)
    s.close()
    time.sleep(1)
    print("afterwards:", status(pid), flush=True)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    pid, mode = int(sys.argv[1]), sys.argv[2]
    if mode == "slow":
        slow(pid, float(sys.argv[3]), float(sys.argv[4]) if len(sys.argv) > 4 else 200,
             sys.argv[5] if len(sys.argv) > 5 else "/spoiler")
        return
    count = int(sys.argv[3])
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
