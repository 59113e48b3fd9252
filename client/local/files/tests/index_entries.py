#!/usr/bin/env python3
"""Prints the entries of a folder's Index file, one a line, as read with struct from the 132-byte
layout: name, device, channel, start, first time stamp, bytes, duration in ms, kind mask."""
import os
import struct
import sys

ENTRY = struct.Struct("<64s32sI8HIIII")


def text(field):
    return field.split(b"\0", 1)[0].decode("latin-1")


path = os.path.join(sys.argv[1], "Index")
data = open(path, "rb").read() if os.path.exists(path) else b""
for at in range(0, len(data) - ENTRY.size + 1, ENTRY.size):
    (name, device, channel, year, month, _, day, hour, minute, second, _, first, count, duration,
     mask) = ENTRY.unpack_from(data, at)
    print("%s %s ch%d %04d-%02d-%02d %02d:%02d:%02d first %08X bytes %d ms %d mask %08X" % (
        text(name), text(device), channel, year, month, day, hour, minute, second, first, count,
        duration, mask))
if len(data) % ENTRY.size:
    print("torn tail of %d bytes" % (len(data) % ENTRY.size))
