#!/usr/bin/env python3
"""Runs scripts/run on a build folder under Xvfb until its screenshot is taken and checks it:
each of the four panes (where the wall's grid puts them on the 1920 x 1080 screen, the pane bar
below) must match one frame of the D1 clip as ffmpeg decodes it, scaled to the pane.

Usage: run_check.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import sys
import tempfile

source, build = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(source, "tests", "fixtures"))
from process_group import run_group  # noqa: E402
from wall_panes import MATCH_DB, pane_psnrs  # noqa: E402
# The client closes once its screenshot is taken; the seconds only bound a run that never gets there.
# Out of time, the client, the simulator and the display stop with the script.
env = dict(os.environ, VX_BUILD_DIR=build, VX_NO_BUILD="1", VX_RUN_UNTIL_SHOT="1", VX_RUN_SECONDS="90",
           DISPLAY="")
env.pop("DISPLAY")
run = run_group([os.path.join(source, "scripts/run")], cwd=source, env=env,
                capture_output=True, text=True, timeout=120)
print(run.stdout)
print(run.stderr, file=sys.stderr)
if run.returncode != 0:
    sys.exit("scripts/run failed")
if os.stat(os.path.join(build, "run", "operator.txt")).st_mode & 0o777 != 0o600:
    sys.exit("operator.txt may be read by others")
if not re.search(r"^operator: \S+$", run.stdout, re.M) or not re.search(r"^password: \S+$", run.stdout, re.M):
    sys.exit("the operator's name and password were not printed")
shot = os.path.join(build, "screenshot.png")
clip = os.path.join(build, "fixtures", "d1.h264")

worst = 99.0
for i, (best, frames) in enumerate(pane_psnrs(shot, clip)):
    print(f"pane {i}: best PSNR {best:.1f} dB over {frames} frames")
    worst = min(worst, best)
sys.exit(0 if worst > MATCH_DB else "a pane does not show the channel's picture")
