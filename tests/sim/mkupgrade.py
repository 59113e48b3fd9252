#!/usr/bin/env python3
"""Builds firmware packages of the device family from the package tables, with zlib.crc32.

  mkupgrade.py OUT --sub NAME:LENGTH:DEVICE_TYPE [--sub ...] [--word W] [--size-delta D]
               [--bad-crc INDEX] [--largest N] [+ OUT ... for further packages]

Sub-file data are bytes (i * 7 + n) & 0xFF of sub-file n; the header's package size is the
file's size plus --size-delta, its largest size --largest or the largest sub-file's length.
"""
import argparse
import os
import struct
import sys
import zlib


def build(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--sub", action="append", default=[])
    ap.add_argument("--word", type=lambda v: int(v, 0), default=0x20240315)
    ap.add_argument("--size-delta", type=int, default=0)
    ap.add_argument("--bad-crc", type=int, default=-1)
    ap.add_argument("--largest", type=int, default=-1)
    args = ap.parse_args(argv)

    body = b""
    largest = 0
    for n, spec in enumerate(args.sub):
        name, length, device_type = spec.split(":")
        length, device_type = int(length), int(device_type, 0)
        data = bytes((i * 7 + n) & 0xFF for i in range(length))
        crc = zlib.crc32(data) ^ (1 if n == args.bad_crc else 0)
        description = ("description of %s" % name).encode().ljust(128, b"\0")
        head = name.encode()[:32].ljust(32, b"\0") + description
        head += struct.pack("<IIIII", 0, length, crc, 0, device_type) + bytes(72)
        assert len(head) == 252
        body += head + data
        largest = max(largest, length)
    if args.largest >= 0:
        largest = args.largest
    size = 148 + len(body)
    header = b"QVEX" + struct.pack("<IIII", size + args.size_delta, len(args.sub), args.word,
                                   largest) + bytes(128)
    # Written aside and renamed: test processes running at once may make the same package,
    # and a reader must never see one half written.
    temp = "%s.%d.tmp" % (args.out, os.getpid())
    with open(temp, "wb") as f:
        f.write(header + body)
    os.replace(temp, args.out)


def main():
    job = []
    for arg in sys.argv[1:] + ["+"]:
        if arg == "+":
            if job:
                build(job)
            job = []
        else:
            job.append(arg)


if __name__ == "__main__":
    main()
