#!/usr/bin/env python3
"""A record-service peer on loopback. The client role: it logs in to a record server, queries
its files, opens, reads and seeks them and sends hostile bytes, written from the protocol's
tables (packet header, login request, file query, file entry, file request, open and data
replies, user message head), not from the library's headers.

Start:  vault_sim.py --log PATH
First line on stdout: {"port": 0}
Steer with one JSON object per line on stdin, each answered by {"ack": cmd} once its exchange
is over (so the log holds its result):
  {"cmd": "login", "conn": K, "port": P, "user": U, "password": W, "source": A}
      connection K (default 1), from local address A when given, logs in: "login_reply" {conn, status, value, length} or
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

The server role (--serve): a record server on 127.0.0.1 with a UDP socket of the same port
number. First line on stdout: {"port": N}. Steering, each answered by {"ack": cmd}:
  {"cmd": "set", ...}        behaviour, see SERVE_DEFAULTS
  {"cmd": "catalogue", "files": [{"name": N, "clips": [[PATH, WIDTH, HEIGHT], ...],
   "first": MS, "interval": MS} or {"name": N, "picture": PATH}]}
      the files it serves: frame lists cut from H.264 (access unit delimiters) and Motion JPEG
      clips, one after another (a later clip may change the size), or a picture's bytes;
      logs "catalogue" {name, frames, size, duration, md5s (video of each frame), keys}
  {"cmd": "push", "conn": K, "code": C, "data": "hex"}   a user message to session K
  {"cmd": "push", "conn": K, "code": C, "size": N, "count": M}
      M user messages of N bytes each (byte i is i % 251), codes C, C+1, ..., sent on a thread
      of their own as the client takes them; "pushed" {conn, count} once all went out
  {"cmd": "drop", "conn": K}                            closes session K
  {"cmd": "quit"}
Sessions are numbered from 1 in order of connection. Events: "connected" {conn}, "login"
{conn, user, accepted, user_hex (the name's bytes)}, "query" {conn, device, channel, kind,
value, start and end [year, month, day, hour, minute]}, "file" {conn,
operation, name, value}, "seek" {conn, ms, status}, "message" {conn, code, length, data},
"chunk" {conn, name, sequence, offset, length, count, last, crc_ok}, "status_query"
{from}, "status_sent" {from, percent}, "ended" {conn}, "cut" {conn, bytes}.
"""
import argparse
import hashlib
import json
import socket
import struct
import sys
import threading
import time
import zlib

from devsim import HEADER, MAGIC, field, packet, read_exact, text
from devsim_stream import StreamSide

CMD_LOGIN, CMD_QUERY, CMD_FILE, CMD_MESSAGE = 0x9001, 0x9003, 0x9004, 0x81F4
CMD_CHUNK, CMD_STATUS = 0x9005, 0x8016
OP_OPEN, OP_CLOSE, OP_READ, OP_SEEK, OP_END = 1, 2, 3, 4, 5
FIRST_CHUNK = 0xFFFFFFFF
QUERY = struct.Struct("<32sIIHBBBBHBBBB4x")     # 56 bytes
REQUEST = struct.Struct("<260sIII")              # 272 bytes
ENTRY = struct.Struct("<260s8HIIIII")            # 296 bytes
AVFORMAT = struct.Struct("<IIIIIIHHIII")         # 40 bytes
FRAMEHEAD = struct.Struct("<IiHHHBB")            # 16 bytes
MESSAGE = struct.Struct("<IIII")                 # 16 bytes
CHUNK = struct.Struct("<32s128s7I")             # 188 bytes
STATUS = struct.Struct("<32sIII")                # 44 bytes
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


def connect(port, timeout=5.0, source=None):
    conn = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                    source_address=(source, 0) if source else None)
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
    conn = connect(order["port"], source=order.get("source"))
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
    reply = read_packet(conn, order.get("wait_ms", 5000) / 1000.0)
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
        self.data = bytearray()  # grown in place: a picture comes in thousands of chunks
        self.total = None
        self.head = None
        self.chunks = []

    def take(self, payload):
        """True when a frame is whole."""
        _, operation, value = reply_fields(payload)
        body = payload[REQUEST.size:]
        if value == FIRST_CHUNK:
            self.data = bytearray()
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


# -- the server role ------------------------------------------------------------------------

SERVE_DEFAULTS = {
    "users": {"admin": "secret"},   # user -> password
    "login_status": None,   # a status word for every login instead of the users' check
    "login_magic": "QVEX",  # of the login reply
    "login_command": CMD_LOGIN,
    "login_mode": "answer",  # "silent": no reply; "short": 10 bytes, then close; "dribble":
                             # the reply one byte every dribble_ms
    "dribble_ms": 100,
    "session_value": 0x5A17,
    "query_mode": "answer",  # "silent", "close", "bad_magic", "oversize" (a header over 16 MiB),
                             # "dribble" (the answer one byte every dribble_ms)
    "query_names": None,     # catalogue names answered (default all)
    "message_before_reply": None,  # [code, "hex"]: a user message ahead of the query reply
    "refuse_files": False,   # every 0x9004 gets the 20-byte -1 reply
    "cut_after": None,       # data bytes of a read after which the connection is closed
    "frame_delay_ms": 0,     # before each frame's replies
    "read_fault": None,      # a read answered by "oversize" (4385 payload bytes) or "huge_frame"
                             # (a frame head announcing 40 MiB of video), or not at all
                             # ("silent"); "endless": a record file's frames over and over, a
                             # picture's bytes again and again, never the end
    "size_claim": None,      # the size every entry announces, in place of the true one
    "ack": "echo",           # upgrade chunks: "echo", "none", "name" (spoilt), "sequence" (+1)
    "statuses": [],          # [[item, step, percent], ...], one per status query, the last kept
    "status_from": "127.0.0.1",
    "status_silent": False,
}

serve_state = dict(SERVE_DEFAULTS)
catalogue = {}   # name -> {"frames": [(timestamp, data, key, width, height)], "picture": bytes}
sessions = {}    # number -> socket
session_count = [0]
status_sent = [0]


def setting(key):
    with lock:
        return serve_state[key]


def load_catalogue(order):
    for item in order.get("files", []):
        name = item["name"]
        if "picture" in item:
            with open(item["picture"], "rb") as f:
                data = f.read()
            catalogue[name] = {"picture": data}
            log("catalogue", name=name, size=len(data), md5=hashlib.md5(data).hexdigest())
            continue
        frames, ts = [], item.get("first", 1000)
        for path, width, height in item["clips"]:
            with open(path, "rb") as f:
                data = f.read()
            cut = StreamSide.cut_mjpeg if path.endswith((".mjpeg", ".mjpg")) else StreamSide.cut_h264
            for unit, key in cut(data):
                frames.append((ts, unit, bool(key), width, height))
                ts += item.get("interval", 40)
        catalogue[name] = {"frames": frames}
        size = sum(len(f[1]) for f in frames)
        duration = frames[-1][0] - frames[0][0] if frames else 0
        log("catalogue", name=name, frames=len(frames), size=size, duration=duration,
            md5s=[hashlib.md5(f[1]).hexdigest() for f in frames], keys=[f[2] for f in frames])


def entry_of(name):
    item = catalogue[name]
    if "picture" in item:
        first = last = 0
        size = len(item["picture"])
    else:
        frames = item["frames"]
        first, last = (frames[0][0], frames[-1][0]) if frames else (0, 0)
        size = sum(len(f[1]) for f in frames)
    claim = setting("size_claim")
    return ENTRY.pack(name.encode("latin-1")[:260], 2026, 3, 0, 14, 9, 30, 0, 0, first, last,
                      size if claim is None else claim, last - first, 0)


def format_of(name):
    item = catalogue[name]
    if "picture" in item or not item["frames"]:
        return b"\0" * AVFORMAT.size
    _, data, _, width, height = item["frames"][0]
    fourcc = b"MJPG" if data[:2] == b"\xff\xd8" else b"H264"
    return AVFORMAT.pack(struct.unpack("<I", fourcc)[0], width, height, 512, 25, 0, 0, 0, 0, 0, 0)


class Session:
    def __init__(self, conn, number):
        self.conn, self.number = conn, number
        self.send_lock = threading.Lock()
        self.name, self.index, self.sent = None, 0, 0

    def send(self, data):
        with self.send_lock:
            self.conn.sendall(data)

    def reply(self, echo, operation, value=0, status=0, body=b""):
        name = echo[:260]
        self.send(packet(CMD_FILE, name + struct.pack("<III", operation, value, 0) + body,
                         status=status))

    def serve(self):
        reply = read_packet(self.conn, 30.0)
        if not isinstance(reply, tuple) or reply[0] != CMD_LOGIN or reply[2] != 64:
            log("login_closed", conn=self.number)
            return
        payload = reply[4]
        user, password = field(payload, 0, 32), field(payload, 32, 32)
        status = setting("login_status")
        if status is None:
            status = 0 if setting("users").get(user) == password else 0x9002
        log("login", conn=self.number, user=user, accepted=status == 0,
            user_hex=payload[0:32].split(b"\0", 1)[0].hex())
        mode = setting("login_mode")
        if mode == "silent":
            read_packet(self.conn, 60.0)
            return
        head = HEADER.pack(setting("login_magic").encode("latin-1"), setting("login_command"),
                           status, 0, setting("session_value") if status == 0 else 0)
        if mode == "short":
            self.send(head[:10])
            return
        if mode == "dribble":
            self.dribble(head)
        else:
            self.send(head)
        if status != 0:
            return
        while True:
            got = read_packet(self.conn, 3600.0)
            if not isinstance(got, tuple):
                return
            command, status, length, value, body = got
            if command == CMD_QUERY and length >= QUERY.size:
                if not self.query(body, value):
                    return
            elif command == CMD_FILE:
                if not self.file(body):
                    return
            elif command == CMD_MESSAGE and length >= MESSAGE.size:
                code, _, _, n = MESSAGE.unpack_from(body)
                log("message", conn=self.number, code=code, length=n, data=body[16:16 + n].hex())
            elif command == CMD_CHUNK and length >= CHUNK.size:
                self.chunk(body)

    def query(self, body, value):
        q = QUERY.unpack(body[:QUERY.size])
        log("query", conn=self.number, device=field(body, 0, 32), channel=q[1], kind=q[2],
            value=value, start=list(q[3:8]), end=list(q[8:13]))
        mode = setting("query_mode")
        before = setting("message_before_reply")
        if before:
            data = bytes.fromhex(before[1])
            self.send(packet(CMD_MESSAGE, MESSAGE.pack(before[0], 0, 0, len(data)) + data))
        if mode == "silent":
            return True
        if mode == "close":
            return False
        if mode == "bad_magic":
            self.send(packet(CMD_QUERY, body[:QUERY.size], magic=b"XXXX"))
            return True
        if mode == "oversize":
            self.send(packet(CMD_QUERY, b"", length=(16 << 20) + 1))
            return True
        names = setting("query_names")
        names = list(catalogue) if names is None else names
        entries = b"".join(entry_of(n) for n in names if n in catalogue)
        answer = packet(CMD_QUERY, body[:QUERY.size] + entries, value=value)
        if mode == "dribble":
            return self.dribble(answer)
        self.send(answer)
        return True

    def dribble(self, data):
        """A peer that sends a byte, waits, sends the next: False once the client hung up."""
        for i in range(len(data)):
            try:
                self.send(data[i:i + 1])
            except OSError:
                return False
            time.sleep(setting("dribble_ms") / 1000.0)
        return True

    def file(self, body):
        if len(body) < REQUEST.size:
            self.send(packet(CMD_FILE, status=0xFFFFFFFF))
            return True
        name, operation, value = reply_fields(body)
        log("file", conn=self.number, operation=operation, name=name, value=value)
        echo = body[:260]
        if setting("refuse_files"):
            self.send(packet(CMD_FILE, status=0xFFFFFFFF))
            return True
        if operation == OP_OPEN:
            if name not in catalogue:
                self.name = None
                self.reply(echo, OP_OPEN, status=0xFFFFFFFF)
                return True
            self.name, self.index, self.sent = name, 0, 0
            self.reply(echo, OP_OPEN, body=format_of(name) + entry_of(name))
        elif operation == OP_CLOSE:
            self.name = None
            self.reply(echo, OP_CLOSE)
        elif operation == OP_READ:
            return self.read(echo)
        elif operation == OP_SEEK:
            frames = catalogue.get(self.name, {}).get("frames")
            status = 0xFFFFFFFF
            if frames and value <= frames[-1][0] - frames[0][0]:
                at = 0
                for i, f in enumerate(frames):
                    if f[0] - frames[0][0] > value:
                        break
                    if f[2]:
                        at = i
                self.index, status = at, 0
            log("seek", conn=self.number, ms=value, status=status)
            self.reply(echo, OP_SEEK, status=status)
        return True

    def data(self, echo, head, body):
        """Data replies of one frame or picture; False once the connection was cut."""
        cut = setting("cut_after")
        for at in range(0, max(len(body), 1), 4096):
            part = body[at:at + 4096]
            first = at == 0
            if cut is not None and self.sent + len(part) > cut:
                keep = cut - self.sent
                if keep > 0:
                    self.reply(echo, OP_READ, FIRST_CHUNK if first else 0,
                               body=(head if first else b"") + part[:keep])
                self.sent += max(keep, 0)
                log("cut", conn=self.number, bytes=self.sent)
                self.conn.shutdown(socket.SHUT_RDWR)
                return False
            self.reply(echo, OP_READ, FIRST_CHUNK if first else 0,
                       body=(head if first else b"") + part)
            self.sent += len(part)
        return True

    def read(self, echo):
        fault = setting("read_fault")
        if fault == "oversize":
            self.reply(echo, OP_READ, FIRST_CHUNK, body=b"\0" * (4385 - REQUEST.size))
            return True
        if fault == "huge_frame":
            head = FRAMEHEAD.pack(1000, 40 << 20, 0, 176, 144, 1, 0)
            self.reply(echo, OP_READ, FIRST_CHUNK, body=head + b"\0" * 4096)
            return True
        if fault == "silent":
            return True
        item = catalogue.get(self.name)
        if item is None:
            self.reply(echo, OP_END)
            return True
        endless = fault == "endless"
        if "picture" in item and endless:
            first = True
            while True:
                for at in range(0, len(item["picture"]), 4096):
                    self.reply(echo, OP_READ, FIRST_CHUNK if first else 0,
                               body=item["picture"][at:at + 4096])
                    first = False
        if "picture" in item:
            if item["picture"] and not self.data(echo, b"", item["picture"]):
                return False
            self.reply(echo, OP_END)
            return True
        frames = item["frames"]
        if self.index >= len(frames) and endless and frames:
            self.index = 0
        if self.index >= len(frames):
            self.reply(echo, OP_END)
            return True
        ts, unit, key, width, height = frames[self.index]
        self.index += 1
        delay = setting("frame_delay_ms")
        if delay:
            time.sleep(delay / 1000.0)
        head = FRAMEHEAD.pack(ts, len(unit), 0, width, height, 1 if key else 0, 0)
        return self.data(echo, head, unit)

    def chunk(self, body):
        head = CHUNK.unpack(body[:CHUNK.size])
        name = field(body, 0, 32)
        data = body[CHUNK.size:]
        crc = zlib.crc32(data)
        log("chunk", conn=self.number, name=name, length=head[6], offset=head[3],
            count=head[4], sequence=head[5], crc=head[7], last=head[8], size=len(data),
            data_crc=crc)
        mode = setting("ack")
        if mode == "none":
            return
        echo = bytearray(body[:CHUNK.size])
        if mode == "name":
            echo[0:4] = b"XXXX"
        elif mode == "sequence":
            struct.pack_into("<I", echo, 172, head[5] + 1)
        self.send(packet(CMD_CHUNK, bytes(echo)))


def serve_connection(conn):
    with lock:
        session_count[0] += 1
        number = session_count[0]
        sessions[number] = Session(conn, number)
    log("connected", conn=number)
    try:
        sessions[number].serve()
    except OSError:
        pass
    finally:
        log("ended", conn=number)
        try:
            conn.close()
        except OSError:
            pass


def serve_status(udp):
    while True:
        try:
            data, peer = udp.recvfrom(2048)
        except OSError:
            return
        if len(data) < HEADER.size or HEADER.unpack(data[:20])[1] != CMD_STATUS:
            continue
        log("status_query", port=peer[1])
        if setting("status_silent"):
            continue
        statuses = setting("statuses")
        if not statuses:
            continue
        item, step, percent = statuses[min(status_sent[0], len(statuses) - 1)]
        status_sent[0] += 1
        reply = packet(CMD_STATUS, STATUS.pack(text(item, 32), percent, step, 0))
        source = setting("status_from")
        if source == "127.0.0.1":
            udp.sendto(reply, peer)
        else:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other:
                other.bind((source, 0))
                other.sendto(reply, peer)
        log("status_sent", source=source, percent=percent)


def serve_steer(order):
    cmd = order.get("cmd")
    if cmd == "set":
        with lock:
            serve_state.update({k: v for k, v in order.items() if k != "cmd"})
    elif cmd == "catalogue":
        load_catalogue(order)
    elif cmd == "push" and "size" in order:
        size, code, k = order["size"], order.get("code", 0), order.get("conn", 1)
        data = (bytes(range(251)) * (size // 251 + 1))[:size]

        def push_all():
            for i in range(order.get("count", 1)):
                sessions[k].send(packet(CMD_MESSAGE, MESSAGE.pack(code + i, 0, 0, size) + data))
            log("pushed", conn=k, count=order.get("count", 1))
        threading.Thread(target=push_all, daemon=True).start()
    elif cmd == "push":
        data = bytes.fromhex(order.get("data", ""))
        sessions[order.get("conn", 1)].send(
            packet(CMD_MESSAGE, MESSAGE.pack(order.get("code", 0), 0, 0, len(data)) + data))
    elif cmd == "drop":
        sessions[order.get("conn", 1)].conn.shutdown(socket.SHUT_RDWR)
    elif cmd == "quit":
        return False
    return True


def serve_main():
    for _ in range(50):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        port = listener.getsockname()[1]
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            udp.bind(("127.0.0.1", port))
            break
        except OSError:
            listener.close()
            udp.close()
    listener.listen(64)

    def accept_loop():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=serve_connection, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    threading.Thread(target=serve_status, args=(udp,), daemon=True).start()
    print(json.dumps({"port": port}), flush=True)
    return serve_steer


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--serve", action="store_true", help="the server role")
    args = parser.parse_args()
    log_file = open(args.log, "a", encoding="utf-8")
    handle = steer
    if args.serve:
        handle = serve_main()
    else:
        print(json.dumps({"port": 0}), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        order = json.loads(line)
        going_on = handle(order)
        print(json.dumps({"ack": order.get("cmd")}), flush=True)
        if not going_on:
            break
    log("quit")


if __name__ == "__main__":
    main()
