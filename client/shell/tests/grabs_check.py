#!/usr/bin/env python3
"""Runs the shell's grab tests (the control panel of a PTZ device and of a kind 1 device, the
cycle assign dialog, the alarm window) under Xvfb with the real window system, then offscreen as every other test
runs, and compares each pair of pictures with ImageMagick: they must agree pixel for pixel. The
warnings of damaged stores (a message box, the login dialog's cause) must be on the Xvfb screen
too, their tests checking their texts there; their frames and buttons are the window system's
(an inactive title, icons on the buttons), so they are kept to look at, not compared. The
pictures stay in BUILD_DIR/grabs/xcb and BUILD_DIR/grabs/offscreen.

Usage: grabs_check.py TEST_PROGRAM BUILD_DIR [NAME...]
(other windows' tests name their pictures; the shell's are the default)
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "fixtures"))
from xvfb_display import xvfb_display  # noqa: E402

program, build = sys.argv[1], sys.argv[2]
NAMES = sys.argv[3:] or ["control_kind0", "control_kind1", "cycle_assign", "alarm_window"]
SHOWN = [] if sys.argv[3:] else ["damaged_servers", "unreadable_servers", "login_damaged_users"]
for tool in ("Xvfb", "compare"):
    if not shutil.which(tool):
        print(f"{tool} is missing")
        sys.exit(1 if os.environ.get("CI") == "true" else 77)


def run(env, out):
    shutil.rmtree(out, ignore_errors=True)
    env = dict(env, VX_GRAB_DIR=out)
    result = subprocess.run([program, "--gtest_filter=*Grab*"], env=env, capture_output=True, text=True,
                            timeout=600)
    if result.returncode != 0:
        print(result.stdout[-20000:], result.stderr[-20000:], file=sys.stderr)
        sys.exit(f"the grab tests failed in {out}")


base = dict(os.environ)
base.pop("VX_UI_PLATFORM", None)
with xvfb_display("1024x768") as display:
    run(dict(base, DISPLAY=display, VX_UI_PLATFORM="xcb"), os.path.join(build, "grabs", "xcb"))
offscreen = dict(base)
offscreen.pop("DISPLAY", None)
run(offscreen, os.path.join(build, "grabs", "offscreen"))

faults = 0
for name in NAMES:
    a = os.path.join(build, "grabs", "xcb", name + ".png")
    b = os.path.join(build, "grabs", "offscreen", name + ".png")
    if not (os.path.exists(a) and os.path.exists(b)):
        print(f"{name}: a picture is missing", file=sys.stderr)
        faults += 1
        continue
    out = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    differing = out.stderr.strip()
    print(f"{name}: {differing} pixels differ between Xvfb and offscreen ({a})")
    if differing != "0":
        faults += 1
for name in SHOWN:
    shot = os.path.join(build, "grabs", "xcb", name + ".png")
    if os.path.exists(shot):
        print(f"{name}: shown under Xvfb ({shot})")
    else:
        print(f"{name}: not shown under Xvfb", file=sys.stderr)
        faults += 1
sys.exit(1 if faults else 0)
