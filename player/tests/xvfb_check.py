#!/usr/bin/env python3
"""Runs VexaPlayer under Xvfb (1920 x 1080) with one recording in all four video windows while
its search bar searches a record tree of three recordings, pauses them after a few seconds and
checks its screenshot: each window's picture (the cell less its information bar) must match one
frame of the clip as ffmpeg decodes it, scaled to the cell, and the bar must have listed the
three. It runs twice: in English (SHOT) and as a Chinese user's session (zh_CN locale, a fresh
program folder, so the player picks its Chinese language file; SHOT with "_zh" before ".png").

Usage: xvfb_check.py PLAYER VXRGEN SHOT
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures"))
from screen_psnr import best_psnr  # noqa: E402
from xvfb_display import lsan_options, xvfb_display  # noqa: E402

player, vxrgen, shot = sys.argv[1], sys.argv[2], sys.argv[3]
for tool in ("Xvfb", "ffmpeg"):
    if not shutil.which(tool):
        print(f"{tool} is missing")
        sys.exit(1 if os.environ.get("CI") == "true" else 77)

CELLS = [(10, 27), (362, 27), (10, 315), (362, 315)]
CELL_W, CELL_H, BAR = 350, 286, 15
MARGIN = 4


def play(record, out, session):
    """One run of the player in a fresh program folder under the session's locale; its window's
    picture goes to out."""
    with tempfile.TemporaryDirectory() as tmp, xvfb_display("1920x1080") as display:
        home = os.path.join(tmp, "home")
        os.makedirs(home)
        # The record tree on drive D: (C: is the system drive): one Index of three recordings.
        drives = {letter: os.path.join(tmp, "disk_" + letter.lower()) for letter in "CD"}
        with open(os.path.join(home, "RecordDisks.ini"), "w") as f:
            f.write("[Disks]\n" + "".join(f"{k}={v}\n" for k, v in drives.items()))
        folder = os.path.join(drives["D"], "VexaFile", "2010-05-07", "Camera(10.0.0.2:5000)", "CH_01", "record")
        os.makedirs(folder)
        entry = struct.Struct("<64s32sI8HIIII")
        with open(os.path.join(folder, "Index"), "wb") as index:
            for minute in range(3):
                name = "10_%02d_00.vxr" % minute
                shutil.copy(record, os.path.join(folder, name))
                index.write(entry.pack(name.encode(), b"Camera", 0, 2010, 5, 5, 7, 10, minute, 0, 0, 0,
                                       os.path.getsize(record), 8, 4))
        env = dict(os.environ, **session, DISPLAY=display, QT_QPA_PLATFORM="xcb", VEXA_HOME=home,
                   SDL_AUDIODRIVER="dummy", LSAN_OPTIONS=lsan_options(tmp))
        if os.path.exists(out):
            os.remove(out)
        run = subprocess.run([player, "--screenshot", out, "--seconds", "3", "--search", "2010-05-07", record], env=env,
                             capture_output=True, text=True, timeout=120)
        print(run.stdout, run.stderr, file=sys.stderr)
        if run.returncode != 0 or not os.path.exists(out):
            sys.exit("the player left no screenshot")
        if "listed 3 rows" not in run.stdout:
            sys.exit("the search bar did not list the three recordings")


with tempfile.TemporaryDirectory() as tmp:
    clip = os.path.join(tmp, "clip.mjpeg")
    record = os.path.join(tmp, "clip.vxr")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=25", "-t", "8",
                    "-q:v", "2", "-c:v", "mjpeg", "-f", "mjpeg", clip], check=True)
    subprocess.run([sys.executable, vxrgen, "--clip", clip, "--out", record, "--width", "352", "--height", "288"],
                   check=True, stdout=subprocess.DEVNULL)
    shots = [(shot, {}), (os.path.splitext(shot)[0] + "_zh.png", {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"})]
    for out, session in shots:
        play(record, out, session)
    worst = 99.0
    for out, _ in shots:
        for i, (x, y) in enumerate(CELLS):
            best, frames = best_psnr(out, clip, x, y, CELL_W, CELL_H - BAR, MARGIN)
            print(f"{os.path.basename(out)} window {i}: best PSNR {best:.1f} dB over {frames} frames")
            worst = min(worst, best)
sys.exit(0 if worst >= 30.0 else "a window does not show the recording's picture")
