#!/usr/bin/env python3
"""A TCP relay on loopback that holds every chunk it forwards for a fixed time, in both
directions, as a slow network path would.

Start:  delay_relay.py --log PATH --target PORT --delay-ms D
First line on stdout: {"port": N}; every connection to N is relayed to 127.0.0.1:PORT.
Steer: {"cmd": "quit"} (answered by {"ack": "quit"}). Logs "relayed" {bytes} per direction.
"""
import argparse
import collections
import json
import socket
import sys
import threading
import time


def pump(source, sink, delay, log, direction):
    queue = collections.deque()
    ready = threading.Condition()
    done = [False]

    def sender():
        while True:
            with ready:
                while not queue and not done[0]:
                    ready.wait()
                if not queue:
                    break
                due, data = queue.popleft()
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            try:
                sink.sendall(data)
            except OSError:
                break
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    thread = threading.Thread(target=sender, daemon=True)
    thread.start()
    total = 0
    while True:
        try:
            data = source.recv(65536)
        except OSError:
            data = b""
        if not data:
            break
        total += len(data)
        with ready:
            queue.append((time.monotonic() + delay, data))
            ready.notify()
    with ready:
        done[0] = True
        ready.notify()
    thread.join()
    log.write(json.dumps({"event": "relayed", "direction": direction, "bytes": total}) + "\n")
    log.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--delay-ms", type=float, default=20)
    args = parser.parse_args()
    log = open(args.log, "a", encoding="utf-8")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    delay = args.delay_ms / 1000.0

    def accept_loop():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            upstream = socket.create_connection(("127.0.0.1", args.target))
            upstream.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for a, b, d in ((conn, upstream, "up"), (upstream, conn, "down")):
                threading.Thread(target=pump, args=(a, b, delay, log, d), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    print(json.dumps({"port": listener.getsockname()[1]}), flush=True)
    for line in sys.stdin:
        if not line.strip():
            continue
        print(json.dumps({"ack": json.loads(line).get("cmd")}), flush=True)
        if json.loads(line).get("cmd") == "quit":
            break


if __name__ == "__main__":
    main()
