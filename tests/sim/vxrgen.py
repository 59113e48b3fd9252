#!/usr/bin/env python3
"""Writes a .vxr record file from a clip, by the record file's own tables (header 140 bytes,
frames as FrameHead + video + audio, key-frame index at the end), not from the client's headers.

  vxrgen.py --clip stream.h264|stream.mjpeg --out file.vxr [--repeat N] [--fourcc HISI]
            [--width W --height H] [--start 1000] [--step 40]
            [--mp3 sound.mp3]    one MP3 frame as the audio part of each video frame, audio tag 85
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


def av_format(fourcc, width, height, audio=(0, 0, 0)):
    # fourcc, width, height, video kbit/s, frame rate, audio tag, channels, unused, rate, audio
    # kbit/s, reserved
    tag, channels, rate = audio
    return struct.pack("<4s5IHH3I", fourcc, width, height, 512, 25, tag, channels, 0, rate, 0, 0)


# MPEG audio frame header: bit rates (kbit/s) of layer III by version, sample rates by version.
MP3_RATES = {3: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
             2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}
MP3_SAMPLE_RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def mp3_frames(data):
    """The layer III frames of an MP3 stream (ID3 tags skipped), and (channels, sample rate)."""
    frames, at, shape = [], 0, None
    if data[:3] == b"ID3" and len(data) >= 10:
        at = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    while at + 4 <= len(data):
        b1, b2, b3 = data[at + 1], data[at + 2], data[at + 3]
        version, layer = (b1 >> 3) & 3, (b1 >> 1) & 3
        if data[at] != 0xFF or (b1 & 0xE0) != 0xE0 or layer != 1 or version == 1:
            at += 1
            continue
        bitrate = MP3_RATES[3 if version == 3 else 2][b2 >> 4] * 1000
        rate_index = (b2 >> 2) & 3
        if not bitrate or rate_index == 3:
            at += 1
            continue
        rate = MP3_SAMPLE_RATES[version][rate_index]
        size = (144 if version == 3 else 72) * bitrate // rate + ((b2 >> 1) & 1)
        frames.append(data[at:at + size])
        shape = (1 if (b3 >> 6) == 3 else 2, rate)
        at += size
    return frames, shape


def build(frames, fourcc, width, height, start, step, sound=None):
    body, index = bytearray(), []
    codec = CODEC.get(fourcc, 255)
    audio_frames, audio = [], (0, 0, 0)
    if sound:
        audio_frames, (channels, rate) = mp3_frames(sound)
        audio = (85, channels, rate)
    for n, (data, key) in enumerate(frames):
        ts = start + step * n
        offset = 140 + len(body)
        if key:
            index.append((ts, offset))
        extra = audio_frames[n] if n < len(audio_frames) else b""
        body += FRAME_HEAD.pack(ts, len(data), len(extra), width, height, 1 if key else 0,
                                codec) + data + extra
    index_offset = 140 + len(body)
    index_block = struct.pack("<II", 0xDDDDDDDD, len(index)) + b"".join(
        struct.pack("<II", t, o) for t, o in index)
    file_length = index_offset + len(index_block)
    first = start if frames else 0xFFFFFFFF
    last = start + step * (len(frames) - 1) if frames else 0
    duration = last - first if frames else 0
    head = header(file_length, duration, first, last, 1 | 2, index_offset,
                  av_format(fourcc, width, height, audio))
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
    p.add_argument("--mp3")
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
    sound = open(a.mp3, "rb").read() if a.mp3 else None
    out, info = build(frames, fourcc, width, height, a.start, a.step, sound)
    with open(a.out, "wb") as f:
        f.write(out)
    print(json.dumps(info))


if __name__ == "__main__":
    main()
