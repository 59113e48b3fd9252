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
Prints one line per record, "rec YYYY-MM-DD HH:MM:SS.mmm type=T event=E channel=C param=P
user=U text=X", then one per index entry, "idx YYYY-MM-DD HH:MM:SS.mmm", then "problem ..." for
each fault found (a size that is not whole records, a flag other than 1, a record earlier than
the one before it, reserved bytes not zero, a text without its terminating zero, an index that
is not the first record of each day in order), and "records N index M problems K" last.
Exit status 0 when there is no problem.
"""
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


def main():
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
