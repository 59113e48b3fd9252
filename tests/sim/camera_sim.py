#!/usr/bin/env python3
"""A camera of the HTTP camera family on one TCP port, for the camera library's tests.

Typed from the camera protocol's tables, not from the library's headers: the CGI pages and their
name=value replies, the parameter blocks (so a test can ask what bytes a block must hold), and
the "LU_O" control connection (hello, verify, picture-size query, keep-alives, alarm notices).

Start:  camera_sim.py --log PATH

One port carries everything; the first 4 bytes of a connection tell "LU_O", "LU_V" and HTTP
apart. The first line on stdout is {"port": N}. Events go to the log as JSON lines
({"event": ...}) as they happen. Commands are JSON lines on stdin, each answered on stdout by
{"ack": cmd} once done; the end of stdin ends the simulator:
  {"cmd": "http", ...options}       status (200, 401, 500), split, upper, no_semicolon, pad_kib,
                                    no_length, silence, chunked (a chunk size: the body in
                                    chunks of it), omit (names the replies leave out): how the
                                    next HTTP replies look
  {"cmd": "store", "values": {...}} names and values the pages answer with
  {"cmd": "fill", "code": 4103, "seed": 1}   fills a block's names with distinct values
  {"cmd": "pack", "code": 4103}     logs the block's bytes (hex) as the store says they must be;
                                    "served_only": true leaves out what the pages never serve
  {"cmd": "ctl", ...options}        hello_result, hello_short, verify_result, img_size, silent,
                                    user, password, request_result, reply_short (replies to
                                    the video, audio and talk requests)
  {"cmd": "ctl_send", "op": n, "payload": "hex"}   a packet to the newest control connection;
                                    "dribble_ms": t sends it a byte every t ms, in the background
  {"cmd": "ctl_close"}              closes the control connections

The "LU_V" media connection: op 0 logs in with the id a video (op 4) or talk (op 11) request
was answered with ("media_login" tells which); op 3 talk records are checked (both header
lengths n + 17, the sequence one up from the last) and logged with their data; every receive's
size is logged ("media_recv"), so a test sees how the client batched its sends; op 255 is
logged. Commands to the newest media connection:
  {"cmd": "media_video", "files": [paths], "ts": t, "value": v}   one op 1 per JPEG file, the
                                    time in 10 ms units going up by 4 a frame; "repeat": true
                                    sends them over and over, one each "interval_ms" (40), until
                                    "media_stop" or the connection closes, then logs
                                    "media_repeat_end" with the count sent
  {"cmd": "media_stop"}             ends the repeats
  {"cmd": "media_audio", "hex": "...", "ts": t, "sequence": s}    one op 2 ("hexes": a list,
                                    one op 2 each, 5 time units apart)
  {"cmd": "media_raw", "op": n, "payload": "hex", "length": L}     any packet; "length" claims
                                    another payload length in the header than is sent;
                                    "dribble_ms" as for ctl_send
  {"cmd": "media_flood"}            the hostile camera: stops reading the newest media
                                    connection and sends op 255 keep-alives until it closes;
                                    logs "media_flood_stalled" once a send has found no room
                                    for 300 ms (the client stopped reading), "media_flood_end"
                                    with the count sent when the connection is gone
  {"cmd": "media_close"}            closes the media connections

Uploads (upgrade_firmware.cgi, upgrade_htmls.cgi, restore_params.cgi) are POSTs with a
multipart body; the camera reads the whole body, checks the Basic credential, parses the body
with the email parser and logs {"event": "upload"} with the parts, then answers with the
"http" status. backup_params.cgi answers "backup_bytes" bytes (i * 7 mod 251) when set.

With --search the camera also answers UDP broadcasts on port 10000 ("LU_I"): op 0 (27 bytes)
is logged as "search_request" and answered with one op 1 per camera of
  {"cmd": "cameras", "list": [{"id", "name", "ip", "from", "length", "mode"}], "repeat": n}
(each reply sent n times, "length" cuts it, from the address "from", by default its "ip", as a
camera answers from its own address; inside the test namespace any address will do); op 2 (84 bytes) is checked, logged as "config"
and answered with
  {"cmd": "config", "result": n, "silent": bool, "foreign": n}
(op 3 with the result, or nothing; "foreign" datagrams of another kind every 20 ms meanwhile;
"foreign" -1: until the next "config" order, then "foreign_done" with the number "sent").
"""
import argparse
import base64
import json
import select
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

from multipart import multipart_summary

out_lock = threading.Lock()
log_file = None


def emit(obj):
    """An event, to the log."""
    with out_lock:
        log_file.write(json.dumps(obj) + "\n")
        log_file.flush()


def answer(obj):
    with out_lock:
        sys.stdout.write(json.dumps(obj) + "\n")
        sys.stdout.flush()


# Parameter blocks: (name served by the pages, kind, offset, width). Kind "i" a 32-bit signed
# integer, "t" a text cut to width - 1, "a" a text the camera holds in UTF-8 and the block in
# code page 936. Names starting with "-" are sent by a SET but never served.
def block(*fields):
    return list(fields)


def repeat(rows, count, stride, first):
    out = []
    for k in range(count):
        for name, kind, off, width in rows:
            out.append((name % (first + k), kind, k * stride + off, width))
    return out


STATUS = block(("id", "t", 0, 32), ("sys_ver", "t", 32, 16), ("app_ver", "t", 48, 16),
               ("alias", "a", 64, 32), ("now", "i", 96, 4), ("tz", "i", 100, 4),
               ("alarm_status", "i", 104, 4), ("ddns_status", "i", 108, 4),
               ("ddns_host", "t", 112, 256), ("oray_type", "i", 368, 4),
               ("upnp_status", "i", 372, 4))
DATETIME = block(("now", "i", 0, 4), ("tz", "i", 4, 4), ("ntp_enable", "i", 8, 4),
                 ("ntp_svr", "t", 12, 64))
USERS = repeat([("user%d_name", "t", 0, 32), ("user%d_pwd", "t", 32, 32),
                ("user%d_pri", "i", 64, 4)], 8, 68, 1)
DEVICES = repeat([("dev%d_alias", "t", 0, 32), ("dev%d_host", "t", 32, 64),
                  ("dev%d_port", "i", 96, 4), ("dev%d_user", "t", 100, 128),
                  ("dev%d_pwd", "t", 228, 128)], 8, 356, 2)
NETWORK = block(("ip", "t", 0, 16), ("mask", "t", 16, 16), ("gateway", "t", 32, 16),
                ("dns", "t", 48, 16), ("port", "i", 64, 4))
WIFI = block(("wifi_enable", "i", 0, 4), ("wifi_ssid", "t", 4, 40), ("wifi_channel", "i", 44, 4),
             ("wifi_mode", "i", 48, 4), ("wifi_encrypt", "i", 52, 4),
             ("wifi_authtype", "i", 56, 4), ("wifi_keyformat", "i", 60, 4),
             ("wifi_defkey", "i", 64, 4), ("wifi_key1", "t", 68, 32), ("wifi_key2", "t", 100, 32),
             ("wifi_key3", "t", 132, 32), ("wifi_key4", "t", 164, 32),
             ("wifi_key1_bits", "i", 196, 4), ("wifi_key2_bits", "i", 200, 4),
             ("wifi_key3_bits", "i", 204, 4), ("wifi_key4_bits", "i", 208, 4),
             ("wifi_wpa_psk", "t", 212, 64))
PPPOE = block(("pppoe_enable", "i", 0, 4), ("pppoe_user", "t", 4, 64), ("pppoe_pwd", "t", 68, 64),
              ("-pppoe_mail_ip", "i", 132, 4))
UPNP = block(("upnp_enable", "i", 0, 4))
DDNS = block(("ddns_service", "i", 0, 4), ("ddns_user", "t", 4, 64), ("ddns_pwd", "t", 68, 64),
             ("ddns_host", "t", 132, 64), ("ddns_proxy_svr", "t", 196, 64),
             ("ddns_proxy_port", "i", 260, 4), ("-ddns_restart_dyndns", "i", 264, 4))
MAIL = block(("mail_svr", "t", 0, 64), ("mail_port", "i", 64, 4), ("mail_user", "t", 68, 64),
             ("mail_pwd", "t", 132, 64), ("mail_sender", "t", 196, 64),
             ("mail_receiver1", "t", 260, 64), ("mail_receiver2", "t", 324, 64),
             ("mail_receiver3", "t", 388, 64), ("mail_receiver4", "t", 452, 64),
             ("mail_inet_ip", "i", 516, 4))
FTP = block(("ftp_svr", "t", 0, 64), ("ftp_port", "i", 64, 4), ("ftp_user", "t", 68, 64),
            ("ftp_pwd", "t", 132, 64), ("ftp_dir", "t", 196, 64), ("ftp_mode", "i", 260, 4),
            ("ftp_upload_interval", "i", 264, 4))
DAYS = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"]
ALARM = block(("alarm_motion_armed", "i", 0, 4), ("alarm_motion_sensitivity", "i", 4, 4),
              ("alarm_input_armed", "i", 8, 4), ("alarm_ioin_level", "i", 12, 4),
              ("alarm_iolinkage", "i", 16, 4), ("alarm_ioout_level", "i", 20, 4),
              ("alarm_mail", "i", 24, 4), ("alarm_upload_interval", "i", 28, 4),
              ("alarm_schedule_enable", "i", 32, 4)) + [
    ("alarm_schedule_%s_%d" % (DAYS[d], i), "i", 36 + (3 * d + i) * 4, 4)
    for d in range(7) for i in range(3)]
MISC = block(("ptz_center_onstart", "i", 0, 4), ("ptz_patrol_rate", "i", 4, 4),
             ("ptz_patrol_up_rate", "i", 8, 4), ("ptz_patrol_down_rate", "i", 12, 4),
             ("ptz_patrol_left_rate", "i", 16, 4), ("ptz_patrol_right_rate", "i", 20, 4))
DECODER = block(("decoder_baud", "i", 0, 4))
# The video settings page reads 24 bytes: +16 is never written.
IMAGE = block(("resolution", "i", 0, 4), ("brightness", "i", 4, 4), ("contrast", "i", 8, 4),
              ("mode", "i", 12, 4), ("flip", "i", 20, 4))


def shifted(fields, base):
    return [(n, k, off + base, w) for n, k, off, w in fields]


ALL = (shifted(DATETIME, 0) + shifted(USERS, 76) + shifted(DEVICES, 620) + shifted(NETWORK, 3468)
       + shifted(WIFI, 3536) + shifted(PPPOE, 3812) + shifted(UPNP, 3948) + shifted(DDNS, 3952)
       + shifted(MAIL, 4220) + shifted(FTP, 4740) + shifted(ALARM, 5008) + shifted(DECODER, 5128))

BLOCKS = {  # code: (size, fields)
    0x1001: (376, STATUS), 0x1002: (5132, ALL), 0x1003: (32, block(("alias", "a", 0, 32))),
    0x1004: (76, DATETIME), 0x1005: (544, USERS), 0x1006: (2848, DEVICES),
    0x1007: (68, NETWORK), 0x1008: (276, WIFI), 0x1009: (136, PPPOE), 0x100A: (4, UPNP),
    0x100B: (268, DDNS), 0x100C: (520, MAIL), 0x100D: (268, FTP), 0x100E: (120, ALARM),
    0x100F: (24, MISC), 0x1010: (4, DECODER), 0x1015: (24, IMAGE),
}

GET_PAGES = {
    "get_status.cgi": STATUS,
    "get_params.cgi": [f for f in ALL if not f[0].startswith("-")],
    "get_misc.cgi": MISC,
    "get_camera_params.cgi": IMAGE,
}

# SET pages: the query's names in the order of the page's template, and the store name each
# one sets.
def user_names():
    out = []
    for n in range(1, 9):
        out += [("user%d" % n, "user%d_name" % n), ("pwd%d" % n, "user%d_pwd" % n),
                ("pri%d" % n, "user%d_pri" % n)]
    return out


def device_names():
    out = []
    for n in range(2, 10):
        out += [("dev%d_%s" % (n, f), "dev%d_%s" % (n, f))
                for f in ("alias", "host", "port", "user", "pwd")]
    return out


def prefixed(prefix, names):
    return [(n, prefix + n) for n in names]


SET_PAGES = {
    "set_alias.cgi": [("alias", "alias")],
    "set_datetime.cgi": [("ntp_svr", "ntp_svr"), ("tz", "tz"), ("ntp_enable", "ntp_enable"),
                         ("now", "now")],
    "set_users.cgi": user_names(),
    "set_devices.cgi": device_names(),
    "set_network.cgi": [(n, n) for n in ("ip", "mask", "gateway", "dns", "port")],
    "set_wifi.cgi": prefixed("wifi_", ["enable", "ssid", "encrypt", "defkey", "key1", "key2",
                                       "key3", "key4", "authtype", "keyformat", "key1_bits",
                                       "key2_bits", "key3_bits", "key4_bits", "channel", "mode",
                                       "wpa_psk"]),
    "set_pppoe.cgi": [("enable", "pppoe_enable"), ("user", "pppoe_user"), ("pwd", "pppoe_pwd"),
                      ("mail_ip", "-pppoe_mail_ip")],
    "set_upnp.cgi": [("enable", "upnp_enable")],
    "set_ddns.cgi": prefixed("ddns_", ["service", "user", "pwd", "host", "proxy_svr",
                                       "proxy_port"]) + [("restart_dyndns",
                                                          "-ddns_restart_dyndns")],
    "set_mail.cgi": prefixed("mail_", ["svr", "port", "user", "pwd"]) + [
        ("mail_inet_ip", "mail_inet_ip")] + prefixed("mail_", ["sender", "receiver1",
                                                               "receiver2", "receiver3",
                                                               "receiver4"]),
    "set_ftp.cgi": prefixed("ftp_", ["svr", "port", "user", "pwd", "mode", "dir",
                                     "upload_interval"]),
    "set_alarm.cgi": prefixed("alarm_", ["motion_armed", "motion_sensitivity", "input_armed",
                                         "ioin_level", "ioout_level", "iolinkage", "mail",
                                         "upload_interval", "schedule_enable"]) + [
        ("schedule_%s_%d" % (d, i), "alarm_schedule_%s_%d" % (d, i)) for d in DAYS
        for i in range(3)],
    "set_misc.cgi": [(n, n) for n, _, _, _ in MISC],
    "set_decoder.cgi": [("baud", "decoder_baud")],
    "camera_control.cgi": [("param", "-control_param"), ("value", "-control_value")],
    "decoder_control.cgi": [("command", "-ptz_command")],
}
COMMAND_PAGES = {"", "restore_factory.cgi", "reboot.cgi", "wifi_scan.cgi"}
UPLOAD_PAGES = {"upgrade_firmware.cgi", "upgrade_htmls.cgi", "restore_params.cgi"}




class Camera:
    def __init__(self):
        self.lock = threading.Lock()
        self.store = {}
        self.http = {"status": 200}
        self.ctl = {"hello_result": 0, "hello_short": False, "verify_result": None,
                    "img_size": 0x20, "silent": False, "request_result": 0,
                    "reply_short": False, "user": "admin", "password": "secret",
                    "camera_id": "CAM0123456789", "camera_value": 0x01020304}
        self.ctl_conns = []
        self.search_cams = []
        self.search_repeat = 1
        self.config = {"result": 0}
        self.media_conns = []
        self.fill(0x1002, 0)
        self.fill(0x1001, 0)
        self.fill(0x100F, 0)
        self.fill(0x1015, 0)

    def fill(self, code, seed):
        for i, (name, kind, off, width) in enumerate(BLOCKS[code][1]):
            if kind == "i":
                self.store[name] = (seed * 1000 + i * 37 + 3) * (-1 if i % 3 == 0 else 1)
            elif kind == "a":
                self.store[name] = "\u4e2d\u6587%d" % seed
            else:
                self.store[name] = ("s%d_%d" % (seed, i) + "xyz" * 30)[:min(width - 1, 12 + i % 20)]

    def pack(self, code, served_only):
        size, fields = BLOCKS[code]
        data = bytearray(size)
        for name, kind, off, width in fields:
            if served_only and name.startswith("-"):
                continue
            value = self.store.get(name)
            if value is None:
                continue
            if kind == "i":
                struct.pack_into("<i", data, off, int(value))
            else:
                raw = value.encode("cp936" if kind == "a" else "utf-8", "replace")[:width - 1]
                data[off:off + len(raw)] = raw
        return bytes(data)


cam = Camera()


def packet(magic, op, payload=b""):
    n = len(payload)
    return magic + struct.pack("<H", op) + bytes(9) + struct.pack("<II", n, n) + payload


class HttpHandler(BaseHTTPRequestHandler):
    """Reads the request line and headers itself: the client sends no HTTP version."""

    def handle(self):
        line = self.rfile.readline(65537)
        raw = line
        headers = {}
        while True:
            h = self.rfile.readline(65537)
            raw += h
            if h in (b"\r\n", b"\n", b""):
                break
            name, _, value = h.decode("latin-1").partition(":")
            headers.setdefault(name.strip(), value.strip())
        text = line.decode("latin-1").rstrip("\r\n")
        words = text.split(" ")
        target = words[1] if len(words) > 1 else ""
        page, _, query = target.lstrip("/").partition("?")
        with cam.lock:
            opts = dict(cam.http)
            user, password = cam.ctl["user"], cam.ctl["password"]
        expected = base64.b64encode(("%s:%s" % (user, password)).encode("latin-1")).decode()
        auth_ok = headers.get("Authorization", "") == "Basic " + expected
        event = {"event": "http", "line": text, "page": page,
                 "request": raw.decode("latin-1"), "auth_ok": auth_ok}
        status = opts.get("status", 200)
        if not auth_ok:
            status = 401
        body = ""
        if page in UPLOAD_PAGES:
            self.upload(page, headers, event, auth_ok)
        elif page == "backup_params.cgi" and status == 200:
            n = opts.get("backup_bytes", 0)
            body = bytes(i * 7 % 251 for i in range(n)).decode("latin-1")
        elif status == 200:
            if page in SET_PAGES:
                pairs = [p.partition("=") for p in query.split("&")] if query else []
                names = [k for k, _, _ in pairs]
                template = [k for k, _ in SET_PAGES[page]]
                event["query_names"] = names
                event["template_ok"] = names == template
                # The query as a CGI reads it, one value a name.
                event["query"] = {k: v[-1] for k, v in urllib.parse.parse_qs(
                    query, keep_blank_values=True, encoding="utf-8",
                    errors="replace").items()}
                mapping = dict(SET_PAGES[page])
                with cam.lock:
                    for k, _, v in pairs:
                        value = urllib.parse.unquote(v, encoding="utf-8", errors="replace")
                        target_name = mapping.get(k)
                        if target_name is not None:
                            cam.store[target_name] = value
                    if page == "set_alias.cgi":
                        event["alias_bytes"] = urllib.parse.unquote_to_bytes(query[6:]).hex()
            elif page in GET_PAGES or page == "get_wifi_scan_result.cgi":
                body = self.page_body(page, opts)
            elif page not in COMMAND_PAGES:
                status = 404
        emit(event)
        if opts.get("silence"):
            # Hold the connection without a byte until the client gives up.
            try:
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass
            return
        reason = {200: "OK", 401: "Unauthorized", 404: "Not Found", 500: "Internal Server Error"}
        payload = body.encode("latin-1" if page == "backup_params.cgi" else "utf-8")
        head = "HTTP/1.1 %d %s\r\nServer: camera\r\nContent-Type: text/plain\r\n" % (
            status, reason.get(status, "Error"))
        if opts.get("chunked"):
            # Chunks of the given size, an extension on the first and a trailer field.
            size = int(opts["chunked"])
            head += "Transfer-Encoding: chunked\r\n"
            pieces = [payload[i:i + size] for i in range(0, len(payload), size)]
            body = b"".join(b"%x%s\r\n%s\r\n" % (len(p), b";piece=1" if i == 0 else b"", p)
                            for i, p in enumerate(pieces))
            payload = body + b"0\r\nX-Camera: done\r\n\r\n"
        elif not opts.get("no_length"):
            head += "Content-Length: %d\r\n" % len(payload)
        reply = head.encode() + b"\r\n" + payload
        try:
            if opts.get("split"):
                for i in range(0, len(reply), 7):
                    self.wfile.write(reply[i:i + 7])
                    self.wfile.flush()
                    time.sleep(0.002)
            else:
                self.wfile.write(reply)
            self.wfile.flush()
        except OSError:
            pass

    def upload(self, page, headers, event, auth_ok):
        """Reads the whole body by its Content-Length and logs what the email parser finds."""
        length = int(headers.get("Content-Length", "0") or 0)
        data = b""
        while len(data) < length:
            chunk = self.rfile.read(min(65536, length - len(data)))
            if not chunk:
                break
            data += chunk
        emit(dict(multipart_summary(headers.get("Content-Type", ""), data),
                  event="upload", page=page, auth_ok=auth_ok, length=length,
                  received=len(data)))

    def page_body(self, page, opts):
        with cam.lock:
            if page == "get_wifi_scan_result.cgi":
                items = list(cam.store.get("@wifi", []))
            else:
                omit = set(opts.get("omit", []))
                items = [(n, cam.store[n], k) for n, k, _, _ in GET_PAGES[page]
                         if n in cam.store and n not in omit]
        lines = []
        if opts.get("pad_kib"):
            lines.append("var pad='%s';" % ("p" * (opts["pad_kib"] * 1024)))
        end = "" if opts.get("no_semicolon") else ";"
        if page == "get_wifi_scan_result.cgi":
            lines.append("var ap_number=%d%s" % (len(items), end))
            for i, ap in enumerate(items):
                for key in ("bssid", "ssid"):
                    if key in ap:
                        lines.append("var ap_%s[%d]='%s'%s" % (key, i, ap[key], end))
                for key in ("mode", "security"):
                    if key in ap:
                        lines.append("var ap_%s[%d]=%d%s" % (key, i, ap[key], end))
        else:
            for name, value, kind in items:
                shown = name.upper() if opts.get("upper") else name
                if kind == "i":
                    lines.append("var %s=%d%s" % (shown, int(value), end))
                else:
                    lines.append("var %s='%s'%s" % (shown, value, end))
        return "\n".join(lines) + "\n"


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def read_packet(sock):
    head = recv_exact(sock, 23)
    (op,) = struct.unpack_from("<H", head, 4)
    (length,) = struct.unpack_from("<I", head, 15)
    return head[:4], op, recv_exact(sock, length) if length else b""


def dribble(session, data, gap_ms, kind):
    """Sends data a byte at a time, gap_ms apart, in the background; logs how far it came."""
    def run():
        sent = 0
        try:
            for i in range(len(data)):
                with session.send_lock:
                    session.sock.sendall(data[i:i + 1])
                sent += 1
                time.sleep(gap_ms / 1000.0)
        except OSError:
            pass
        emit({"event": kind + "_dribble_end", "sent": sent, "of": len(data)})
    threading.Thread(target=run, daemon=True).start()


class ControlSession:
    def __init__(self, sock):
        self.sock = sock
        self.send_lock = threading.Lock()

    def send(self, op, payload=b"", dribble_ms=None):
        if dribble_ms:
            dribble(self, packet(b"LU_O", op, payload), dribble_ms, "ctl")
            return
        with self.send_lock:
            self.sock.sendall(packet(b"LU_O", op, payload))

    def run(self):
        with cam.lock:
            cam.ctl_conns.append(self)
        try:
            while True:
                magic, op, payload = read_packet(self.sock)
                emit({"event": "ctl", "op": op, "payload": payload.hex(),
                      "magic": magic.decode("latin-1")})
                with cam.lock:
                    c = dict(cam.ctl)
                if c["silent"]:
                    continue
                if op == 0:
                    reply = struct.pack("<H", c["hello_result"]) + \
                        c["camera_id"].encode()[:13].ljust(13, b"\0") + bytes(8) + \
                        struct.pack("<I", c["camera_value"])
                    self.send(1, reply[:20] if c["hello_short"] else reply)
                elif op == 2:
                    user = payload[:13].split(b"\0")[0].decode("latin-1")
                    pwd = payload[13:26].split(b"\0")[0].decode("latin-1")
                    result = c["verify_result"]
                    if result is None:
                        result = 0 if (user, pwd) == (c["user"][:13], c["password"][:13]) else 1
                    self.send(3, struct.pack("<H", result) + bytes(4))
                elif op == 16:
                    self.send(17, bytes([c["img_size"]]) + bytes(7))
                elif op in (4, 8, 11):
                    # Start video, audio, talk: the result and a connection id.
                    reply = struct.pack("<HI", c["request_result"], 0x5000 + op)
                    self.send(op + 1, reply[:3] if c["reply_short"] else reply)
        except (ConnectionError, OSError):
            emit({"event": "ctl_closed"})
        finally:
            with cam.lock:
                if self in cam.ctl_conns:
                    cam.ctl_conns.remove(self)


MEDIA_IDS = {0x5004: "video", 0x500B: "talk"}  # the ids the requests are answered with


class MediaSession:
    count = 0

    def __init__(self, sock):
        self.sock = sock
        self.send_lock = threading.Lock()
        MediaSession.count += 1
        self.conn = MediaSession.count
        self.last_sequence = None
        self.reading = threading.Event()
        self.reading.set()
        self.streaming = threading.Event()

    def send(self, op, payload=b"", length=None, dribble_ms=None):
        n = len(payload) if length is None else length
        head = b"LU_V" + struct.pack("<H", op) + bytes(9) + struct.pack("<II", n, n)
        if dribble_ms:
            dribble(self, head + payload, dribble_ms, "media")
            return
        with self.send_lock:
            self.sock.sendall(head + payload)

    def send_video(self, ts, value, jpeg):
        self.send(1, struct.pack("<II", ts, value) + b"\0" + struct.pack("<I", len(jpeg)) + jpeg)

    def stream(self, pictures, msg):
        """The pictures over and over, one each interval_ms, until stopped or closed."""
        self.streaming.set()
        ts, sent = msg.get("ts", 0), 0
        gap = msg.get("interval_ms", 40) / 1000.0
        try:
            while self.streaming.is_set():
                self.send_video(ts, msg.get("value", 0), pictures[sent % len(pictures)])
                ts += 4
                sent += 1
                time.sleep(gap)
        except OSError:
            pass
        emit({"event": "media_repeat_end", "conn": self.conn, "sent": sent})

    def flood(self):
        """Keep-alives without end, never reading what comes back."""
        self.reading.clear()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        batch = (b"LU_V" + struct.pack("<H", 255) + bytes(9) + struct.pack("<II", 0, 0)) * 256
        total = 0
        stalled = False
        try:
            while True:
                _, writable, _ = select.select([], [self.sock], [], 0.3)
                if not writable:
                    if not stalled:
                        stalled = True
                        emit({"event": "media_flood_stalled", "conn": self.conn,
                              "sent": total // 23})
                    continue
                try:
                    with self.send_lock:
                        n = self.sock.send(batch[total % 23:], socket.MSG_DONTWAIT)
                except BlockingIOError:
                    n = 0
                total += n
        except OSError:
            pass
        emit({"event": "media_flood_end", "conn": self.conn, "sent": total // 23})
        self.reading.set()

    def packet(self, head, body):
        (op,) = struct.unpack_from("<H", head, 4)
        length, copy = struct.unpack_from("<II", head, 15)
        if op == 0:
            (cid,) = struct.unpack_from("<I", body, 0) if len(body) >= 4 else (None,)
            emit({"event": "media_login", "conn": self.conn, "id": cid,
                  "kind": MEDIA_IDS.get(cid, "unknown")})
        elif op == 3 and len(body) >= 17:
            t, seq, seconds, zero, n = struct.unpack_from("<IIIBI", body, 0)
            expected = 0 if self.last_sequence is None else self.last_sequence + 1
            in_order = seq == expected
            self.last_sequence = seq
            emit({"event": "talk", "conn": self.conn, "sequence": seq, "in_order": in_order,
                  "n": n, "lengths_ok": length == copy == n + 17 == len(body),
                  "zero": zero, "seconds": seconds, "time": t, "data": body[17:].hex()})
        elif op == 255:
            emit({"event": "media_keepalive", "conn": self.conn})
        else:
            emit({"event": "media_other", "conn": self.conn, "op": op, "length": length})

    def run(self):
        with cam.lock:
            cam.media_conns.append(self)
        pending = b""
        try:
            while True:
                self.reading.wait()
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                emit({"event": "media_recv", "conn": self.conn, "n": len(chunk)})
                pending += chunk
                while len(pending) >= 23:
                    (length,) = struct.unpack_from("<I", pending, 15)
                    if len(pending) < 23 + length:
                        break
                    self.packet(pending[:23], pending[23:23 + length])
                    pending = pending[23 + length:]
        except OSError:
            pass
        finally:
            emit({"event": "media_closed", "conn": self.conn})
            with cam.lock:
                if self in cam.media_conns:
                    cam.media_conns.remove(self)


def shut_down(conns):
    for c in conns:
        try:
            c.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def media_command(msg, conns):
    if not conns:
        emit({"event": "error", "error": "no media connection"})
        return
    m = conns[-1]
    cmd = msg["cmd"]
    try:
        if cmd == "media_video":
            pictures = []
            for path in msg["files"]:
                with open(path, "rb") as f:
                    pictures.append(f.read())
            if msg.get("repeat"):
                threading.Thread(target=m.stream, args=(pictures, msg), daemon=True).start()
                return
            ts = msg.get("ts", 0)
            for jpeg in pictures:
                m.send_video(ts, msg.get("value", 0), jpeg)
                ts += 4
        elif cmd == "media_stop":
            for c in conns:
                c.streaming.clear()
        elif cmd == "media_audio":
            ts = msg.get("ts", 0)
            for i, text in enumerate(msg["hexes"] if "hexes" in msg else [msg["hex"]]):
                data = bytes.fromhex(text)
                m.send(2, struct.pack("<IIIBI", ts + 5 * i, msg.get("sequence", 0) + i, 0, 0,
                                      len(data)) + data)
        elif cmd == "media_raw":
            m.send(msg["op"], bytes.fromhex(msg.get("payload", "")), msg.get("length"),
                   msg.get("dribble_ms"))
        elif cmd == "media_flood":
            threading.Thread(target=m.flood, daemon=True).start()
        elif cmd == "media_close":
            shut_down(conns)
    except OSError as e:
        emit({"event": "error", "error": str(e)})


class PortHandler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        try:
            first = sock.recv(4, socket.MSG_PEEK | socket.MSG_WAITALL)
        except OSError:
            return
        if first == b"LU_O":
            ControlSession(sock).run()
        elif first == b"LU_V":
            MediaSession(sock).run()
        elif first:
            HttpHandler(sock, self.client_address, self.server)

    def finish(self):
        pass


def search_reply(c):
    d = bytearray(max(88, c.get("length", 88)))
    d[0:23] = packet(b"LU_I", 1)[:23]
    ident = c["id"].encode("latin-1")[:13]
    d[23:23 + len(ident)] = ident
    name = c.get("name", "").encode("utf-8")[:21]
    d[36:36 + len(name)] = name
    d[57:61] = socket.inet_aton(c.get("ip", "198.18.0.9"))
    d[61:65] = socket.inet_aton(c.get("mask", "255.255.255.0"))
    d[65:69] = socket.inet_aton(c.get("gateway", "198.18.0.1"))
    d[69:73] = socket.inet_aton(c.get("dns", "8.8.8.8"))
    d[77:85] = bytes(range(1, 9))
    struct.pack_into(">H", d, 85, c.get("port", 80))
    d[87] = c.get("mode", 0)
    return bytes(d[:c.get("length", 88)])


reply_sockets = {}


def reply_socket(source, fallback):
    """A socket sending from source: a transparent one where the address is not this host's."""
    if source not in reply_sockets:
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_IP, 19, 1)  # IP_TRANSPARENT
            s.setsockopt(socket.SOL_IP, 15, 1)  # IP_FREEBIND
            s.bind((source, 0))
            reply_sockets[source] = s
        except OSError:
            reply_sockets[source] = fallback
    return reply_sockets[source]


def search_server(sock):
    while True:
        data, peer = sock.recvfrom(2048)
        head_ok = len(data) >= 23 and data[:4] == b"LU_I"
        op = struct.unpack_from("<H", data, 4)[0] if head_ok else -1
        with cam.lock:
            cams = list(cam.search_cams)
            repeat = cam.search_repeat
            config = cam.config  # replaced whole by each order, never changed in place
        if op == 0:
            emit({"event": "search_request", "ok": data == packet(b"LU_I", 0, b"\0\0\0\1")[:15] +
                  struct.pack("<II", 4, 0) + b"\0\0\0\1", "from_port": peer[1]})
            for c in cams:
                out = reply_socket(c.get("from", c.get("ip", "198.18.0.9")), sock)
                for _ in range(repeat):
                    out.sendto(search_reply(c), peer)
        elif op == 2:
            (length, copy) = struct.unpack_from("<II", data, 15)
            fields = {"event": "config", "size": len(data), "length": length, "copy": copy,
                      "lead": data[23:27].hex(), "id": data[27:40].hex(),
                      "user": data[40:53].hex(), "password": data[53:66].hex(),
                      "ip": socket.inet_ntoa(data[66:70]), "mask": socket.inet_ntoa(data[70:74]),
                      "gateway": socket.inet_ntoa(data[74:78]), "dns": socket.inet_ntoa(data[78:82]),
                      "port": struct.unpack_from(">H", data, 82)[0] if len(data) >= 84 else -1}
            emit(fields)
            threading.Thread(target=config_answer, args=(sock, peer, config), daemon=True).start()


def config_answer(sock, peer, config):
    foreign = config.get("foreign", 0)
    sent = 0
    while sent < foreign or (foreign < 0 and cam.config is config):
        sock.sendto(packet(b"LU_I", 1, bytes(80)), peer)  # a search reply: not an answer
        sent += 1
        time.sleep(0.02)
    if foreign < 0:
        emit({"event": "foreign_done", "sent": sent})
    if not config.get("silent"):
        sock.sendto(packet(b"LU_I", 3, struct.pack("<H", config.get("result", 0)))[:23] +
                    struct.pack("<H", config.get("result", 0)), peer)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def command(msg):
    cmd = msg.get("cmd")
    reply = {"ack": cmd}
    with cam.lock:
        if cmd == "http":
            cam.http = {k: v for k, v in msg.items() if k != "cmd"}
            cam.http.setdefault("status", 200)
        elif cmd == "store":
            cam.store.update(msg["values"])
        elif cmd == "fill":
            cam.fill(msg["code"], msg.get("seed", 1))
        elif cmd == "pack":
            emit({"event": "pack", "code": msg["code"],
                  "hex": cam.pack(msg["code"], msg.get("served_only", False)).hex()})
        elif cmd == "get":
            emit({"event": "value", "name": msg["name"], "value": cam.store.get(msg["name"])})
        elif cmd == "wifi":
            cam.store["@wifi"] = msg["aps"]
        elif cmd == "cameras":
            cam.search_cams = msg["list"]
            cam.search_repeat = msg.get("repeat", 1)
        elif cmd == "config":
            cam.config = {k: v for k, v in msg.items() if k != "cmd"}
        elif cmd == "ctl":
            cam.ctl.update({k: v for k, v in msg.items() if k != "cmd"})
        elif cmd in ("ctl_send", "ctl_close"):
            conns = list(cam.ctl_conns)
        elif cmd.startswith("media_"):
            conns = list(cam.media_conns)
    if cmd == "ctl_send":
        if conns:
            conns[-1].send(msg["op"], bytes.fromhex(msg.get("payload", "")),
                           msg.get("dribble_ms"))
        else:
            emit({"event": "error", "error": "no control connection"})
    elif cmd == "ctl_close":
        shut_down(conns)
    elif cmd.startswith("media_"):
        media_command(msg, conns)
    answer(reply)


def main():
    global log_file
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--search", action="store_true")
    args = parser.parse_args()
    log_file = open(args.log, "a", encoding="utf-8")
    if args.search:
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        udp.bind(("0.0.0.0", 10000))
        threading.Thread(target=search_server, args=(udp,), daemon=True).start()
    server = Server(("127.0.0.1", 0), PortHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    answer({"port": server.server_address[1]})
    for line in sys.stdin:
        line = line.strip()
        if line:
            command(json.loads(line))
    server.shutdown()


if __name__ == "__main__":
    main()
