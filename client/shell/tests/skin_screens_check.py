#!/usr/bin/env python3
"""Runs scripts/run on a build folder under Xvfb at four screen sizes and checks the main window's
skin buttons in each screenshot: every button's rectangle, placed from the program folder's
SkinSet.ini and scaled as the background is (screen size / 1024 x 768), shows exactly one state of
its face under its icon as ImageMagick composes it from the skin files (normal, or the disabled
grey), and no two buttons or the volume slider overlap. The texts of the disk panel and of the
pane bars read at a contrast of 4.5:1 or more (WCAG AA) against what is behind them and grow
with the skin as far as their room allows. The 1920 x 1080 run is made again as a Chinese
user's session (zh_CN locale). The screenshots stay in BUILD_DIR/run/screens.

Usage: skin_screens_check.py SOURCE_DIR BUILD_DIR
"""
import concurrent.futures
import configparser
import functools
import os
import shutil
import subprocess
import sys

source, build = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(source, "client/ui/resources"))
import skin_names  # noqa: E402
sys.path.insert(0, os.path.join(source, "tests/fixtures"))
from process_group import run_group  # noqa: E402
from text_contrast import AA, text_lines  # noqa: E402
from wall_panes import panes  # noqa: E402

PICTURES = dict(skin_names.PICTURES)
FACE, CAPTION_FACE = 134, 133
# Button name in [BUTTONINFO], icon ids it may show (the login button's while a login runs), two
# images side by side.
BAR = [("onepic", (179,)), ("fourpic", (182,)), ("ninepic", (183,)), ("sixteenpic", (184,)),
       ("twentyfive", (181,)), ("thirtysix", (180,)), ("fullscreen", (189,)), ("screenstyle", (379,)),
       ("login", (191, 403)), ("logout", (190,)), ("serverset", (200,)), ("connect", (193,)),
       ("disconnect", (192,)), ("snapshot", (185,)), ("record", (194,)), ("sound", (186,)),
       ("talkback", (195,)), ("clearalarm", (196,)), ("prevpage", (187,)), ("cycle", (373,)),
       ("nextpage", (188,)), ("showmap", (197,)), ("editmap", (365,)), ("servergroup", (209,)),
       ("localset", (199,)), ("logview", (249,)), ("localplay", (380,))]
TWO_STATE = {"sound"}
CAPTION = [("exit", 137), ("minimize", 138), ("about", 139)]
SIZES = [(1024, 768, ""), (1280, 1024, ""), (1920, 1080, ""), (2560, 1440, ""), (1920, 1080, "zh")]
SESSIONS = {"": {}, "zh": {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"}}
BASE_TEXT = 11  # pixels: the dialog font at 1024 x 768
BAR_ROOM = 26 * 3 // 5  # the tallest caption the pane bar's height leaves room for


def magick(*args):
    return subprocess.run(["convert", *args], check=True, capture_output=True)


@functools.lru_cache(maxsize=None)
def size_of(path):
    """A skin picture's size; the files do not change while the check runs."""
    out = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True)
    w, h = out.stdout.split()
    return int(w), int(h)


def differing(a, b):
    out = subprocess.run(["compare", "-metric", "AE", "-fuzz", "3%", a, b, "null:"], capture_output=True, text=True)
    try:
        return int(float(out.stderr.split()[0]))
    except (ValueError, IndexError):
        return -1


def picture(skin, pid):
    """The program folder's skin file; one the program has not needed yet is still its built-in
    copy."""
    path = skin + PICTURES[pid]
    return path if os.path.exists(path) else os.path.join(source, "client/ui/resources/skin", PICTURES[pid])


def expected(skin, face, icon, half, disabled, size, out):
    """The face's normal cell with the icon (or its half) centred over it, magenta transparent,
    greyed when disabled, sampled to the button's size as the toolkit's nearest mapping does."""
    fw, fh = size_of(picture(skin, face))
    iw, ih = size_of(picture(skin, icon))
    cw = fw // 3
    if half is not None:
        iw //= 2
    args = [picture(skin, face), "-crop", f"{cw}x{fh}+0+0", "+repage",
            "(", picture(skin, icon), "-crop", f"{iw}x{ih}+{(half or 0) * iw}+0", "+repage",
            "-transparent", "#ff00ff", ")", "-geometry", f"{(cw - iw) // 2:+d}{(fh - ih) // 2:+d}", "-composite"]
    if disabled:
        args += ["-fx", "(96+floor((30*r+59*g+11*b)*255/100)*5/8)/255"]
    args += ["-define", "sample:offset=50.1x50.1", "-sample", f"{size[0]}x{size[1]}!", out]
    magick(*args)


def check(width, height, shot, home, scratch):
    skin = os.path.join(home, "Skin") + "/"
    ini = configparser.ConfigParser(strict=False)
    ini.read(skin + "SkinSet.ini", encoding="latin-1")
    sx, sy = width / 1024, height / 768
    faults = []
    rects = []
    buttons = [(name, FACE, icons, ini.getint("BUTTONINFO", name + "_x"), ini.getint("BUTTONINFO", name + "_y"))
               for name, icons in BAR]
    buttons += [(name, CAPTION_FACE, (icon,), ini.getint("SYSTEM", name + "_x"), ini.getint("SYSTEM", name + "_y"))
                for name, icon in CAPTION]
    def fewest_differing(name, face, icons, rect):
        crop = os.path.join(scratch, f"shown_{name}.png")
        magick(shot, "-crop", "%dx%d+%d+%d" % (rect[2], rect[3], rect[0], rect[1]), "+repage", crop)
        best = None
        for icon in icons:
            for half in ((0, 1) if name in TWO_STATE else (None,)):
                for disabled in (False, True):
                    want = os.path.join(scratch, f"expected_{name}.png")
                    expected(skin, face, icon, half, disabled, rect[2:], want)
                    n = differing(crop, want)
                    if n >= 0 and (best is None or n < best):
                        best = n
        return best

    checks = []
    for name, face, icons, x, y in buttons:
        fw, fh = size_of(picture(skin, face))
        rect = (int(x * sx), int(y * sy), int(fw // 3 * sx), int(fh * sy))
        rects.append((name, rect))
        checks.append((name, face, icons, rect))
    # Each button's files are its own: two at once, the two processors the test is given.
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        bests = list(pool.map(lambda c: fewest_differing(*c), checks))
    for (name, _, _, rect), best in zip(checks, bests):
        if best != 0:
            faults.append(f"{width}x{height} {name} at {rect}: {best} pixels differ from every state")
    track_w, track_h = size_of(picture(skin, 136))
    vx, vy = ini.getint("BUTTONINFO", "volume_x"), ini.getint("BUTTONINFO", "volume_y")
    rects.append(("volume", (int(vx * sx), int(vy * sy), int(track_w // 2 * sx), int(track_h * sy))))
    for i, (a, (ax, ay, aw, ah)) in enumerate(rects):
        if ax < 0 or ay < 0 or ax + aw > width or ay + ah > height:
            faults.append(f"{width}x{height} {a} leaves the screen")
        for b, (bx, by, bw, bh) in rects[i + 1:]:
            if ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah:
                faults.append(f"{width}x{height} {a} overlaps {b}")
    return faults


def text_scale(width, height, room=0):
    """How much the texts should have grown: the smaller stretch of the skin, at least 1, within
    the room the layout gives."""
    grown = int(BASE_TEXT * max(1.0, min(width / 1024, height / 768)) + 0.5)
    return (min(grown, room) if room else grown) / BASE_TEXT


def texts(width, height, shot, ini):
    """{name: (top, bottom, contrast)} of the disk panel's four label lines and each pane bar's
    caption."""
    sx, sy = width / 1024, height / 768
    left = int(ini.getint("SYSTEM", "marginleft", fallback=5) * sx) + 2
    right = int(ini.getint("VIDEO_WND", "imageleft", fallback=180) * sx) - 4
    top = int(ini.getint("VIDEO_WND", "imagetop", fallback=22) * sy)
    # The logo and the disk panel down to the tab sheet (the first light rows below them).
    found = {}
    column = text_lines(shot, left, top, right - left, height // 3, light=0.4)
    for i, line in enumerate(column[-4:]):
        found[f"disk label {i + 1}"] = line
    for i, (x, y, w, h) in enumerate(panes(width, height)):
        for j, line in enumerate(text_lines(shot, x + w // 2, y + h, w // 2 - 2, 26)):
            found[f"pane {i} caption" + (f" {j}" if j else "")] = line
    return found


def check_texts(width, height, found, base):
    faults = []
    for name, (top, bottom, contrast) in found.items():
        if contrast < AA:
            faults.append(f"{width}x{height} {name}: contrast {contrast:.2f}:1 is below {AA}:1")
        if base and name in base:
            room = BAR_ROOM if name.startswith("pane") else 0
            want = text_scale(width, height, room) * (base[name][1] - base[name][0] + 1)
            if bottom - top + 1 < 0.85 * want:
                faults.append(f"{width}x{height} {name}: {bottom - top + 1} pixels high, not grown to {want:.0f}")
    names = set(found)
    for name in [f"disk label {i}" for i in range(1, 5)] + [f"pane {i} caption" for i in range(4)]:
        if name not in names:
            faults.append(f"{width}x{height} {name}: no text found")
    return faults


def main():
    if not (shutil.which("convert") and shutil.which("compare") and shutil.which("Xvfb")):
        # Missing tools fail under CI; elsewhere the test is skipped.
        if os.environ.get("CI") == "true":
            sys.exit("ImageMagick or Xvfb is missing")
        print("skipped: ImageMagick or Xvfb is missing")
        sys.exit(77)
    screens = os.path.join(build, "run", "screens")
    os.makedirs(screens, exist_ok=True)
    faults = []
    base = None  # the texts at 1024 x 768
    for width, height, language in SIZES:
        env = dict(os.environ, **SESSIONS[language], VX_BUILD_DIR=build, VX_NO_BUILD="1", VX_RUN_SECONDS="90",
                   VX_RUN_UNTIL_SHOT="1", VX_RUN_SCREEN=f"{width}x{height}")
        env.pop("DISPLAY", None)
        run = run_group([os.path.join(source, "scripts/run")], cwd=source, env=env,
                        capture_output=True, text=True, timeout=300)
        shot = os.path.join(build, "screenshot.png")
        if run.returncode != 0 or not os.path.exists(shot):
            print(run.stdout, run.stderr, file=sys.stderr)
            sys.exit(f"scripts/run at {width}x{height} left no screenshot")
        tag = f"{width}x{height}" + (f"_{language}" if language else "")
        kept = os.path.join(screens, f"main_{tag}.png")
        shutil.copyfile(shot, kept)
        scratch = os.path.join(screens, tag)
        os.makedirs(scratch, exist_ok=True)
        home = os.path.join(build, "home")
        found = check(width, height, kept, home, scratch)
        ini = configparser.ConfigParser(strict=False)
        ini.read(os.path.join(home, "Skin", "SkinSet.ini"), encoding="latin-1")
        lines = texts(width, height, kept, ini)
        for name, (top, bottom, contrast) in sorted(lines.items()):
            print(f"{tag} {name}: rows {top}-{bottom}, contrast {contrast:.2f}:1")
        found += check_texts(width, height, lines, base)
        if base is None:
            base = lines
        print(f"{tag}: {len(found)} faults, screenshot {kept}")
        faults += found
    for f in faults:
        print(f, file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
