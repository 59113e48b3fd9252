#!/usr/bin/python3
"""Reads one of the client's stores with struct and prints its records as JSON, one list.

Usage: store_reader.py users|email|schedule|trans FILE
Texts are UTF-16LE up to their first zero; password fields are left out (they are sealed).
A store whose size is not a whole number of records exits 2.
"""
import json
import struct
import sys


def text(raw):
    s = raw.decode("utf-16-le")
    return s.split("\0", 1)[0]


def users(b):
    user, _pw, level, mask, encoding = struct.unpack_from("<36s36sI16sI", b)
    return {"user": text(user), "level": level,
            "rights": [n for n in range(128) if mask[n // 8] >> (n % 8) & 1],
            "encoding": encoding}


def email(b):
    fields = struct.unpack_from("<32s64s64s64s64s64s128s64s64sI", b)
    sid, smtp, sender, user, _pw, rcpt, cc, title, content, events = fields
    security, port = struct.unpack_from("<IH", b, 640)
    return {"id": sid.rstrip(b"\0").decode("latin-1"), "smtp": text(smtp), "sender": text(sender),
            "user": text(user), "recipient": text(rcpt), "cc": text(cc), "title": text(title),
            "content": text(content), "events": events, "security": security, "port": port,
            "rest": b[646:].hex()}


def schedule(b):
    in_use, sid, channel = struct.unpack_from("<I32sI", b)
    rows = []
    for i in range(8):
        enabled, a, c, d, e, f, g, h, k = struct.unpack_from("<I8B", b, 40 + 12 * i)
        rows.append([enabled, "%02d:%02d-%02d:%02d" % (a, c, d, e), "%02d:%02d-%02d:%02d" % (f, g, h, k)])
    return {"in_use": in_use, "id": sid.rstrip(b"\0").decode("latin-1"), "channel": channel,
            "rows": rows, "tail": b[136:].hex()}


def trans(b):
    sid, channel, params, live = struct.unpack_from("<32sIII", b)
    return {"id": sid.rstrip(b"\0").decode("latin-1"), "channel": channel, "params": params,
            "live": live, "tail": b[44:].hex()}


KINDS = {"users": (124, users), "email": (740, email), "schedule": (168, schedule), "trans": (76, trans)}

kind, path = sys.argv[1], sys.argv[2]
size, read = KINDS[kind]
data = open(path, "rb").read()
if len(data) % size:
    sys.exit(2)
print(json.dumps([read(data[i:i + size]) for i in range(0, len(data), size)], ensure_ascii=False))
