#!/usr/bin/env python3
"""Runs the shell's grab tests (the control panel of a PTZ device and of a kind 1 device, the
cycle assign and preset cycle dialogs, the alarm window) under Xvfb at 1920 x 1080 with the real window system,
then offscreen as every other test runs, and compares each pair of pictures with ImageMagick:
they must agree pixel for pixel. Both runs happen twice: in English, and as a Chinese user's
session (zh_CN locale, the built-in Chinese language file). The
warnings of damaged stores (a message box, the login dialog's cause) must be on the Xvfb screen
too, their tests checking their texts there; their frames and buttons are the window system's
(an inactive title, icons on the buttons), so they are kept to look at, not compared. The
pictures stay in BUILD_DIR/grabs/xcb and BUILD_DIR/grabs/offscreen (Chinese: xcb_zh and
offscreen_zh).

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
NAMES = sys.argv[3:] or ["control_kind0", "control_kind1", "cycle_assign", "preset_cycle", "alarm_window"]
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


# A language: the folder suffix and what the session sets (VX_GRAB_LANGUAGE_FILE: the built-in
# language file the tests load in place of the English one, in the same folder).
LANGUAGES = [("", {}),
             ("_zh", {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8", "VX_GRAB_LANGUAGE_FILE": "Multi_ch.ini"})]

faults = 0
for suffix, session in LANGUAGES:
    base = dict(os.environ, **session)
    base.pop("VX_UI_PLATFORM", None)
    with xvfb_display("1920x1080") as display:
        run(dict(base, DISPLAY=display, VX_UI_PLATFORM="xcb"), os.path.join(build, "grabs", "xcb" + suffix))
    offscreen = dict(base, VX_UI_SCREEN="1920x1080")
    offscreen.pop("DISPLAY", None)
    run(offscreen, os.path.join(build, "grabs", "offscreen" + suffix))

    for name in NAMES:
        a = os.path.join(build, "grabs", "xcb" + suffix, name + ".png")
        b = os.path.join(build, "grabs", "offscreen" + suffix, name + ".png")
        if not (os.path.exists(a) and os.path.exists(b)):
            print(f"{name}{suffix}: a picture is missing", file=sys.stderr)
            faults += 1
            continue
        out = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
        differing = out.stderr.strip()
        print(f"{name}{suffix}: {differing} pixels differ between Xvfb and offscreen ({a})")
        if differing != "0":
            faults += 1
    for name in SHOWN:
        shot = os.path.join(build, "grabs", "xcb" + suffix, name + ".png")
        if os.path.exists(shot):
            print(f"{name}{suffix}: shown under Xvfb ({shot})")
        else:
            print(f"{name}{suffix}: not shown under Xvfb", file=sys.stderr)
            faults += 1
sys.exit(1 if faults else 0)
