#!/usr/bin/env python3
"""A hostile peer on loopback: it answers what it is told to, as slowly or as partly as it is
told to, and it holds connections open to a service without saying anything.

Start:  hostile_peer.py --log PATH [--host 127.0.0.1]
First line on stdout: {"port": N}  (a TCP listener)
Steer with one JSON object per line on stdin; each is answered by {"ack": cmd}:
  {"cmd": "set", "reply": "hex", "cut": N, "byte_ms": M, "after": K}
      every connection accepted from now on reads and drops what it is sent; once K bytes have
      come (default 1: the first request) it sends reply, only its first N bytes when cut is
      given (then holds the connection silent), one byte every M ms when byte_ms is given
  {"cmd": "hold", "port": P, "count": N, "host": H, "send": "hex", "sources": [A, ...]}
      opens N connections to H:P (default the --host) and keeps them open, silent after send;
      with sources, connection i comes from address sources[i % len(sources)]; "held" is
      logged once they are all made (the acknowledgement comes at once); with "watch": true
      each one's end logs "held_closed" {index: i, ms: since it was opened}
  {"cmd": "release"}  closes the connections made by "hold" and the accepted ones
  {"cmd": "quit"}     (end of stdin quits as well)
Events go to the log as JSON lines: "accepted", "sent" (bytes), "held" (connections opened),
"refused" (by the service: closed at once or not accepted).
"""
import argparse
import json
import socket
import sys
import threading
import time

lock = threading.Lock()
state = {"reply": "", "cut": None, "byte_ms": None, "after": 1}
accepted = []
held = []
log_file = None
start = time.monotonic()


def log(event, **fields):
    fields.update(t=int((time.monotonic() - start) * 1000), event=event)
    with lock:
        log_file.write(json.dumps(fields, separators=(",", ":")) + "\n")
        log_file.flush()


def serve(conn):
    with lock:
        s = dict(state)
    reply = bytes.fromhex(s["reply"])
    if s["cut"] is not None:
        reply = reply[:s["cut"]]
    got = 0
    sent = 0
    conn.settimeout(0.01)
    try:
        while True:
            try:
                data = conn.recv(65536)
                if not data:
                    break
                got += len(data)
            except socket.timeout:
                pass
            if got < s["after"] or sent >= len(reply):
                if sent and sent >= len(reply) and s["byte_ms"] is None:
                    time.sleep(0.05)
                continue
            if s["byte_ms"] is None:
                conn.sendall(reply)
                sent = len(reply)
            else:
                conn.sendall(reply[sent:sent + 1])
                sent += 1
                time.sleep(s["byte_ms"] / 1000.0)
            if sent >= len(reply):
                log("sent", bytes=sent)
    except OSError:
        pass
    finally:
        conn.close()


def accept_loop(listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        with lock:
            accepted.append(conn)
        log("accepted")
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


def hold(order, default_host):
    host = order.get("host", default_host)
    send = bytes.fromhex(order.get("send", ""))
    sources = order.get("sources") or [None]
    opened = 0
    for i in range(order.get("count", 1)):
        source = sources[i % len(sources)]
        try:
            c = socket.create_connection((host, order["port"]), timeout=2,
                                         source_address=(source, 0) if source else None)
            if send:
                c.sendall(send)
        except OSError:
            log("refused")
            continue
        with lock:
            held.append(c)
        if order.get("watch"):
            threading.Thread(target=watch_held, args=(c, i, time.monotonic()), daemon=True).start()
        opened += 1
    log("held", count=opened)


def watch_held(conn, index, began):
    # The connect's time-out is no end of the connection: only the service's close (or ours).
    conn.settimeout(None)
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass
    log("held_closed", index=index, ms=int((time.monotonic() - began) * 1000))


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    log_file = open(args.log, "a")
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, 0))
    listener.listen(64)
    threading.Thread(target=accept_loop, args=(listener,), daemon=True).start()
    print(json.dumps({"port": listener.getsockname()[1]}), flush=True)
    for line in sys.stdin:
        order = json.loads(line)
        cmd = order.get("cmd")
        if cmd == "quit":
            break
        if cmd == "set":
            with lock:
                for key, value in order.items():
                    if key != "cmd":
                        state[key] = value
        elif cmd == "hold":
            # On a thread: a service slow to accept must not hold the acknowledgement up.
            threading.Thread(target=hold, args=(order, args.host), daemon=True).start()
        elif cmd == "release":
            with lock:
                gone = held + accepted
                held.clear()
                accepted.clear()
            for c in gone:
                try:
                    c.close()
                except OSError:
                    pass
        print(json.dumps({"ack": cmd}), flush=True)
    listener.close()


if __name__ == "__main__":
    main()
