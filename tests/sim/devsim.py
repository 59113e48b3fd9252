#!/usr/bin/env python3
"""A device of the device family on loopback: login, heartbeat answers and device messages on
a TCP command connection, and the same by datagram on a UDP socket of the same port number.

Written from the protocol's tables (packet header, login request and reply, device and network
blocks, stream formats), not from the client's headers.

Start:  devsim.py --log PATH [--host 127.0.0.1]
First line on stdout: {"port": N}  (TCP and UDP both listen on N)
Steer with one JSON object per line on stdin; each is answered on stdout by {"ack": cmd} once
it has been applied:
  {"cmd": "set", ...}        behaviour, see DEFAULTS below
  {"cmd": "send", "command": C, "status": S, "value": V, "payload": "hex", "magic": "QVEX",
   "length": L (header length, default the payload's), "via": "tcp" | "udp",
   "count": N (the packet N times over), "cut": K (only the first K bytes, then silence),
   "byte_ms": M (one byte every M ms, on a thread of its own)}
  {"cmd": "stream", ...}     stream links, see devsim_stream.STREAM_DEFAULTS
  {"cmd": "stream_stats"}    log "stream_stats" {channels, via, sent, late, behind}: one entry
                             a link on a fixed schedule ("pace_clock") sending now: frames sent,
                             frames begun more than one interval after their slot, frames whose
                             slot has come and that are not sent yet
  {"cmd": "files", ...}      record search, disks and file connections, see
                             devsim_files.FILES_DEFAULTS
  {"cmd": "close"}           close every command connection
  {"cmd": "params", ...}     the typed parameter store, see vexaparams.py
  {"cmd": "talk_stats"}      log "talk_stats" per talk connection: bodies, bytes, CRC-32
  {"cmd": "talk_send", "payload": "hex", "count": N, "command": C, "magic": M, "conn": K}
                             send N packets (default one 0x8014) on every talk connection, or
                             on talk connection K only (numbered from 1 in order of arrival)
Talk: a connection whose first packet is 0x8008 is a talk connection; it is answered by the
"talk_*" settings below, every 0x8014 body it brings is logged ("talk_data", with its connection
number), and with "talk_audio" "echo" each body is sent back as 0x8014.
  {"cmd": "dial", "port": P, "host": H, "value": V, "bind": ADDRESS}
                             dial in to a listening service: 0x800A (header value V) with the
                             device and network blocks, then serve the login that comes on
                             that connection like any other
Dial-in: on its dialled command connection the device answers 0x800B, 0x800D and 0x8017 by
connecting back to the service ("backcon_*" settings): 0x800B's connection then carries the
stream, 0x800D's serves talk, 0x8017's serves the file. Each request is logged ("backcon_request").
  {"cmd": "quit"}            (end of stdin quits as well)
Every event goes to the log as one JSON line with "t" (monotonic ms) and "event".

Parameters (0x8501): a store of blocks by set type; a get of type T answers what was set as
T - 1 (seeded with the device block 0x1007A, the network block 0x10066 and the video
standard 0x10002). Every set is logged ("param_set", with the data's hex up to 4096 bytes and
its sha1). Steered by "param_delay_ms" {type: ms}, "param_result" {type: word}, "param_silent"
[types].
Upgrade (0x8010): each block is logged ("upgrade_block") and echoed with the status
"upgrade_answers"[n] for the n-th block (default 0), "upgrade_echo" "name" or "index" spoils
the echo, "upgrade_silent" answers nothing; after a sub-file's last accepted block the
"upgrade_progress" records [percent, status] go out as 0x8016 ("upgrade_status_name" replaces
the name).
Search (--search IFACE): a responder on 224.99.99.99:54321 joined on IFACE, answering each
search request "search_replies" times (392 bytes, the interface's own MAC) and, with
"search_short", once with 391 bytes; a configuration request for its MAC is answered with
"config_result" from its MAC, or with "config_from" "other" from another MAC only, every 20 ms
for "config_flood_ms".
"""
import argparse
import hashlib
import json
import os
import socket
import struct
import sys
import threading
import time
import zlib

import devsim_files
import devsim_stream
import vexaparams

MAGIC = b"QVEX"
HEADER = struct.Struct("<4sIIII")  # magic, command, status, length, value
CMD_LOGIN, CMD_LOGOUT, CMD_HEARTBEAT = 0x8001, 0x8002, 0x800F
CMD_UPGRADE_BLOCK, CMD_UPGRADE_PROGRESS, CMD_PARAM = 0x8010, 0x8016, 0x8501
CMD_DEVICE_MESSAGE = 0x8011
PARAM_SNAPSHOT, MSG_SNAPSHOT = 0x100F5, 0x101F7
PARAM_OUTPUT, PARAM_OUTPUTS = 0x10051, 0x10052  # set one alarm output; the outputs' state
MESSAGE_HEAD = struct.Struct("<IIII")  # 0, message code, 0, value; the data follow
SUB = struct.Struct("<IIII")  # data length, type, channel or result, value
SEARCH_GROUP, SEARCH_PORT = "224.99.99.99", 54321

DEFAULTS = {
    "user": "admin",
    "password": "secret",
    "serial": "SN0001",
    "name": "devsim",
    "login_status": 0,      # non-zero: refuse every login with this status
    "login_id": 0x1234,     # the first login's id; each later login gets the next one
    "channels": 4,          # channel count written in the device block
    "format_channels": None,  # formats sent for this many channels (default: channels)
    "fourcc": "HISI",       # the video FourCC of every stream format the login announces
    "audio_tag": 100,       # and its audio format tag
    "trim": 0,              # bytes cut from the end of the login reply payload
    "login_mode": "answer",  # "answer", "hang" (never answer), "close" (close at once)
    "login_magic": "QVEX",  # the login reply's magic
    "answer_heartbeat": True,
    "device_type": 3,
    "device_word": 96,      # the device block's word at 96 (the overlay page's colour choice)
    "alarm_inputs": 4,
    "alarm_outputs": 2,
    "rs232": 1,             # serial port counts of the device block (bytes 123, 124); the
    "rs485": 2,             # RS-485 count is the PTZ flag the client reads
    "output_mask": 0,       # the alarm outputs' state (0x10052); a set of 0x10051 changes its bit
    "ip": "198.18.0.20",
    "multicast": "234.5.6.7",
    "data_port": 6100,
    # talk (0x8008): the reply and what the device does afterwards
    "talk_mode": "answer",  # "answer", "silent" (read, never answer), "close"
    "talk_status": 0,
    "talk_magic": "QVEX",
    "talk_command": 0x8008,
    "talk_body": 32,        # reply body bytes: the 32-byte format, zero-padded or cut
    # receive tag, channels, bits, rate (audio from the device), then the same for sending
    "talk_format": [1, 1, 16, 8000, 1, 1, 16, 8000],
    "talk_audio": None,     # None or "echo"
    "talk_read": True,      # False: stop reading after the reply (a peer that stalls)
    "talk_log": "data",     # "data": each body in hex; "count": only counted (see talk_stats)
    "video_standard": 0,
    "param_delay_ms": {},
    "param_result": {},
    "param_silent": [],
    "upgrade_answers": [],
    "upgrade_echo": None,
    "upgrade_silent": False,
    "upgrade_progress": [[50, 0x1001], [100, 0x1002]],
    "upgrade_status_name": None,
    "search_replies": 2,
    "search_short": False,
    "config_result": 0,
    "config_from": "self",
    "config_flood_ms": 0,
    "web_port": 80,
    # back-connections of a device that dialled in
    "backcon_mode": "answer",   # "answer", "none" (never connect back)
    "backcon_stream": None,     # stream number the 0x800B back-connection names (None: asked)
    "backcon_delay_ms": 0,      # before connecting back
    "backcon_talk_delay_ms": 0,
    "backcon_bind": None,       # local address of back-connections
    # device snapshots: a set of 0x100F5 for a channel is answered, then this JPEG file goes out
    # as message 0x101F7 (value the channel; a 28-byte head, then the picture)
    "snapshot_jpeg": None,
}
CMD_TALK, CMD_TALK_DATA = 0x8008, 0x8014
CMD_REGISTER, CMD_BACK_STREAM, CMD_BACK_TALK, CMD_BACK_FILE = 0x800A, 0x800B, 0x800D, 0x8017
dial_target = None      # (host, port) of the listening service dialled

lock = threading.Lock()
state = dict(DEFAULTS)
clients = []            # connected TCP command sockets
talks = []              # talk connections
talk_count = 0
login_count = 0         # logins answered
talk_stats = {}         # talk connection -> (bodies, bytes, CRC-32 of them all) when counted
udp_peer = None         # last datagram sender
streams = None          # the stream side (devsim_stream.StreamSide)
files = None            # the disk side (devsim_files.FileSide)
records = None          # the typed parameter store (vexaparams.ParamSide)
params = {}             # blocks by set type
upgrade_blocks = 0      # blocks seen
own_mac = b"\x02\0\0\0\0\x01"
log_file = None
start = time.monotonic()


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


def device_block(s):
    b = bytearray(256)
    b[0:32] = text(s["name"], 32)
    b[32:80] = text(s["serial"], 48)
    struct.pack_into("<7I", b, 84, 0x0102, 0x0304, 20240315, s["device_word"], 100, 104, s["channels"])
    struct.pack_into("<5B", b, 120, s["device_type"], s["alarm_inputs"], s["alarm_outputs"],
                     s["rs232"], s["rs485"])
    struct.pack_into("<I", b, 128, 128)
    return bytes(b)


def network_block(s):
    b = bytearray(100)
    b[4:20] = text(s["ip"], 16)
    b[20:36] = text("255.255.255.0", 16)
    b[68:84] = text(s["multicast"], 16)
    struct.pack_into("<HHH", b, 84, s["data_port"], s["data_port"] + 1, s["web_port"])
    b[90:96] = own_mac
    return bytes(b)


def av_format(s, channel, stream):
    # fourcc, width, height, video kbit/s, frame rate, audio tag, audio channels, unused,
    # sample rate, audio kbit/s, reserved
    return struct.pack("<4s5IHH3I", s["fourcc"].encode("latin-1"), 352 + channel, 288 + stream,
                       512, 25, s["audio_tag"], 1, 0, 8000, 16, 0)


def login_reply_payload(s):
    n = s["format_channels"] if s["format_channels"] is not None else s["channels"]
    formats = b"".join(av_format(s, c, st) for c in range(n) for st in (0, 1))
    payload = device_block(s) + network_block(s) + formats
    return payload[:len(payload) - s["trim"]] if s["trim"] else payload


def packet(command, payload=b"", status=0, value=0, magic=MAGIC, length=None):
    return HEADER.pack(magic, command, status, len(payload) if length is None else length,
                       value) + payload


def answer_login(request_value, body):
    """The reply packet for a login request body, or None when it is not one."""
    with lock:
        s = dict(state)
    user, password, server = field(body, 0, 32), field(body, 32, 32), field(body, 64, 32)
    log("login", user=user, server=server, by_serial=request_value, user_len=len(user),
        user_field=body[0:32].hex(), password_ok=(password == s["password"]))
    status = s["login_status"]
    if not status:
        if user != s["user"]:
            status = 0x9001
        elif password != s["password"]:
            status = 0x9002
        elif request_value == 1 and server != s["serial"]:
            status = 0x9005
    magic = s["login_magic"].encode("latin-1")
    if status:
        return packet(CMD_LOGIN, status=status, magic=magic)
    # Each login its own id, as a device gives: a stream's close names the login it ends.
    global login_count
    with lock:
        login_id = (s["login_id"] + login_count) & 0xFFFFFFFF
        login_count += 1
    return packet(CMD_LOGIN, login_reply_payload(s), value=login_id, magic=magic)


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def close_clients():
    with lock:
        targets = list(clients)
        clients.clear()
    for conn in targets:
        try:
            conn.shutdown(socket.SHUT_RDWR)
            conn.close()
        except OSError:
            pass
    log("closed", count=len(targets))


def own_blocks():
    with lock:
        s = dict(state)
    return {0x1007A: device_block(s), 0x10066: network_block(s),
            0x10002: struct.pack("<I", s["video_standard"])}


def seed_params():
    with lock:
        s = dict(state)
    params[0x1007A - 1] = device_block(s)
    params[0x10066 - 1] = network_block(s)
    params[0x10002 - 1] = struct.pack("<I", s["video_standard"])
    params[PARAM_OUTPUTS - 1] = struct.pack("<I", s["output_mask"])


def handle_param(value, body, reply):
    if len(body) < SUB.size:
        log("param_short", length=len(body))
        return
    length, ptype, channel, sub_value = SUB.unpack(body[:16])
    data = body[16:]
    with lock:
        if ptype == PARAM_OUTPUT and len(data) >= 4 and channel < 32:
            # Setting an output changes its bit of the state the device reports.
            bit = 1 << channel
            on = struct.unpack_from("<I", data)[0]
            state["output_mask"] = (state["output_mask"] | bit) if on else (state["output_mask"] & ~bit)
        s = dict(state)
        if ptype == PARAM_OUTPUT:
            params[PARAM_OUTPUTS - 1] = struct.pack("<I", s["output_mask"])
        elif length:
            params[ptype] = data
        elif ptype - 1 not in params:
            params.setdefault(ptype, b"")
        answer = params.get(ptype - 1, b"") if not length else b""
    own = files.answer(ptype, channel, data)
    if own is not None:
        answer = own if not length else b""
    typed = records.answer(ptype, channel, data, length)
    if typed is not None:
        answer, typed_result, typed_silent, typed_drop = typed
    if length:
        log("param_set", type=ptype, channel=channel, length=length, value=value,
            sub_value=sub_value, data=data.hex() if len(data) <= 4096 else None,
            sha1=hashlib.sha1(data).hexdigest())
    else:
        log("param_get", type=ptype, channel=channel, value=value, sub_value=sub_value,
            request=data.hex())
    if ptype in s["param_silent"] or (typed is not None and typed_silent):
        return
    result = s["param_result"].get(str(ptype), 0)
    if typed is not None and typed_result:
        result = typed_result
    delay = s["param_delay_ms"].get(str(ptype), 0)
    payload = SUB.pack(len(answer), ptype, result, 0) + answer

    def send():
        reply(packet(CMD_PARAM, payload))
        log("param_reply", type=ptype, length=len(answer), result=result)
        if typed is not None and typed_drop:
            close_clients()
        if ptype == PARAM_SNAPSHOT and s["snapshot_jpeg"]:
            with open(s["snapshot_jpeg"], "rb") as f:
                jpeg = f.read()
            head = struct.pack("<7I", channel, len(jpeg), 0, 0, 0, 0, 0)
            reply(packet(CMD_DEVICE_MESSAGE,
                         MESSAGE_HEAD.pack(0, MSG_SNAPSHOT, 0, channel) + head + jpeg))
            log("snapshot_sent", channel=channel, length=len(jpeg))
    if delay:
        threading.Timer(delay / 1000.0, send).start()
    else:
        send()


def handle_upgrade(status, value, body, reply):
    global upgrade_blocks
    if len(body) < 188:
        log("upgrade_short", length=len(body))
        return
    head = body[:188]
    name = field(head, 0, 32)
    file_length, offset, count, index, block_length, crc, last = struct.unpack_from("<7I", head, 160)
    with lock:
        n = upgrade_blocks
        upgrade_blocks += 1
        s = dict(state)
    log("upgrade_block", n=n, name=name, file_length=file_length, offset=offset, count=count,
        index=index, length=block_length, data=len(body) - 188, crc=crc, last=last)
    if s["upgrade_silent"]:
        return
    answers = s["upgrade_answers"]
    answer = answers[n] if n < len(answers) else 0
    echo = bytearray(head)
    if s["upgrade_echo"] == "name":
        echo[0:32] = text("not " + name, 32)
    elif s["upgrade_echo"] == "index":
        struct.pack_into("<I", echo, 172, index + 5)
    reply(packet(CMD_UPGRADE_BLOCK, bytes(echo), status=answer))
    if answer == 0 and index + 1 == count:
        report = s["upgrade_status_name"] or name
        for percent, word in s["upgrade_progress"]:
            record = text(report, 32) + struct.pack("<III", percent, word, 0)
            reply(packet(CMD_UPGRADE_PROGRESS, record))
            log("upgrade_status", name=report, percent=percent, status=word)


def handle_command(command, status, value, body, reply):
    if command == CMD_PARAM:
        handle_param(value, body, reply)
    elif command == CMD_UPGRADE_BLOCK:
        handle_upgrade(status, value, body, reply)
    elif command == CMD_HEARTBEAT:
        log("heartbeat", value=value)
        with lock:
            answer = state["answer_heartbeat"]
        if answer:
            reply(packet(CMD_HEARTBEAT, value=value))
    elif command == CMD_LOGOUT:
        log("logout")
    elif command in (CMD_BACK_STREAM, CMD_BACK_TALK, CMD_BACK_FILE):
        threading.Thread(target=connect_back, args=(command, body), daemon=True).start()
    elif streams.on_command(command, value, body, *multicast_block()):
        pass
    else:
        log("command", command=command, length=len(body), value=value)


def multicast_block():
    with lock:
        return state["multicast"], state["data_port"]
send_lock = threading.Lock()


def send_locked(conn, data):
    with send_lock:
        try:
            conn.sendall(data)
        except OSError:
            pass


def search_responder(iface):
    """The device's side of the search and the network configuration, on iface."""
    global own_mac
    link = os.popen("ip -o link show dev %s" % iface).read().split()
    own_mac = bytes.fromhex(link[link.index("link/ether") + 1].replace(":", ""))
    out = os.popen("ip -4 -o addr show dev %s" % iface).read().split()
    local = out[out.index("inet") + 1].split("/")[0]
    seed_params()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("", SEARCH_PORT))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    socket.inet_aton(SEARCH_GROUP) + socket.inet_aton(local))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(local))
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 8)
    sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    log("search_ready", mac=own_mac.hex(), address=local)
    target = (SEARCH_GROUP, SEARCH_PORT)
    while True:
        data, peer = sock.recvfrom(2048)
        if len(data) < 36:
            continue
        magic, command, status, length, value = HEADER.unpack(data[:20])
        _, ptype, _, _ = SUB.unpack(data[20:36])
        if magic != MAGIC or command != CMD_PARAM or value & 1:
            continue
        with lock:
            s = dict(state)
        if ptype == 0x1012D and len(data) == 36:
            log("search_request", size=len(data), peer=peer[0], ttl_value=None)
            reply = packet(CMD_PARAM, SUB.pack(356, 0x1012D, 0, 0) + device_block(s) +
                           network_block(s), value=1)
            for _ in range(s["search_replies"]):
                sock.sendto(reply, target)
            if s["search_short"]:
                short = bytearray(reply[:391])  # another device's, one byte short
                short[383] ^= 0xFF
                sock.sendto(bytes(short), target)
        elif ptype == 0x1012E and len(data) >= 264:
            mac = data[164 + 90:164 + 96]
            log("config_request", size=len(data), header_length=length, mac=mac.hex(),
                ip=field(data, 168, 16), web_port=struct.unpack_from("<H", data, 164 + 88)[0],
                text1=field(data, 36, 32))
            if mac != own_mac:
                continue

            def answer(from_mac, result):
                r = bytearray(168)
                r[0:36] = packet(CMD_PARAM, SUB.pack(132, 0x1012E, result, 0), value=1)
                r[158:164] = from_mac
                return bytes(r)
            if s["config_from"] == "other":
                # Another MAC whatever ours is (a fixed byte would be ours one time in 256).
                other = bytes([own_mac[0], own_mac[1] ^ 0xFF]) + own_mac[2:]
                end = time.monotonic() + s["config_flood_ms"] / 1000.0
                while True:
                    sock.sendto(answer(other, 7), target)
                    if time.monotonic() >= end:
                        break
                    time.sleep(0.02)
            else:
                sock.sendto(answer(own_mac, s["config_result"]), target)


def serve_tcp(conn):
    try:
        head = read_exact(conn, HEADER.size)
        if head is None:
            return
        magic, command, status, length, value = HEADER.unpack(head)
        body = read_exact(conn, length) if length <= 4096 else None
        if magic == MAGIC and command == CMD_TALK and body is not None:
            serve_talk(conn, value)
        if magic == MAGIC and command == devsim_stream.CMD_OPEN_STREAM and body is not None:
            streams.serve_tcp(conn, value, body)
            return
        if magic == MAGIC and command == devsim_files.CMD_FILE and body is not None:
            files.serve(conn, value, body, read_exact)
            return
        if magic != MAGIC or command != CMD_LOGIN or body is None:
            log("bad_login", magic=magic.hex(), command=command)
            return
        serve_session(conn, value, body)
    except OSError as error:
        log("tcp_error", error=str(error))
    finally:
        with lock:
            if conn in clients:
                clients.remove(conn)
        try:
            conn.close()
        except OSError:
            pass


def serve_session(conn, value, body):
    """A command connection whose first packet was a login (value, body)."""
    try:
        with lock:
            mode = state["login_mode"]
        if mode == "close":
            log("login_closed")
            return
        if mode == "hang":
            log("login_hang")
            while conn.recv(4096):
                pass
            return
        reply = answer_login(value, body)
        accepted = HEADER.unpack(reply[:20])[2] == 0
        if accepted:
            with lock:
                clients.append(conn)  # before the reply: a steer may follow the login at once
        conn.sendall(reply)
        if not accepted:
            return
        while True:
            head = read_exact(conn, HEADER.size)
            if head is None:
                log("client_closed")
                return
            magic, command, status, length, value = HEADER.unpack(head)
            if magic != MAGIC:
                log("bad_magic")
                return
            body = read_exact(conn, length)
            if body is None:
                log("client_closed")
                return
            handle_command(command, status, value, body, lambda data: send_locked(conn, data))
            if command == CMD_LOGOUT:
                return
    except OSError as error:
        log("tcp_error", error=str(error))
    finally:
        with lock:
            if conn in clients:
                clients.remove(conn)


def blocks():
    with lock:
        s = dict(state)
    return device_block(s) + network_block(s), s


def dial(order):
    """Dials in to a listening service and serves the login that comes back on it."""
    global dial_target
    host = order.get("host", "127.0.0.1")
    dial_target = (host, order["port"])
    conn = socket.create_connection(dial_target, timeout=5,
                                    source_address=(order["bind"], 0) if order.get("bind") else None)
    conn.settimeout(None)
    body, _ = blocks()
    conn.sendall(packet(CMD_REGISTER, body, value=order.get("value", 0)))
    log("dialled", port=order["port"], value=order.get("value", 0))

    def run():
        head = read_exact(conn, HEADER.size)
        if head is None:
            log("dial_closed")
            return
        magic, command, status, length, value = HEADER.unpack(head)
        request = read_exact(conn, length) if length <= 4096 else None
        if magic != MAGIC or command != CMD_LOGIN or request is None:
            log("dial_bad", command=command)
            return
        serve_session(conn, value, request)
        conn.close()
    threading.Thread(target=run, daemon=True).start()


def connect_back(command, body):
    """Answers a back-connection request of the client on the dialled connection."""
    blocks_body, s = blocks()
    fields = {}
    extra = b""
    if command == CMD_BACK_STREAM and len(body) >= 20:
        login_id, transport, stream, channel, client_channel = struct.unpack_from("<5I", body)
        fields = dict(transport=transport, stream=stream, channel=channel, login_id=login_id)
        if s["backcon_stream"] is not None:
            stream = s["backcon_stream"]
        extra = struct.pack("<5I", login_id, transport, stream, channel, client_channel)
    elif command == CMD_BACK_FILE and len(body) >= 88:
        kind, result, operation = struct.unpack_from("<III", body, 4)
        fields = dict(kind=kind, operation=operation, name=body[16:80].hex(), length=len(body))
        extra = body[:88]
    log("backcon_request", command=command, **fields)
    if s["backcon_mode"] != "answer" or dial_target is None:
        return
    delay = s["backcon_talk_delay_ms"] if command == CMD_BACK_TALK else s["backcon_delay_ms"]
    if delay:
        time.sleep(delay / 1000.0)
    bind = s["backcon_bind"]
    try:
        conn = socket.create_connection(dial_target, timeout=5,
                                        source_address=(bind, 0) if bind else None)
    except OSError as error:
        log("backcon_failed", error=str(error))
        return
    conn.settimeout(None)
    conn.sendall(packet(command, blocks_body + extra))
    log("backcon_connected", command=command)
    if command == CMD_BACK_STREAM:
        streams.serve_back(conn, fields["login_id"], fields["channel"], fields["stream"])
    elif command == CMD_BACK_TALK:
        head = read_exact(conn, HEADER.size)
        if head is None:
            log("backcon_closed", command=command)
            return
        magic, cmd, status, length, value = HEADER.unpack(head)
        if magic == MAGIC and cmd == CMD_TALK and read_exact(conn, length) is not None:
            serve_talk(conn, value)
    else:
        # 0x8017's connection serves the file as a file connection does, from its first 0x8015.
        head = read_exact(conn, HEADER.size)
        if head is not None:
            magic, cmd, status, length, value = HEADER.unpack(head)
            body = read_exact(conn, length) if magic == MAGIC and length <= 4096 else None
            if cmd == devsim_files.CMD_FILE and body is not None:
                files.serve(conn, value, body, read_exact)
        log("backcon_closed", command=command)


def talk_reply(s):
    fmt = struct.pack("<8I", *s["talk_format"])
    n = s["talk_body"]
    body = (fmt + b"\0" * max(0, n - len(fmt)))[:n]
    return packet(s["talk_command"], body, status=s["talk_status"],
                  magic=s["talk_magic"].encode("latin-1"))


def serve_talk(conn, value):
    global talk_count
    with lock:
        talk_count += 1
        number = talk_count
        s = dict(state)
    log("talk_request", conn=number, value=value)
    if s["talk_mode"] == "close":
        return
    if not s["talk_read"]:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # fills soon
    if s["talk_mode"] == "answer":
        with lock:
            talks.append((number, conn))
        conn.sendall(talk_reply(s))
    if not s["talk_read"]:
        log("talk_stalled", conn=number)
        threading.Event().wait()  # holds the connection open, reading nothing
    try:
        while True:
            head = read_exact(conn, HEADER.size)
            if head is None:
                break
            magic, command, status, length, value = HEADER.unpack(head)
            body = read_exact(conn, length)
            if magic != MAGIC or body is None:
                log("talk_bad", conn=number, magic=magic.hex())
                break
            if command != CMD_TALK_DATA:
                log("talk_command", conn=number, command=command, length=length)
                continue
            with lock:
                echo = state["talk_audio"] == "echo"
                digest = state["talk_log"] == "count"
            if digest:
                with lock:
                    count, total, crc = talk_stats.get(number, (0, 0, 0))
                    talk_stats[number] = (count + 1, total + length, zlib.crc32(body, crc))
            else:
                log("talk_data", conn=number, length=length, value=value, data=body.hex())
            if echo:
                conn.sendall(packet(CMD_TALK_DATA, body))
    finally:
        with lock:
            if (number, conn) in talks:
                talks.remove((number, conn))
        log("talk_closed", conn=number)


def serve_udp(sock):
    global udp_peer
    while True:
        try:
            data, peer = sock.recvfrom(65536)
        except OSError:
            return
        if len(data) < HEADER.size:
            log("udp_short", size=len(data))
            continue
        magic, command, status, length, value = HEADER.unpack(data[:20])
        body = data[20:]
        log("udp_packet", command=command, size=len(data))
        with lock:
            udp_peer = peer
        if command == CMD_LOGIN:
            with lock:
                mode = state["login_mode"]
            if mode == "answer":
                sock.sendto(answer_login(value, body), peer)
        elif command == devsim_stream.CMD_OPEN_STREAM:
            streams.on_udp_request(sock, peer, value, body)
        else:
            handle_command(command, status, value, body, lambda d, p=peer: sock.sendto(d, p))


def accept_loop(listener):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        log("connected")
        threading.Thread(target=serve_tcp, args=(conn,), daemon=True).start()


def steer(line, udp):
    order = json.loads(line)
    cmd = order.get("cmd")
    if cmd == "set":
        with lock:
            for key, value in order.items():
                if key != "cmd":
                    state[key] = value
            if "video_standard" in order:
                params[0x10002 - 1] = struct.pack("<I", state["video_standard"])
            if "output_mask" in order:
                params[PARAM_OUTPUTS - 1] = struct.pack("<I", state["output_mask"])
        log("set", keys=sorted(k for k in order if k != "cmd"))
    elif cmd == "send":
        payload = bytes.fromhex(order.get("payload", ""))
        data = packet(order["command"], payload, order.get("status", 0), order.get("value", 0),
                      order.get("magic", "QVEX").encode("latin-1"), order.get("length"))
        if order.get("via") == "udp":
            with lock:
                peer = udp_peer
            if peer:
                udp.sendto(data, peer)
        else:
            with lock:
                targets = list(clients)
            data *= order.get("count", 1)
            cut, byte_ms = order.get("cut"), order.get("byte_ms")
            if cut is not None:
                data = data[:cut]

            def deliver(conn):
                # Whole: no heartbeat answer comes between its bytes.
                with send_lock:
                    try:
                        if byte_ms is None:
                            conn.sendall(data)
                            return
                        for i in range(len(data)):
                            conn.sendall(data[i:i + 1])
                            time.sleep(byte_ms / 1000.0)
                    except OSError:
                        pass
            for conn in targets:
                if byte_ms is None:
                    deliver(conn)
                else:
                    threading.Thread(target=deliver, args=(conn,), daemon=True).start()
        log("sent", command=order["command"], size=len(data))
    elif cmd == "files":
        files.set(order)
        log("files_set", keys=sorted(k for k in order if k != "cmd"))
    elif cmd == "stream":
        streams.set(order)
        log("stream_set", keys=sorted(k for k in order if k != "cmd"))
    elif cmd == "stream_stats":
        links = streams.stats()
        log("stream_stats", channels=[k[0] for k in links], via=[k[1] for k in links],
            sent=[k[2] for k in links], late=[k[3] for k in links],
            behind=[k[4] for k in links])
    elif cmd == "close":
        close_clients()
    elif cmd == "params":
        records.set(order)
        log("params_set", keys=sorted(k for k in order if k != "cmd"))
    elif cmd == "talk_stats":
        with lock:
            stats = dict(talk_stats)
        for number, (count, total, crc) in sorted(stats.items()):
            log("talk_stats", conn=number, bodies=count, bytes=total, crc=crc)
    elif cmd == "talk_send":
        payload = bytes.fromhex(order.get("payload", ""))
        data = packet(order.get("command", CMD_TALK_DATA), payload,
                      magic=order.get("magic", "QVEX").encode("latin-1"),
                      length=order.get("length"))
        with lock:
            targets = [t for t in talks if order.get("conn") in (None, t[0])]
        for _, conn in targets:
            for _ in range(order.get("count", 1)):
                try:
                    conn.sendall(data)
                except OSError:
                    break
        log("talk_sent", size=len(data), count=order.get("count", 1), talks=len(targets))
    elif cmd == "dial":
        dial(order)
    elif cmd == "quit":
        return False
    return True


def main():
    global log_file, streams, files, records
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--search", help="answer searches on this interface")
    args = parser.parse_args()
    log_file = open(args.log, "a", encoding="utf-8")
    streams = devsim_stream.StreamSide(log, args.host)
    files = devsim_files.FileSide(log)
    records = vexaparams.ParamSide(log, own_blocks)
    seed_params()
    if args.search:
        threading.Thread(target=search_responder, args=(args.search,), daemon=True).start()

    # One port number for both sockets.
    for _ in range(50):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind((args.host, 0))
        port = listener.getsockname()[1]
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            udp.bind((args.host, port))
            break
        except OSError:
            listener.close()
            udp.close()
    listener.listen(16)
    threading.Thread(target=accept_loop, args=(listener,), daemon=True).start()
    threading.Thread(target=serve_udp, args=(udp,), daemon=True).start()
    print(json.dumps({"port": port}), flush=True)
    log("started", port=port)

    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        going_on = steer(line, udp)
        print(json.dumps({"ack": json.loads(line).get("cmd")}), flush=True)  # applied
        if not going_on:
            break
    log("quit")


if __name__ == "__main__":
    main()
