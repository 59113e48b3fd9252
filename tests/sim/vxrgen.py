#!/usr/bin/env python3
"""Writes a .vxr record file from a clip, by the record file's own tables (header 140 bytes,
frames as FrameHead + video + audio, key-frame index at the end), not from the client's headers.

  vxrgen.py --clip stream.h264|stream.mjpeg --out file.vxr [--repeat N] [--fourcc HISI]
            [--width W --height H] [--start 1000] [--step 40]
  vxrgen.py --synthetic BYTES --out file.vxr     one key frame of BYTES frame bytes (head included)
Prints one JSON line: frames, key frames, index offset, file length, duration, first timestamp.
"""
import argparse
import json
import struct
import time

from devsim_stream import StreamSide

FRAME_HEAD = struct.Struct("<IiHHHBB")  # timestamp, video, audio, width, height, key, codec
CODEC = {b"HISI": 0, b"MJPG": 1, b"XVID": 2}


def header(file_length, duration, first, last, flags, index_offset, fmt):
    t = time.localtime()
    return (b"QVEX" + struct.pack("<IHBBHBB", file_length, t.tm_year, t.tm_mon, t.tm_mday,
                                  t.tm_hour, t.tm_min, t.tm_sec) +
            struct.pack("<IIIII", duration, first, last, flags, index_offset) + fmt + bytes(64))


def av_format(fourcc, width, height):
    # fourcc, width, height, video kbit/s, frame rate, audio tag, channels, unused, rate, audio
    # kbit/s, reserved
    return struct.pack("<4s5IHH3I", fourcc, width, height, 512, 25, 0, 0, 0, 0, 0, 0)


def build(frames, fourcc, width, height, start, step):
    body, index = bytearray(), []
    codec = CODEC.get(fourcc, 255)
    for n, (data, key) in enumerate(frames):
        ts = start + step * n
        offset = 140 + len(body)
        if key:
            index.append((ts, offset))
        body += FRAME_HEAD.pack(ts, len(data), 0, width, height, 1 if key else 0, codec) + data
    index_offset = 140 + len(body)
    index_block = struct.pack("<II", 0xDDDDDDDD, len(index)) + b"".join(
        struct.pack("<II", t, o) for t, o in index)
    file_length = index_offset + len(index_block)
    first = start if frames else 0xFFFFFFFF
    last = start + step * (len(frames) - 1) if frames else 0
    duration = last - first if frames else 0
    head = header(file_length, duration, first, last, 1 | 2, index_offset,
                  av_format(fourcc, width, height))
    info = {"frames": len(frames), "keys": len(index), "index_offset": index_offset,
            "file_length": file_length, "duration": duration, "first": first,
            "offsets": [o for _, o in index][:8]}
    return head + bytes(body) + index_block, info


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--clip")
    p.add_argument("--synthetic", type=int)
    p.add_argument("--out", required=True)
    p.add_argument("--repeat", type=int, default=1)
    p.add_argument("--fourcc")
    p.add_argument("--width", type=int)
    p.add_argument("--height", type=int)
    p.add_argument("--start", type=int, default=1000)
    p.add_argument("--step", type=int, default=40)
    a = p.parse_args()
    if a.synthetic:
        frames = [(bytes((i * 7) & 0xFF for i in range(a.synthetic - 16)), True)]
        fourcc, width, height = b"HISI", 352, 288
    else:
        data = open(a.clip, "rb").read()
        mjpeg = a.clip.endswith(".mjpeg")
        frames = (StreamSide.cut_mjpeg if mjpeg else StreamSide.cut_h264)(data) * a.repeat
        fourcc = b"MJPG" if mjpeg else b"HISI"
        width, height = (320, 240) if mjpeg else (352, 288)
    if a.fourcc:
        fourcc = a.fourcc.encode("latin-1")
    width = a.width or width
    height = a.height or height
    out, info = build(frames, fourcc, width, height, a.start, a.step)
    with open(a.out, "wb") as f:
        f.write(out)
    print(json.dumps(info))


if __name__ == "__main__":
    main()
