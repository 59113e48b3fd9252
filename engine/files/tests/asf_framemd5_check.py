#!/usr/bin/env python3
"""Compares ffmpeg's stream-copy frame checksums of an .asf file with the frames a test wrote.

usage: asf_framemd5_check.py FILE.asf MANIFEST BLOB [prefix]
MANIFEST lines: "stream pts offset size", one per frame written, in write order; BLOB holds the
frame bytes at those offsets. Prints the number of frames ffmpeg returned; exits 1 on a mismatch.
With "prefix", ffmpeg may return fewer frames than written (a file cut off), but in order."""
import hashlib
import subprocess
import sys

asf, manifest, blob_path = sys.argv[1:4]
prefix = len(sys.argv) > 4 and sys.argv[4] == "prefix"
blob = open(blob_path, "rb").read()
expected = {0: [], 1: []}
for line in open(manifest):
    stream, pts, offset, size = (int(x) for x in line.split())
    data = blob[offset:offset + size]
    expected[stream].append((pts, size, hashlib.md5(data).hexdigest()))

out = subprocess.run(["ffmpeg", "-v", "error", "-i", asf, "-map", "0", "-c", "copy", "-f", "framemd5", "-"],
                     capture_output=True, text=True)
if out.returncode != 0:
    print("ffmpeg failed:", out.stderr)
    sys.exit(1)
got = {0: [], 1: []}
for line in out.stdout.splitlines():
    if line.startswith("#"):
        continue
    f = [x.strip() for x in line.split(",")]
    got[int(f[0])].append((int(f[2]), int(f[4]), f[5]))

total = 0
for s in (0, 1):
    want = expected[s][:len(got[s])] if prefix else expected[s]
    if got[s] != want:
        for i, (a, b) in enumerate(zip(got[s], want)):
            if a != b:
                print(f"stream {s} frame {i}: ffmpeg {a} written {b}")
                break
        else:
            print(f"stream {s}: ffmpeg {len(got[s])} frames, written {len(want)}")
        sys.exit(1)
    total += len(got[s])
print(total)
