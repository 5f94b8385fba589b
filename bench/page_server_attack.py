#!/usr/bin/env python3
"""What a hostile local client does to the page server, measured: bench/page_server.sh runs it.

    bench/page_server_attack.py PID PORT TOKEN

1. Memory: the server's resident memory idle, then after a burst of oversized bodies sent
   without the token (8 at once, 100 MB each, three rounds), once it has settled.
2. Slow senders: 200 connections that each send part of a head and then a byte every three
   seconds; meanwhile a call with the token, timed, ten times over about 15 s.
Only 127.0.0.1; every connection and thread ends before it returns.
"""
import json
import socket
import sys
import threading
import time

PID, PORT, TOKEN = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
HOST = f"127.0.0.1:{PORT}"


def rss_kib():
    with open(f"/proc/{PID}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def oversized():
    """A body of 100 MB without the token, as curl --data-binary sends it (no Expect)."""
    s = socket.create_connection(("127.0.0.1", PORT))
    s.settimeout(30)
    length = 100_000_000
    s.sendall(f"POST /call HTTP/1.1\r\nHost: {HOST}\r\nContent-Type: text/plain\r\n"
              f"Content-Length: {length}\r\n\r\n".encode())
    chunk = b"\0" * (1 << 20)
    sent = 0
    try:
        while sent < length:
            s.sendall(chunk)
            sent += len(chunk)
    except OSError:
        pass  # the server answered and closed
    try:
        s.recv(4096)
    except OSError:
        pass
    s.close()


def call():
    """GetVersion with the token: the seconds it took, or None."""
    body = json.dumps({"name": "handler.App.GetVersion", "args": []}).encode()
    started = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", PORT), timeout=10)
        s.sendall(f"POST /call HTTP/1.1\r\nHost: {HOST}\r\nX-Tallyglass-Token: {TOKEN}\r\n"
                  f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
                  f"Connection: close\r\n\r\n".encode() + body)
        reply = b""
        while b"v0." not in reply:
            data = s.recv(4096)
            if not data:
                break
            reply += data
        s.close()
        return time.monotonic() - started if b"v0." in reply else None
    except OSError:
        return None


def memory():
    time.sleep(1)
    idle = rss_kib()
    peak = idle
    for _ in range(3):
        threads = [threading.Thread(target=oversized) for _ in range(8)]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            peak = max(peak, rss_kib())
            time.sleep(0.05)
    time.sleep(3)
    after = rss_kib()
    print(f"memory: idle {idle / 1024:.1f} MB, peak {peak / 1024:.1f} MB, "
          f"after {after / 1024:.1f} MB (+{(after - idle) / 1024:.1f} MB)")


def slow_senders():
    stop = threading.Event()
    conns = []
    for _ in range(200):
        try:
            s = socket.create_connection(("127.0.0.1", PORT), timeout=5)
            s.sendall(f"GET / HTTP/1.1\r\nHost: {HOST}\r\nX-Slow: ".encode())
            conns.append(s)
        except OSError:
            break

    def trickle():
        while not stop.wait(3):
            for s in conns:
                try:
                    s.send(b"a")
                except OSError:
                    pass
    t = threading.Thread(target=trickle)
    t.start()
    time.sleep(0.5)
    times = []
    for _ in range(10):
        times.append(call())
        time.sleep(1.5)
    stop.set()
    t.join()
    for s in conns:
        s.close()
    answered = [x for x in times if x is not None]
    worst = max(answered) if answered else float("nan")
    print(f"slow senders: {len(conns)} connections; {len(answered)}/10 calls answered, "
          f"slowest {worst:.3f} s")


memory()
slow_senders()
