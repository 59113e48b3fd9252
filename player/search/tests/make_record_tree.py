#!/usr/bin/env python3
"""Writes a record tree of the client's layout from a JSON description.

  make_record_tree.py SPEC.json

SPEC: {"folders": [{"path": ".../CH_01/record", "index": [ENTRY, ...], "pictures": [PICTURE, ...]}]}
ENTRY: {"name": "14_03_09.asf", "time": [h, m, s], "size": N, "mask": M, "file": BYTES}
  ("file" is the length of the file made for it, none when absent; "raw_name" bytes may replace
  the name as written)
PICTURE: {"name": "a.JPG", "bytes": N, "mtime": SECONDS}
Each Index entry is 132 bytes: file name char[64], device name char[32], u32 channel, SYSTEMTIME
(8 x u16), u32 first timestamp, u32 byte count, u32 duration, u32 kind mask; little-endian.
"""
import json
import os
import struct
import sys

ENTRY = struct.Struct("<64s32sI8HIIII")
assert ENTRY.size == 132


def main():
    spec = json.load(open(sys.argv[1]))
    for folder in spec["folders"]:
        path = folder["path"]
        os.makedirs(path, exist_ok=True)
        entries = folder.get("index")
        if entries is not None:
            with open(os.path.join(path, folder.get("index_name", "Index")), "wb") as index:
                for e in entries:
                    h, m, s = e.get("time", [0, 0, 0])
                    name = e["name"].encode()
                    index.write(ENTRY.pack(name, b"device", 0, 2010, 5, 5, 7, h, m, s, 0,
                                           0, e.get("size", 0), 1000, e.get("mask", 0)))
                    if "file" in e:
                        with open(os.path.join(path, e["name"]), "wb") as f:
                            f.truncate(e["file"])
                index.write(b"\0" * folder.get("torn", 0))
        for p in folder.get("pictures", []):
            target = os.path.join(path, p["name"])
            with open(target, "wb") as f:
                f.truncate(p.get("bytes", 2000))
            if "mtime" in p:
                os.utime(target, (p["mtime"], p["mtime"]))


if __name__ == "__main__":
    main()
