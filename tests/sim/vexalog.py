#!/usr/bin/env python3
"""Reads the client's operation log folder and prints what it holds, written from the log's
tables, not from the client's headers:

  VexaLog.dat       records of 224 bytes, no header, in the order written:
                      0  16  time: year, month, day of week, day, hour, minute, second, ms (u16 each)
                     16   4  log type (i32): 1 login, 2 alarm, 3 connect
                     20 128  text: 64 UTF-16LE units, zero-terminated, zero-padded
                    148   4  channel (i32)
                    152  36  user: 18 UTF-16LE units
                    188   4  event code (i32)
                    192   4  flag (i32), 1 in every written record
                    196   4  parameter (i32)
                    200  24  reserved, zero
  VexaLogIndex.dat  16-byte entries: the time of the first record of each day, no header

Day key of a time = (month + year * 12) * 31 + day.

Usage: vexalog.py FOLDER
       vexalog.py write FOLDER < records
Prints one line per record, "rec YYYY-MM-DD HH:MM:SS.mmm type=T event=E channel=C param=P
user=U text=X", then one per index entry, "idx YYYY-MM-DD HH:MM:SS.mmm", then "problem ..." for
each fault found (a size that is not whole records, a flag other than 1, a record earlier than
the one before it, reserved bytes not zero, a text without its terminating zero, an index that
is not the first record of each day in order), and "records N index M problems K" last.
Exit status 0 when there is no problem.

The write mode appends one record per JSON line of its input to VexaLog.dat and rewrites
VexaLogIndex.dat as the first record of each day: {"time": [year, month, day, hour, minute,
second, ms], "type": T, "event": E, "channel": C, "param": P, "user": U, "text": X, "wide": W}.
Missing fields are 0 or empty; "wide" false writes an older record: flag 0 with GBK narrow texts
(text 128 bytes, user 36 bytes, zero-padded).
"""
import datetime
import json
import os
import struct
import sys

RECORD = struct.Struct("<8Hi128si36siii24s")
ENTRY = struct.Struct("<8H")
assert RECORD.size == 224 and ENTRY.size == 16


def day_key(t):
    year, month, _dow, day = t[0], t[1], t[2], t[3]
    return (month + year * 12) * 31 + day


def when(t):
    return "%04d-%02d-%02d %02d:%02d:%02d.%03d" % (t[0], t[1], t[3], t[4], t[5], t[6], t[7])


def text(raw, problems, what):
    units = raw.decode("utf-16-le", errors="replace")
    if "\0" not in units:
        problems.append("%s without its terminating zero" % what)
        return units
    return units.split("\0", 1)[0]


def narrow(value, size):
    raw = value.encode("gbk")[:size - 1]
    return raw + bytes(size - len(raw))


def wide(value, units):
    raw = value.encode("utf-16-le")[:2 * (units - 1)]
    return raw + bytes(2 * units - len(raw))


def write(folder):
    os.makedirs(folder, exist_ok=True)
    out = bytearray()
    for line in sys.stdin:
        if not line.strip():
            continue
        r = json.loads(line)
        y, mo, d, h, mi, s, ms = r["time"]
        dow = (datetime.date(y, mo, d).weekday() + 1) % 7
        is_wide = r.get("wide", True)
        text, user = r.get("text", ""), r.get("user", "")
        out += RECORD.pack(y, mo, dow, d, h, mi, s, ms, r.get("type", 0),
                           wide(text, 64) if is_wide else narrow(text, 128), r.get("channel", 0),
                           wide(user, 18) if is_wide else narrow(user, 36), r.get("event", 0),
                           1 if is_wide else 0, r.get("param", 0), bytes(24))
    path = os.path.join(folder, "VexaLog.dat")
    with open(path, "ab") as f:
        f.write(out)
    data = open(path, "rb").read()
    firsts, keys = [], set()
    for n in range(len(data) // RECORD.size):
        t = ENTRY.unpack_from(data, n * RECORD.size)
        if day_key(t) not in keys:
            keys.add(day_key(t))
            firsts.append(t)
    with open(os.path.join(folder, "VexaLogIndex.dat"), "wb") as f:
        for t in firsts:
            f.write(ENTRY.pack(*t))
    print("records %d index %d" % (len(data) // RECORD.size, len(firsts)))
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        return write(sys.argv[2])
    folder = sys.argv[1]
    problems = []
    try:
        data = open(os.path.join(folder, "VexaLog.dat"), "rb").read()
    except FileNotFoundError:
        data = b""
    try:
        index = open(os.path.join(folder, "VexaLogIndex.dat"), "rb").read()
    except FileNotFoundError:
        index = b""
    if len(data) % RECORD.size:
        problems.append("log size %d is not whole records" % len(data))
    if len(index) % ENTRY.size:
        problems.append("index size %d is not whole entries" % len(index))

    firsts = []
    previous = None
    for n in range(len(data) // RECORD.size):
        fields = RECORD.unpack_from(data, n * RECORD.size)
        t = fields[0:8]
        kind, raw_text, channel, raw_user, event, flag, param, reserved = fields[8:]
        if flag != 1:
            problems.append("record %d has flag %d" % (n, flag))
        if reserved != bytes(24):
            problems.append("record %d has reserved bytes set" % n)
        key = (t[0], t[1], t[3], t[4], t[5], t[6], t[7])
        if previous is not None and key < previous:
            problems.append("record %d is earlier than the one before it" % n)
        previous = key
        if not firsts or day_key(firsts[-1]) != day_key(t):
            if all(day_key(f) != day_key(t) for f in firsts):
                firsts.append(t)
        print("rec %s type=%d event=%d channel=%d param=%d user=%s text=%s" % (
            when(t), kind, event, channel, param,
            text(raw_user, problems, "record %d user" % n),
            text(raw_text, problems, "record %d text" % n)))

    entries = [ENTRY.unpack_from(index, n * ENTRY.size) for n in range(len(index) // ENTRY.size)]
    for e in entries:
        print("idx %s" % when(e))
    if entries != firsts:
        problems.append("the index is not the first record of each day (%d entries, %d days)"
                        % (len(entries), len(firsts)))
    for p in problems:
        print("problem " + p)
    print("records %d index %d problems %d" % (len(data) // RECORD.size, len(entries), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
