#!/usr/bin/env python3
"""Writes every character a Python codec round-trips: <out>.bin (the encoded sequences, one after
the other) and <out>.txt (the same characters in UTF-8)."""
import sys

codec, out = sys.argv[1], sys.argv[2]
chunks, chars = [], []
candidates = [bytes([b]) for b in range(1, 256)]
if codec != "cp1252":
    candidates += [bytes([l, t]) for l in range(0x81, 0xFF) for t in range(0x40, 0xFF)]
for seq in candidates:
    # Windows keeps the user-defined area of code page 950 in private use; Python does not.
    if codec == "cp950" and len(seq) == 2 and 0xC6A1 <= int.from_bytes(seq, "big") <= 0xC8FE:
        continue
    try:
        ch = seq.decode(codec)
    except UnicodeDecodeError:
        continue
    if len(ch) != 1 or ch.encode(codec) != seq:
        continue
    chunks.append(seq)
    chars.append(ch)
open(out + ".bin", "wb").write(b"".join(chunks))
open(out + ".txt", "wb").write("".join(chars).encode("utf-8"))
