"""The disk side of the device simulator: the record search's day maps and file lists, the disk
table, format and its progress (parameters over 0x8501), and the remote file connection
(0x8015: open, read, close of .vxr record files and JPEG pictures).

Written from the protocol's tables (day map, file list and its 76-byte entries, disk table,
format request, remote file request, open and read replies), not from the client's headers.

devsim.py hands this module the parameter types it answers and a TCP connection whose first
packet is 0x8015. Its steering ({"cmd": "files", ...}) sets FILES_DEFAULTS below.
"""
import os
import struct
import threading
import time

MAGIC = b"QVEX"
HEADER = struct.Struct("<4sIIII")    # magic, command, status, length, value
REQUEST = struct.Struct("<IIII64sII")  # length, kind, result, operation, name, position, length
CMD_FILE = 0x8015
DAY_MAP, DAY_FILES, DISK_TABLE, FORMAT_PROGRESS = 0x4E88, 0x4E89, 0x4E8B, 0x4E8C
DAY_MAP_KIND, HOUR_FILES, FORMAT_DISK = 0x4E8D, 0x4E8E, 0x4EEF
RECORD_FILE, JPEG_FILE = 0x4EF3, 0x4EF8

FILES_DEFAULTS = {
    # [{"channel": 0, "date": [2010, 1, 5], "kind": 0, "path": "ch01/14-05-33.vxr"}, ...]
    "recordings": [],
    "count_override": {},    # "Y-M-D" or "Y-M-D-H" -> the count word of that file list
    "disk_table": None,      # hex of the 492-byte table, or {"count": n, "flags": [[d, p], ...]}
    "progress": "0a00000001000000",  # hex of the 8-byte progress block
    "files": {},             # remote name -> local path (.vxr or .jpg by the request's kind)
    "file_fault": None,      # see serve
    "fault_at": 2,           # read reply the fault hits (1 = the first)
    "reply_delay_ms": 0,     # before every read reply
    "hold_reads": False,     # hold every read until {"release": true} (a block in flight)
    "hold_at": None,         # hold only this read (1 = the first) until {"release": true}
}


class FileSide:
    def __init__(self, log):
        self.log = log
        self.lock = threading.Lock()
        self.state = dict(FILES_DEFAULTS)
        self.release = threading.Event()

    def set(self, order):
        with self.lock:
            for key, value in order.items():
                if key not in ("cmd", "release"):
                    self.state[key] = value
            if order.get("hold_reads") or order.get("hold_at") is not None:
                self.release.clear()
            if order.get("release"):
                self.state["hold_reads"] = False
                self.state["hold_at"] = None
                self.release.set()

    def snapshot(self):
        with self.lock:
            return dict(self.state)

    # -- parameters -----------------------------------------------------------------------

    TYPES = (DAY_MAP, DAY_FILES, DISK_TABLE, FORMAT_PROGRESS, DAY_MAP_KIND, HOUR_FILES,
             FORMAT_DISK)

    def answer(self, ptype, channel, data):
        """The reply data of a parameter this side owns, or None."""
        if ptype not in self.TYPES:
            return None
        s = self.snapshot()
        if ptype in (DAY_MAP, DAY_MAP_KIND):
            year, month, kind, _ = struct.unpack_from("<4I", data.ljust(16, b"\0"))
            self.log("day_map_query", type=ptype, channel=channel, year=year, month=month,
                     kind=kind)
            flags = [0] * 31
            for r in self.matching(s, channel, kind if ptype == DAY_MAP_KIND else 0):
                y, m, d = r["date"]
                if (y, m) == (year, month):
                    flags[d - 1] = 1
            return struct.pack("<3I31I", year, month, kind, *flags) + bytes(4)
        if ptype in (DAY_FILES, HOUR_FILES):
            year, month, day, kind, hour = struct.unpack_from("<5I", data.ljust(20, b"\0"))
            self.log("file_query", type=ptype, channel=channel, year=year, month=month, day=day,
                     kind=kind, hour=hour)
            entries = []
            for r in self.matching(s, channel, kind if ptype == HOUR_FILES else 0):
                if tuple(r["date"]) != (year, month, day):
                    continue
                if ptype == HOUR_FILES and int(os.path.basename(r["path"])[:2]) != hour:
                    continue
                name = r["path"].encode("latin-1")[:63]
                entries.append(struct.pack("<II64sI", 0x11, 0x22, name, 0x33))
            key = "%d-%d-%d" % (year, month, day)
            if ptype == HOUR_FILES:
                key += "-%d" % hour
            count = s["count_override"].get(key, len(entries))
            return struct.pack("<6I", year, month, day, 0, count, 0) + b"".join(entries)
        if ptype == DISK_TABLE:
            table = s["disk_table"]
            if isinstance(table, str):
                return bytes.fromhex(table)
            block = bytearray(492)
            table = table or {"count": 1, "flags": [[0, 0]]}
            struct.pack_into("<I", block, 8, table["count"])
            for d, p in table["flags"]:
                struct.pack_into("<I", block, 24 + 60 * d + 28 * p, 1)
            return bytes(block)
        if ptype == FORMAT_PROGRESS:
            return bytes.fromhex(s["progress"])
        return b""  # a set (the format): logged by the caller

    @staticmethod
    def matching(s, channel, kind):
        return [r for r in s["recordings"]
                if r.get("channel", 0) == channel and (kind == 0 or r.get("kind", 1) == kind)]

    # -- the file connection --------------------------------------------------------------

    @staticmethod
    def packet(payload, status=0):
        return HEADER.pack(MAGIC, CMD_FILE, status, len(payload), 0) + payload

    def serve(self, conn, value, body, read_exact):
        """Serves one file connection whose first packet (0x8015, body) has been read."""
        reads = 0
        data = None
        kind_open = None
        stale = None
        while True:
            if len(body) < REQUEST.size:
                self.log("file_short_request", length=len(body))
                return
            length, kind, result, op, name, pos, want = REQUEST.unpack(body[:REQUEST.size])
            name = name.split(b"\0", 1)[0].decode("latin-1")
            s = self.snapshot()
            fault = s["file_fault"]
            if op == 1:
                self.log("file_open", name=name, kind=kind, value=value)
                path = s["files"].get(name)
                data = open(path, "rb").read() if path and os.path.exists(path) else None
                kind_open = kind
                conn.sendall(self.open_reply(body[:REQUEST.size], kind, data, fault))
                if fault == "close_after_open":
                    return
            elif op == 3:
                reads += 1
                self.log("file_read", name=name, position=pos, length=want, n=reads)
                if s["hold_reads"] or reads == s["hold_at"]:
                    self.release.wait(30)
                    s = self.snapshot()
                if s["reply_delay_ms"]:
                    time.sleep(s["reply_delay_ms"] / 1000.0)
                hit = fault if reads == s["fault_at"] else None
                if hit == "close_mid":
                    self.log("file_closed_mid", n=reads)
                    return
                if hit == "stale" and stale is not None:
                    conn.sendall(stale)  # a reply for the position before the seek
                    self.log("file_stale_sent")
                block = data[pos:pos + want] if data else b""
                echo = REQUEST.pack(72, kind_open if hit != "kind" else kind_open + 1, 0, 3,
                                    body[16:80], pos, len(block))
                reply = self.packet(echo + block)
                if hit == "short":
                    reply = reply[:len(reply) - 1]
                    conn.sendall(reply)
                    return
                conn.sendall(reply)
                stale = reply
            elif op == 2:
                self.log("file_close", name=name)
            head = read_exact(conn, HEADER.size)
            if head is None:
                self.log("file_conn_closed", reads=reads)
                return
            magic, command, status, length, value2 = HEADER.unpack(head)
            body = read_exact(conn, length)
            if magic != MAGIC or command != CMD_FILE or body is None:
                self.log("file_bad_request", command=command)
                return

    def open_reply(self, request, kind, data, fault):
        echo = bytearray(request)
        if data is None:
            return self.packet(bytes(echo), status=1)
        if kind == JPEG_FILE:
            struct.pack_into("<I", echo, 84, len(data))
            return self.packet(bytes(echo), status=1 if fault == "status" else 0)
        head = bytearray(data[:140])
        index_offset = struct.unpack_from("<I", head, 32)[0]
        index = data[index_offset:]
        if fault == "offset140":
            struct.pack_into("<I", head, 32, 140)
        if fault == "count0":
            index = index[:4] + struct.pack("<I", 0) + index[8:]
        payload = bytes(echo) + bytes(head) + index
        if fault == "short_open":
            payload = payload[:236]
        return self.packet(payload, status=1 if fault == "status" else 0)
