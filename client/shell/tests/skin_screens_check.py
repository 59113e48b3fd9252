#!/usr/bin/env python3
"""Runs scripts/run on a build folder under Xvfb at four screen sizes and checks the main window's
skin buttons in each screenshot: every button's rectangle, placed from the program folder's
SkinSet.ini and scaled as the background is (screen size / 1024 x 768), shows exactly one state of
its face under its icon as ImageMagick composes it from the skin files (normal, or the disabled
grey), and no two buttons or the volume slider overlap. The screenshots stay in
BUILD_DIR/run/screens.

Usage: skin_screens_check.py SOURCE_DIR BUILD_DIR
"""
import concurrent.futures
import configparser
import os
import shutil
import subprocess
import sys

source, build = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(source, "client/ui/resources"))
import skin_names  # noqa: E402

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
SIZES = [(1024, 768), (1280, 1024), (1920, 1080), (2560, 1440)]


def magick(*args):
    return subprocess.run(["convert", *args], check=True, capture_output=True)


def size_of(path):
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
    for width, height in SIZES:
        env = dict(os.environ, VX_BUILD_DIR=build, VX_NO_BUILD="1", VX_RUN_SECONDS="90", VX_RUN_UNTIL_SHOT="1",
                   VX_RUN_SCREEN=f"{width}x{height}")
        env.pop("DISPLAY", None)
        run = subprocess.run([os.path.join(source, "scripts/run")], cwd=source, env=env,
                             capture_output=True, text=True, timeout=300)
        shot = os.path.join(build, "screenshot.png")
        if run.returncode != 0 or not os.path.exists(shot):
            print(run.stdout, run.stderr, file=sys.stderr)
            sys.exit(f"scripts/run at {width}x{height} left no screenshot")
        kept = os.path.join(screens, f"main_{width}x{height}.png")
        shutil.copyfile(shot, kept)
        scratch = os.path.join(screens, f"{width}x{height}")
        os.makedirs(scratch, exist_ok=True)
        found = check(width, height, kept, os.path.join(build, "home"), scratch)
        print(f"{width}x{height}: {len(found)} faults, screenshot {kept}")
        faults += found
    for f in faults:
        print(f, file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
