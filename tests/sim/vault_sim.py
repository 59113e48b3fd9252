#!/usr/bin/env python3
"""A record-service peer on loopback. The client role: it logs in to a record server, queries
its files, opens, reads and seeks them and sends hostile bytes, written from the protocol's
tables (packet header, login request, file query, file entry, file request, open and data
replies, user message head), not from the library's headers.

Start:  vault_sim.py --log PATH
First line on stdout: {"port": 0}
Steer with one JSON object per line on stdin, each answered by {"ack": cmd} once its exchange
is over (so the log holds its result):
  {"cmd": "login", "conn": K, "port": P, "user": U, "password": W}
      connection K (default 1) logs in: "login_reply" {conn, status, value, length} or
      "login_closed" {conn}
  {"cmd": "query", "conn": K, "device": D, "channel": C, "kind": R, "start": [y, m, d, h, mi],
   "end": [...], "value": V}
      "query_reply" {conn, status, length, value, n, echo_ok, names, sizes, durations}
  {"cmd": "open", "conn": K, "name": N}
      "open_reply" {conn, status, length, size, first, last, duration, fourcc, width, height,
      name, year}
  {"cmd": "read", "conn": K, "frames": F}
      reads up to F frames (default all) one read at a time: "read_done" {conn, frames, md5s,
      timestamps, keys, sizes, chunks (the first 8 replies' [data bytes, value]), end}; a
      picture: "picture" {conn, size, md5, chunks, end}
  {"cmd": "seek", "conn": K, "ms": M}
      the seek and a read at once; replies before the seek's are dropped: "seek_reply"
      {conn, status, dropped} and then "frame" {conn, timestamp, key, md5} of the read
  {"cmd": "op", "conn": K, "operation": O, "name": N, "value": V, "length": L}
      a file request (cut to L payload bytes when given); "reply" {conn, status, length,
      operation, value} or "no_reply" {conn}
  {"cmd": "message", "conn": K, "code": C, "data": "hex"}     a user message
  {"cmd": "send", "conn": K, "command": C, "payload": "hex", "length": L, "magic": M}
  {"cmd": "expect", "conn": K, "wait_ms": W}
      the next packet: "packet" {conn, command, status, length, value, payload}, "closed" or
      "silent" {conn}
  {"cmd": "raw", "conn": K, "port": P, "data": "hex", "wait_ms": W}
      a new connection K that sends the bytes and waits W ms at most: "raw_closed"
      {conn, ms, received} when the server closed it, else "raw_open" {conn} (kept open)
  {"cmd": "close", "conn": K}   {"cmd": "quit"}
Every event goes to the log as one JSON line with "t" (monotonic ms) and "event".
"""
import argparse
import hashlib
import json
import socket
import struct
import sys
import threading
import time

from devsim import HEADER, MAGIC, field, packet, read_exact, text

CMD_LOGIN, CMD_QUERY, CMD_FILE, CMD_MESSAGE = 0x9001, 0x9003, 0x9004, 0x81F4
OP_OPEN, OP_CLOSE, OP_READ, OP_SEEK, OP_END = 1, 2, 3, 4, 5
FIRST_CHUNK = 0xFFFFFFFF
QUERY = struct.Struct("<32sIIHBBBBHBBBB4x")     # 56 bytes
REQUEST = struct.Struct("<260sIII")              # 272 bytes
ENTRY = struct.Struct("<260s8HIIIII")            # 296 bytes
AVFORMAT = struct.Struct("<IIIIIIHHIII")         # 40 bytes
FRAMEHEAD = struct.Struct("<IiHHHBB")            # 16 bytes
MESSAGE = struct.Struct("<IIII")                 # 16 bytes
PICTURES = (".bmp", ".jpg", ".jpeg")

lock = threading.Lock()
log_file = None
start = time.monotonic()
conns = {}      # number -> socket
pictures = {}   # number -> the open file is a picture


def log(event, **fields):
    fields = {"t": int((time.monotonic() - start) * 1000), "event": event, **fields}
    with lock:
        log_file.write(json.dumps(fields, separators=(",", ":")) + "\n")
        log_file.flush()


def connect(port, timeout=5.0):
    conn = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return conn


def read_packet(conn, timeout=5.0):
    """(command, status, length, value, payload), or None when closed, "silent" on a time-out."""
    conn.settimeout(timeout)
    try:
        head = read_exact(conn, HEADER.size)
        if head is None:
            return None
        magic, command, status, length, value = HEADER.unpack(head)
        payload = read_exact(conn, length) if length else b""
        if payload is None:
            return None
        return command, status, length, value, payload
    except socket.timeout:
        return "silent"
    except OSError:
        return None


def request(name, operation, value=0):
    return REQUEST.pack(name.encode("latin-1")[:260], operation, value & 0xFFFFFFFF, 0)


def send_file_request(conn, name, operation, value=0):
    conn.sendall(packet(CMD_FILE, request(name, operation, value)))


def reply_fields(payload):
    name, operation, value, _ = REQUEST.unpack(payload[:REQUEST.size])
    return field(name, 0, 260), operation, value


def login(order):
    k = order.get("conn", 1)
    conn = connect(order["port"])
    conns[k] = conn
    body = text(order.get("user", ""), 32) + text(order.get("password", ""), 32)
    conn.sendall(packet(CMD_LOGIN, body))
    reply = read_packet(conn, 10.0)
    if not isinstance(reply, tuple):
        log("login_closed", conn=k)
        return
    command, status, length, value, _ = reply
    log("login_reply", conn=k, command=command, status=status, value=value, length=length)


def query(order):
    k = order.get("conn", 1)
    conn = conns[k]
    s, e = order.get("start", [2026, 1, 1, 0, 0]), order.get("end", [2026, 12, 31, 23, 59])
    body = QUERY.pack(text(order.get("device", ""), 32), order.get("channel", 0),
                      order.get("kind", 0), *s, *e)
    conn.sendall(packet(CMD_QUERY, body, value=order.get("value", 0)))
    reply = read_packet(conn)
    if not isinstance(reply, tuple):
        log("query_closed", conn=k)
        return
    command, status, length, value, payload = reply
    n = max(0, (length - QUERY.size) // ENTRY.size)
    entries = [ENTRY.unpack_from(payload, QUERY.size + i * ENTRY.size) for i in range(n)]
    log("query_reply", conn=k, command=command, status=status, length=length, value=value, n=n,
        echo_ok=payload[:QUERY.size] == body, names=[field(x[0], 0, 260) for x in entries],
        sizes=[x[11] for x in entries], durations=[x[12] for x in entries])


def open_file(order):
    k = order.get("conn", 1)
    conn = conns[k]
    name = order["name"]
    send_file_request(conn, name, OP_OPEN)
    reply = read_packet(conn)
    if not isinstance(reply, tuple):
        log("open_closed", conn=k)
        return
    command, status, length, value, payload = reply
    fields = {"conn": k, "status": status, "length": length}
    if length >= 608:
        fmt = AVFORMAT.unpack_from(payload, 272)
        entry = ENTRY.unpack_from(payload, 312)
        fields.update(fourcc=fmt[0], width=fmt[1], height=fmt[2], name=field(entry[0], 0, 260),
                      year=entry[1], first=entry[9], last=entry[10], size=entry[11],
                      duration=entry[12])
    pictures[k] = status == 0 and name.lower().endswith(PICTURES)
    log("open_reply", **fields)


class Frames:
    """Rebuilds frames (or a picture) out of data replies."""

    def __init__(self, picture):
        self.picture = picture
        self.data = b""
        self.total = None
        self.head = None
        self.chunks = []

    def take(self, payload):
        """True when a frame is whole."""
        _, operation, value = reply_fields(payload)
        body = payload[REQUEST.size:]
        if value == FIRST_CHUNK:
            self.data = b""
            if not self.picture:
                self.head = FRAMEHEAD.unpack_from(body)
                self.total = self.head[1] + self.head[2]
                body = body[FRAMEHEAD.size:]
        if len(self.chunks) < 8:
            self.chunks.append([len(body), value])
        self.data += body
        return not self.picture and self.total is not None and len(self.data) >= self.total


def read_frames(order):
    k = order.get("conn", 1)
    conn = conns[k]
    wanted = order.get("frames", 1 << 30)
    frames = Frames(pictures.get(k, False))
    md5s, timestamps, keys, sizes = [], [], [], []
    end = False
    send_file_request(conn, "", OP_READ)
    while len(md5s) < wanted:
        reply = read_packet(conn)
        if not isinstance(reply, tuple):
            break
        command, status, length, value, payload = reply
        if command != CMD_FILE or length < REQUEST.size:
            continue
        _, operation, _ = reply_fields(payload)
        if operation == OP_END:
            end = True
            break
        if frames.take(payload):
            video = frames.data[:frames.head[1]]
            md5s.append(hashlib.md5(video).hexdigest())
            timestamps.append(frames.head[0])
            keys.append(frames.head[5])
            sizes.append(len(frames.data))
            frames.total = None
            if len(md5s) < wanted:
                send_file_request(conn, "", OP_READ)
    if frames.picture:
        log("picture", conn=k, size=len(frames.data), md5=hashlib.md5(frames.data).hexdigest(),
            chunks=frames.chunks, end=end)
    else:
        log("read_done", conn=k, frames=len(md5s), md5s=md5s, timestamps=timestamps, keys=keys,
            sizes=sizes, chunks=frames.chunks, end=end)


def seek(order):
    k = order.get("conn", 1)
    conn = conns[k]
    send_file_request(conn, "", OP_SEEK, order["ms"])
    send_file_request(conn, "", OP_READ)
    dropped, status = 0, None
    frames = Frames(False)
    while True:
        reply = read_packet(conn)
        if not isinstance(reply, tuple):
            log("seek_closed", conn=k)
            return
        command, st, length, value, payload = reply
        if command != CMD_FILE or length < REQUEST.size:
            continue
        _, operation, _ = reply_fields(payload)
        if status is None:
            if operation == OP_SEEK:
                status = st
                log("seek_reply", conn=k, status=status, dropped=dropped)
            else:
                dropped += 1
            continue
        if operation == OP_END:
            log("frame", conn=k, end=True)
            return
        if frames.take(payload):
            log("frame", conn=k, timestamp=frames.head[0], key=frames.head[5],
                md5=hashlib.md5(frames.data[:frames.head[1]]).hexdigest())
            return


def op(order):
    k = order.get("conn", 1)
    conn = conns[k]
    body = request(order.get("name", ""), order.get("operation", 0), order.get("value", 0))
    if "length" in order:
        body = body[:order["length"]]
    if "name_hex" in order:
        raw = bytes.fromhex(order["name_hex"])[:260]
        body = raw + body[len(raw):]
    conn.sendall(packet(CMD_FILE, body))
    reply = read_packet(conn, order.get("wait_ms", 3000) / 1000.0)
    if reply == "silent":
        log("no_reply", conn=k)
    elif reply is None:
        log("closed", conn=k)
    else:
        command, status, length, value, payload = reply
        operation = reply_fields(payload)[1] if length >= REQUEST.size else None
        log("reply", conn=k, command=command, status=status, length=length, value=value,
            operation=operation)


def send(order):
    k = order.get("conn", 1)
    payload = bytes.fromhex(order.get("payload", ""))
    magic = order.get("magic", "QVEX").encode("latin-1")
    data = packet(order.get("command", 0), payload, magic=magic, length=order.get("length"))
    try:
        conns[k].sendall(data)
    except OSError:
        log("send_failed", conn=k)


def expect(order):
    k = order.get("conn", 1)
    reply = read_packet(conns[k], order.get("wait_ms", 3000) / 1000.0)
    if reply == "silent":
        log("silent", conn=k)
    elif reply is None:
        log("closed", conn=k)
    else:
        command, status, length, value, payload = reply
        log("packet", conn=k, command=command, status=status, length=length, value=value,
            payload=payload[:512].hex())


def raw(order):
    k = order.get("conn", 1)
    conn = connect(order["port"])
    conns[k] = conn
    began = time.monotonic()
    data = bytes.fromhex(order.get("data", ""))
    try:
        if data:
            conn.sendall(data)
    except OSError:
        pass
    received = b""
    deadline = began + order.get("wait_ms", 1000) / 1000.0
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            log("raw_open", conn=k, received=received.hex())
            return
        conn.settimeout(left)
        try:
            chunk = conn.recv(65536)
        except socket.timeout:
            continue
        except OSError:
            chunk = b""
        if not chunk:
            log("raw_closed", conn=k, ms=int((time.monotonic() - began) * 1000),
                received=received.hex())
            return
        received += chunk


def message(order):
    k = order.get("conn", 1)
    data = bytes.fromhex(order.get("data", ""))
    conns[k].sendall(packet(CMD_MESSAGE, MESSAGE.pack(order.get("code", 0), 0, 0, len(data)) + data))


def close(order):
    conn = conns.pop(order.get("conn", 1), None)
    if conn:
        conn.close()


def steer(order):
    cmd = order.get("cmd")
    handlers = {"login": login, "query": query, "open": open_file, "read": read_frames,
                "seek": seek, "op": op, "send": send, "expect": expect, "raw": raw,
                "message": message, "close": close}
    if cmd == "quit":
        return False
    try:
        handlers[cmd](order)
    except (OSError, KeyError) as error:
        log("error", cmd=cmd, conn=order.get("conn", 1), text=str(error))
    return True


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    log_file = open(args.log, "a", encoding="utf-8")
    print(json.dumps({"port": 0}), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        order = json.loads(line)
        going_on = steer(order)
        print(json.dumps({"ack": order.get("cmd")}), flush=True)
        if not going_on:
            break
    log("quit")


if __name__ == "__main__":
    main()
