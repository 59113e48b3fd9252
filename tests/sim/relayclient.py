#!/usr/bin/env python3
"""A relayed client of a listening service: it logs in as to a device and asks for streams,
parameters, talk and files, written from the protocol's tables (packet header, login request
and reply, stream request, stream link head, stream packet header, remote file request), not
from the library's headers.

Start:  relayclient.py --log PATH
First line on stdout: {"port": 0}
Steer with one JSON object per line on stdin, each answered by {"ack": cmd} once applied:
  {"cmd": "login", "port": P, "name": "devsim", "value": 0, "user": U, "password": W,
   "bind": "127.0.0.1"}
      logs "login_reply" {status, length, value, group, base_port, channels} or "login_closed"
  {"cmd": "stream", "transport": 0|1|2, "channel": C, "stream": S, "channel_id": I,
   "out": PATH, "bind": ADDRESS, "login_id": ID, "group": G, "iface": ADDRESS, "packets": B}
      TCP and UDP ask the listening port; multicast sends 0x8006 on the session and joins G at
      the announced base port + C on iface. Logs "stream_answer" (TCP) and one "frame" {id, n}
      per frame rebuilt {id, n, stamp, key, tag (the order's "tag", if any)}; the frames go to PATH ("stream_closed" when the
      link ends). With "packets" (TCP) each packet is logged too: "packet" {link_length, first,
      index, data}. With "stall" (TCP) the link is not read until "resume". UDP: with "again"
      the request is sent once more from the socket of the same channel id (a new stream
      order with the same channel id asks from a new port).
  {"cmd": "link_close", "channel_id": I}   closes a TCP link (no close request)
  {"cmd": "session_drop"}   closes the session connection without a logout
  {"cmd": "resume", "channel_id": I}   a stalled TCP link is read from now on
  {"cmd": "stream_stats", "channel_id": I}   logs "stream_stats" {id, frames, packets, cut,
      gaps, gaps_at_key}: frames rebuilt, packets taken, frames begun and never finished,
      jumps of the frame stamp by other than "step" (default 40) and how many of them land on
      a key frame, and "missing": the frames those jumps skipped. With "quiet" a stream logs
      no "frame" lines (a bench's many streams): only the stats tell what came
  {"cmd": "stream_close", "channel_id": I, "channel": C, "transport": T}   0x8005 on the session
  {"cmd": "param", "type": T, "channel": C, "data": "hex", "value": V}     0x8501 on the session;
      replies are logged as "param_reply" {type, length, word8}
  {"cmd": "talk", "login_id": ID}   a talk connection: "talk_reply" {length, format}; each 0x8014
      that comes: "talk_data" {length, data}
  {"cmd": "talk_send", "payload": "hex", "count": N}
  {"cmd": "file", "kind": K, "name": N, "login_id": ID, "out": PATH}   a file connection:
      "file_packet", "file_closed"; with "out" the whole file is read (the record file's
      header and index from the open reply, its data block by block, then the close) and
      written to PATH: "file_saved" {bytes, reads}
  {"cmd": "raw", "data": "hex", "bind": ADDRESS, "port": P, "wait_ms": W}   a connection that
      sends data ("raw_sent" {of: the tag, bytes} once sent) and waits: "raw_closed"
      {ms, received} or "raw_open" {received} after W ms
  {"cmd": "session_raw", "data": "hex"}   bytes as they are on the session connection
  {"cmd": "logout"}  {"cmd": "quit"}
With "dump": true a login_reply carries the whole payload as "payload" (hex).
Every other packet on the session connection is logged as "session_packet" {command, length}.
"""
import argparse
import json
import socket
import struct
import sys
import threading
import time

MAGIC = b"QVEX"
HEADER = struct.Struct("<4sIIII")          # magic, command, status, length, value
REQUEST = struct.Struct("<5I")             # login id, transport, stream, channel, channel id
LINK_HEAD = struct.Struct("<4sI")
FRAGMENT = struct.Struct("<BBHI")          # first flag, channel, data length, fragment index
FRAME_HEAD = struct.Struct("<IiHHHBB")     # timestamp, video, audio, width, height, key, codec
FILE_REQUEST = struct.Struct("<IIII64sII")  # 72, kind, result, operation, name, position, length
SUB = struct.Struct("<IIII")
CMD_LOGIN, CMD_LOGOUT, CMD_OPEN_STREAM, CMD_CLOSE_STREAM = 0x8001, 0x8002, 0x8004, 0x8005
CMD_OPEN_MULTICAST, CMD_TALK, CMD_TALK_DATA, CMD_FILE_DATA = 0x8006, 0x8008, 0x8014, 0x8015
CMD_PARAM = 0x8501

lock = threading.Lock()
log_file = None
start = time.monotonic()
session = {"conn": None, "port": 0, "login_id": 0, "base_port": 0, "host": "127.0.0.1"}
talks = []
streams = {}       # channel id -> Frames
udp_sockets = {}   # channel id -> the socket its UDP request came from
resumes = {}       # channel id -> Event set by "resume"
links = {}         # channel id -> TCP link


def log(event, **fields):
    fields = {"t": int((time.monotonic() - start) * 1000), "event": event, **fields}
    with lock:
        log_file.write(json.dumps(fields, separators=(",", ":")) + "\n")
        log_file.flush()


def text(value, size):
    data = value.encode("latin-1")[:size]
    return data + b"\0" * (size - len(data))


def field(data, offset, size):
    return data[offset:offset + size].split(b"\0", 1)[0].decode("latin-1")


def packet(command, payload=b"", value=0, status=0):
    return HEADER.pack(MAGIC, command, status, len(payload), value) + payload


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        try:
            chunk = conn.recv(n - len(data))
        except OSError:
            return None
        if not chunk:
            return None
        data += chunk
    return data


def read_packet(conn):
    head = read_exact(conn, HEADER.size)
    if head is None:
        return None
    magic, command, status, length, value = HEADER.unpack(head)
    body = read_exact(conn, length) if length else b""
    if magic != MAGIC or body is None:
        return None
    return command, status, value, body


def connect(port, bind=None):
    conn = socket.create_connection((session["host"], port), timeout=10,
                                    source_address=(bind, 0) if bind else None)
    conn.settimeout(None)
    return conn


# -- login and the session connection ---------------------------------------------------------

def session_reader(conn):
    while True:
        got = read_packet(conn)
        if got is None:
            log("session_closed")
            return
        command, status, value, body = got
        if command == CMD_PARAM and len(body) >= SUB.size:
            length, ptype, word8, word12 = SUB.unpack(body[:16])
            log("param_reply", type=ptype, length=length, word8=word8 - (1 << 32) if word8 >> 31
                else word8, body=len(body), data=body[16:].hex()[:512])
        else:
            log("session_packet", command=command, length=len(body), value=value)


def login(order):
    session["host"] = order.get("host", "127.0.0.1")
    port = order["port"]
    session["port"] = port
    body = text(order.get("user", "admin"), 32) + text(order.get("password", "secret"), 32) + \
        text(order.get("name", "devsim"), 32)
    conn = connect(port, order.get("bind"))
    conn.sendall(packet(CMD_LOGIN, body, value=order.get("value", 0)))
    conn.settimeout(order.get("wait_ms", 5000) / 1000.0)
    try:
        got = read_packet(conn)
    except socket.timeout:
        got = None
    conn.settimeout(None)
    if got is None:
        log("login_closed")
        conn.close()
        return
    command, status, value, payload = got
    channels = struct.unpack_from("<I", payload, 108)[0] if len(payload) >= 112 else -1
    log("login_reply", command=command, status=status, length=len(payload), value=value,
        group=field(payload, 324, 16), group_end=payload[339] if len(payload) > 339 else -1,
        base_port=struct.unpack_from("<H", payload, 340)[0] if len(payload) >= 342 else -1,
        channels=channels, name=field(payload, 0, 32), serial=field(payload, 32, 48),
        **({"payload": payload.hex()} if order.get("dump") else {}))
    session.update(conn=conn, login_id=value,
                   base_port=struct.unpack_from("<H", payload, 340)[0])
    threading.Thread(target=session_reader, args=(conn,), daemon=True).start()


def send_session(data):
    conn = session["conn"]
    if conn:
        try:
            conn.sendall(data)
        except OSError:
            pass


# -- streams ------------------------------------------------------------------------------------

class Frames:
    """Frames rebuilt from link packets, written to a file as they complete."""

    def __init__(self, ident, out, packets=False, step=40, tag=None, quiet=False):
        self.ident = ident
        self.quiet = quiet
        self.tag = tag
        self.packets = packets
        self.out = open(out, "wb") if out else None
        self.current = b""
        self.expected = 0
        self.count = 0
        self.taken = 0
        self.cut = 0
        self.step = step
        self.last_stamp = None
        self.gaps = 0
        self.gaps_at_key = 0
        self.missing = 0
        self.key = 0
        streams[ident] = self

    def take(self, data):
        if len(data) < LINK_HEAD.size + FRAGMENT.size + FRAME_HEAD.size:
            return
        first, channel, length, index = FRAGMENT.unpack_from(data, 8)
        head = FRAME_HEAD.unpack_from(data, 16)
        if self.packets:
            log("packet", id=self.ident, link_length=LINK_HEAD.unpack_from(data)[1], first=first,
                channel=channel, length=length, index=index, data=data.hex())
        fragment = data[32:32 + length]
        self.taken += 1
        if first:
            if self.expected:
                self.cut += 1
            self.current = b""
            self.expected = max(0, head[1]) + head[2]
            self.key = head[5]
            if self.last_stamp is not None and head[0] != self.last_stamp + self.step:
                self.gaps += 1
                self.gaps_at_key += 1 if head[5] else 0
                skipped = (head[0] - self.last_stamp) // self.step - 1
                self.missing += skipped if skipped > 0 else 0
            self.last_stamp = head[0]
        if index * 1300 == len(self.current):
            self.current += fragment
        elif self.expected:
            self.cut += 1
            self.current, self.expected = b"", 0
        if self.expected and len(self.current) == self.expected:
            if self.out:
                self.out.write(self.current)
                self.out.flush()
            self.count += 1
            self.current, self.expected = b"", 0
            if self.quiet:
                return
            log("frame", id=self.ident, n=self.count, channel=channel, stamp=head[0],
                key=self.key, **({"tag": self.tag} if self.tag else {}))


def tcp_stream(order, request):
    conn = connect(session["port"], order.get("bind"))
    links[order["channel_id"]] = conn
    conn.sendall(packet(CMD_OPEN_STREAM, request))
    answer = read_exact(conn, HEADER.size)
    if answer is None:
        log("stream_closed", id=order["channel_id"], frames=0, answered=False)
        return
    magic, command, status, length, value = HEADER.unpack(answer)
    log("stream_answer", id=order["channel_id"], command=command, status=status, length=length)
    frames = Frames(order["channel_id"], order.get("out"), order.get("packets", False),
                    order.get("step", 40), order.get("tag"), order.get("quiet", False))
    if order.get("stall"):
        # A client that stops reading: its receive buffer fills, the relay must not wait.
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        resumes[order["channel_id"]].wait()
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        log("resumed", id=order["channel_id"])
    buf = b""
    while True:
        try:
            chunk = conn.recv(65536)
        except OSError:
            chunk = b""
        if not chunk:
            break
        buf += chunk
        at = 0  # packets are cut off by offset: many streams at once must keep up
        while len(buf) - at >= 8:
            magic, length = LINK_HEAD.unpack_from(buf, at)
            if magic != MAGIC or length > 1324:
                log("stream_bad", id=order["channel_id"])
                return
            if len(buf) - at < 8 + length:
                break
            frames.take(buf[at:at + 8 + length])
            at += 8 + length
        buf = buf[at:]
    log("stream_closed", id=order["channel_id"], frames=frames.count)


def datagram_stream(order, sock):
    frames = Frames(order["channel_id"], order.get("out"), step=order.get("step", 40),
                    tag=order.get("tag"))
    while True:
        try:
            data, peer = sock.recvfrom(2048)
        except OSError:
            break
        frames.take(data)


def stream(order):
    transport = order.get("transport", 0)
    request = REQUEST.pack(order.get("login_id", session["login_id"]), transport,
                           order.get("stream", 0), order.get("channel", 0),
                           order.get("channel_id", 1))
    if transport == 0:
        if order.get("stall"):
            resumes[order["channel_id"]] = threading.Event()
        threading.Thread(target=tcp_stream, args=(order, request), daemon=True).start()
    elif transport == 1 and order.get("again") and order["channel_id"] in udp_sockets:
        sock = udp_sockets[order["channel_id"]]
        sock.sendto(packet(CMD_OPEN_STREAM, request), (session["host"], session["port"]))
        log("udp_requested", id=order["channel_id"], port=sock.getsockname()[1])
    elif transport == 1:
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 21)
        sock.bind((order.get("bind", "127.0.0.1"), 0))
        sock.sendto(packet(CMD_OPEN_STREAM, request), (session["host"], session["port"]))
        udp_sockets[order["channel_id"]] = sock
        log("udp_requested", id=order["channel_id"], port=sock.getsockname()[1])
        threading.Thread(target=datagram_stream, args=(order, sock), daemon=True).start()
    else:
        port = session["base_port"] + order.get("channel", 0)
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 21)
        sock.bind(("", port))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                        socket.inet_aton(order["group"]) +
                        socket.inet_aton(order.get("iface", "0.0.0.0")))
        send_session(packet(CMD_OPEN_MULTICAST, request))
        log("multicast_joined", id=order["channel_id"], port=port)
        threading.Thread(target=datagram_stream, args=(order, sock), daemon=True).start()


# -- talk and files -----------------------------------------------------------------------------

def talk(order):
    conn = connect(session["port"], order.get("bind"))
    conn.sendall(packet(CMD_TALK, value=order.get("login_id", session["login_id"])))
    got = read_packet(conn)
    if got is None:
        log("talk_closed", answered=False)
        return
    command, status, value, body = got
    log("talk_reply", command=command, length=len(body), format=body.hex())
    with lock:
        talks.append(conn)

    def reader():
        while True:
            got = read_packet(conn)
            if got is None:
                log("talk_closed", answered=True)
                return
            log("talk_data", command=got[0], length=len(got[3]), data=got[3].hex())
    threading.Thread(target=reader, daemon=True).start()


def file_data(order):
    conn = connect(session["port"], order.get("bind"))
    request = FILE_REQUEST.pack(72, order.get("kind", 0x4EF3), 0, 1,
                                order.get("name", "").encode("latin-1")[:64], 0, 0)
    login_id = order.get("login_id", session["login_id"])
    conn.sendall(packet(CMD_FILE_DATA, request, value=login_id))
    if order.get("out"):
        threading.Thread(target=read_whole_file, args=(order, conn, login_id),
                         daemon=True).start()
        return

    def reader():
        while True:
            got = read_packet(conn)
            if got is None:
                log("file_closed")
                return
            log("file_packet", command=got[0], length=len(got[3]))
    threading.Thread(target=reader, daemon=True).start()


def read_whole_file(order, conn, login_id):
    kind = order.get("kind", 0x4EF3)
    name = order.get("name", "").encode("latin-1")[:64]
    got = read_packet(conn)
    if got is None or got[1] != 0 or len(got[3]) < FILE_REQUEST.size:
        log("file_closed")
        return
    log("file_packet", command=got[0], length=len(got[3]))
    body = got[3]
    if kind == 0x4EF8:  # a JPEG picture: its size in the echoed request's length field
        head, tail, position = b"", b"", 0
        end = struct.unpack_from("<I", body, 84)[0]
    else:  # a record file: 140-byte header (index offset at +32), then the index
        head = body[FILE_REQUEST.size:FILE_REQUEST.size + 140]
        tail = body[FILE_REQUEST.size + 140:]
        position, end = 140, struct.unpack_from("<I", head, 32)[0]
    data, reads = bytearray(), 0
    while position < end:
        want = min(4096, end - position)
        conn.sendall(packet(CMD_FILE_DATA, FILE_REQUEST.pack(72, kind, 0, 3, name, position,
                                                             want), value=login_id))
        got = read_packet(conn)
        if got is None or len(got[3]) <= FILE_REQUEST.size:
            log("file_closed")
            return
        block = got[3][FILE_REQUEST.size:]
        data += block
        position += len(block)
        reads += 1
    conn.sendall(packet(CMD_FILE_DATA, FILE_REQUEST.pack(72, kind, 0, 2, name, 0, 0),
                        value=login_id))
    whole = head + bytes(data) + tail
    with open(order["out"], "wb") as out:
        out.write(whole)
    log("file_saved", bytes=len(whole), reads=reads)


def raw(order):
    began = time.monotonic()
    conn = connect(order.get("port", session["port"]), order.get("bind"))
    conn.sendall(bytes.fromhex(order.get("data", "")))
    log("raw_sent", of=order.get("tag"), bytes=len(order.get("data", "")) // 2)

    def watch():
        conn.settimeout(order.get("wait_ms", 10000) / 1000.0)
        received = 0
        try:
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                received += len(chunk)
        except socket.timeout:
            log("raw_open", tag=order.get("tag"), received=received)
            conn.close()
            return
        except OSError:
            pass
        log("raw_closed", tag=order.get("tag"), received=received,
            ms=int((time.monotonic() - began) * 1000))
    threading.Thread(target=watch, daemon=True).start()


def steer(order):
    cmd = order.get("cmd")
    if cmd == "login":
        login(order)
    elif cmd == "stream":
        stream(order)
    elif cmd == "link_close":
        conn = links.pop(order["channel_id"], None)
        if conn:
            conn.shutdown(socket.SHUT_RDWR)
            conn.close()
    elif cmd == "session_drop":
        conn = session["conn"]
        session["conn"] = None
        if conn:
            conn.shutdown(socket.SHUT_RDWR)
            conn.close()
    elif cmd == "resume":
        resumes[order["channel_id"]].set()
    elif cmd == "stream_stats":
        f = streams.get(order["channel_id"])
        log("stream_stats", id=order["channel_id"], frames=f.count if f else 0,
            packets=f.taken if f else 0, cut=f.cut if f else 0, gaps=f.gaps if f else 0,
            gaps_at_key=f.gaps_at_key if f else 0, missing=f.missing if f else 0)
    elif cmd == "stream_close":
        send_session(packet(CMD_CLOSE_STREAM, REQUEST.pack(
            session["login_id"], order.get("transport", 0), order.get("stream", 0),
            order.get("channel", 0), order.get("channel_id", 1))))
    elif cmd == "param":
        data = bytes.fromhex(order.get("data", ""))
        length = order.get("length", len(data))
        send_session(packet(CMD_PARAM, SUB.pack(length, order["type"], order.get("channel", 0), 0) +
                            data, value=order.get("value", 0)))
    elif cmd == "talk":
        talk(order)
    elif cmd == "talk_send":
        data = packet(CMD_TALK_DATA, bytes.fromhex(order.get("payload", "")))
        with lock:
            targets = list(talks)
        for conn in targets:
            for _ in range(order.get("count", 1)):
                conn.sendall(data)
    elif cmd == "file":
        file_data(order)
    elif cmd == "raw":
        raw(order)
    elif cmd == "session_raw":
        send_session(bytes.fromhex(order.get("data", "")))
    elif cmd == "logout":
        send_session(packet(CMD_LOGOUT))
    elif cmd == "quit":
        return False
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
        try:
            going_on = steer(order)
        except OSError as error:
            log("error", cmd=order.get("cmd"), error=str(error))
            going_on = True
        print(json.dumps({"ack": order.get("cmd")}), flush=True)
        if not going_on:
            break


if __name__ == "__main__":
    main()
