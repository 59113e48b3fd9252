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
   "length": L (header length, default the payload's), "via": "tcp" | "udp"}
  {"cmd": "close"}           close every command connection
  {"cmd": "talk_stats"}      log "talk_stats" per talk connection: bodies, bytes, CRC-32
  {"cmd": "talk_send", "payload": "hex", "count": N, "command": C, "magic": M, "conn": K}
                             send N packets (default one 0x8014) on every talk connection, or
                             on talk connection K only (numbered from 1 in order of arrival)
Talk: a connection whose first packet is 0x8008 is a talk connection; it is answered by the
"talk_*" settings below, every 0x8014 body it brings is logged ("talk_data", with its connection
number), and with "talk_audio" "echo" each body is sent back as 0x8014.
  {"cmd": "quit"}            (end of stdin quits as well)
Every event goes to the log as one JSON line with "t" (monotonic ms) and "event".
"""
import argparse
import json
import socket
import struct
import sys
import threading
import time
import zlib

MAGIC = b"QVEX"
HEADER = struct.Struct("<4sIIII")  # magic, command, status, length, value
CMD_LOGIN, CMD_LOGOUT, CMD_HEARTBEAT = 0x8001, 0x8002, 0x800F

DEFAULTS = {
    "user": "admin",
    "password": "secret",
    "serial": "SN0001",
    "name": "devsim",
    "login_status": 0,      # non-zero: refuse every login with this status
    "login_id": 0x1234,
    "channels": 4,          # channel count written in the device block
    "format_channels": None,  # formats sent for this many channels (default: channels)
    "trim": 0,              # bytes cut from the end of the login reply payload
    "login_mode": "answer",  # "answer", "hang" (never answer), "close" (close at once)
    "answer_heartbeat": True,
    "device_type": 3,
    "alarm_inputs": 4,
    "alarm_outputs": 2,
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
}
CMD_TALK, CMD_TALK_DATA = 0x8008, 0x8014

lock = threading.Lock()
state = dict(DEFAULTS)
clients = []            # connected TCP command sockets
talks = []              # talk connections
talk_count = 0
talk_stats = {}         # talk connection -> (bodies, bytes, CRC-32 of them all) when counted
udp_peer = None         # last datagram sender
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
    struct.pack_into("<7I", b, 84, 0x0102, 0x0304, 20240315, 96, 100, 104, s["channels"])
    struct.pack_into("<5B", b, 120, s["device_type"], s["alarm_inputs"], s["alarm_outputs"], 1, 2)
    struct.pack_into("<I", b, 128, 128)
    return bytes(b)


def network_block(s):
    b = bytearray(100)
    b[4:20] = text(s["ip"], 16)
    b[20:36] = text("255.255.255.0", 16)
    b[68:84] = text(s["multicast"], 16)
    struct.pack_into("<HHH", b, 84, s["data_port"], s["data_port"] + 1, 80)
    return bytes(b)


def av_format(channel, stream):
    # fourcc, width, height, video kbit/s, frame rate, audio tag, audio channels, unused,
    # sample rate, audio kbit/s, reserved
    return struct.pack("<4s5IHH3I", b"HISI", 352 + channel, 288 + stream, 512, 25, 100, 1, 0,
                       8000, 16, 0)


def login_reply_payload(s):
    n = s["format_channels"] if s["format_channels"] is not None else s["channels"]
    formats = b"".join(av_format(c, st) for c in range(n) for st in (0, 1))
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
    if status:
        return packet(CMD_LOGIN, status=status)
    return packet(CMD_LOGIN, login_reply_payload(s), value=s["login_id"])


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def handle_command(command, status, value, body, reply):
    if command == CMD_HEARTBEAT:
        log("heartbeat", value=value)
        with lock:
            answer = state["answer_heartbeat"]
        if answer:
            reply(packet(CMD_HEARTBEAT, value=value))
    elif command == CMD_LOGOUT:
        log("logout")
    else:
        log("command", command=command, length=len(body), value=value)


def serve_tcp(conn):
    try:
        head = read_exact(conn, HEADER.size)
        if head is None:
            return
        magic, command, status, length, value = HEADER.unpack(head)
        body = read_exact(conn, length) if length <= 4096 else None
        if magic == MAGIC and command == CMD_TALK and body is not None:
            serve_talk(conn, value)
            return
        if magic != MAGIC or command != CMD_LOGIN or body is None:
            log("bad_login", magic=magic.hex(), command=command)
            return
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
            handle_command(command, status, value, body, lambda data: conn.sendall(data))
            if command == CMD_LOGOUT:
                return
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
            for conn in targets:
                try:
                    conn.sendall(data)
                except OSError:
                    pass
        log("sent", command=order["command"], size=len(data))
    elif cmd == "close":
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
    elif cmd == "quit":
        return False
    return True


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()
    log_file = open(args.log, "a", encoding="utf-8")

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
