#!/usr/bin/env python3
"""Runs the shell's grab tests (the control panel of a PTZ device and of a kind 1 device, the
cycle assign dialog) under Xvfb with the real window system, then offscreen as every other test
runs, and compares each pair of pictures with ImageMagick: they must agree pixel for pixel. The
pictures stay in BUILD_DIR/grabs/xcb and BUILD_DIR/grabs/offscreen.

Usage: grabs_check.py TEST_PROGRAM BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

program, build = sys.argv[1], sys.argv[2]
NAMES = ["control_kind0", "control_kind1", "cycle_assign"]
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


with tempfile.TemporaryDirectory() as tmp:
    # The desktop bus library the window system's plug-in loads keeps a buffer to the end.
    suppressions = os.path.join(tmp, "lsan.supp")
    with open(suppressions, "w") as f:
        f.write("leak:libdbus-1.so\n")
    lsan = ":".join(o for o in (os.environ.get("LSAN_OPTIONS", ""), "suppressions=" + suppressions) if o)
    base = dict(os.environ, LSAN_OPTIONS=lsan)
    base.pop("VX_UI_PLATFORM", None)
    display_file = os.path.join(tmp, "display")
    with open(display_file, "w") as fd:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(fd.fileno()), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"], pass_fds=(fd.fileno(),), stderr=subprocess.DEVNULL)
    try:
        display = ""
        for _ in range(200):
            display = open(display_file).read().strip()
            if display or xvfb.poll() is not None:
                break
            subprocess.run(["sleep", "0.05"])
        if not display:
            sys.exit("Xvfb did not start")
        run(dict(base, DISPLAY=":" + display, VX_UI_PLATFORM="xcb"), os.path.join(build, "grabs", "xcb"))
    finally:
        xvfb.terminate()
        xvfb.wait()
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
sys.exit(1 if faults else 0)
