#!/usr/bin/env python3
"""Draws the player's built-in pictures at the sizes its windows expect (JPEG pictures through
cjpeg, bitmaps as BMP) into skin/, and writes manifest.txt. Deterministic; run it again after
changing a picture here and commit what it writes.

    make_player_skin.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "client", "ui", "resources"))
from make_skin import MAGENTA, Canvas, bmp_bytes, button_strip, hue, ico_bytes, jpeg_bytes, shade  # noqa: E402

PANEL = (36, 44, 72)

# Button glyphs by bitmap id: (label, two-state).
GLYPHS = {
    150: ("LP", False), 151: ("FB", False), 152: ("SP", False), 153: ("1", False),
    154: ("4", False), 155: ("B", False), 156: ("F", False), 158: ("O", False),
    159: ("PA", False), 160: ("PL", False), 163: ("2", False), 164: ("SN", False),
    165: ("S", True), 167: ("3", False), 168: ("X", False), 169: ("ST", False),
    192: ("-", False), 201: ("FS", False), 205: ("SE", False), 207: ("UP", False),
    208: ("DN", False), 209: ("+", True), 211: ("VM", False), 212: ("AL", False),
    220: ("AR", False), 223: ("F", True), 224: ("M", True),
}
# Sizes of the glyphs (one image; two-state ones hold two side by side).
GLYPH_SIZE = {192: (26, 20), 168: (26, 20), 209: (7, 50), 223: (16, 15), 224: (16, 15)}
# Three-state faces: (cell width, height).
FACES = {176: (26, 26), 193: (26, 20), 206: (60, 20), 210: (7, 50), 222: (16, 15)}


def main_skin():
    c = Canvas(722, 672)
    c.gradient(0, 0, 722, 672, (70, 84, 130), PANEL)
    c.rect(0, 0, 722, 25, (24, 32, 60))
    c.rect(8, 25, 714, 603, (0, 0, 0))
    c.bevel(7, 24, 715, 604, (20, 20, 30), (120, 130, 170))
    return c


def track(w, h):
    c = Canvas(w * 2, h)
    c.gradient(0, 0, w, h, (60, 60, 80), (30, 30, 40))
    c.gradient(w, 0, 2 * w, h, (120, 170, 255), (40, 90, 200))
    return c


def glyph(bid):
    label, two = GLYPHS[bid]
    w, h = GLYPH_SIZE.get(bid, (26, 26))
    c = Canvas(w * (2 if two else 1), h, MAGENTA)
    for i in range(2 if two else 1):
        colour = (255, 255, 255) if i == 0 else (255, 210, 60)
        c.text_centred(i * w, 0, (i + 1) * w, h, label[: max(1, w // 8)], colour)
    return c


def thumb(w, h):
    c = Canvas(w * 3, h)
    for i, f in enumerate((1.0, 1.3, 0.7)):
        c.gradient(i * w, 0, (i + 1) * w, h, shade((200, 200, 220), f), shade((120, 120, 150), f))
        c.bevel(i * w, 0, (i + 1) * w, h, (255, 255, 255), (40, 40, 60))
    return c


def box_faces(radio):
    c = Canvas(104, 13, MAGENTA)
    for i in range(8):
        x0 = i * 13
        fill = [(255, 255, 255), (230, 240, 255), (200, 200, 210), (180, 180, 180)][i % 4]
        c.rect(x0 + 1, 1, x0 + 12, 12, fill)
        c.bevel(x0 + 1, 1, x0 + 12, 12, (60, 60, 80), (60, 60, 80))
        if i >= 4:
            c.rect(x0 + 4, 4, x0 + 9, 9, (20, 40, 120))
    return c


def window_icon(size):
    """The window icon: a play triangle on a round blue face, magenta transparent."""
    c = Canvas(size, size, MAGENTA)
    r = size / 2.0
    for y in range(size):
        for x in range(size):
            if (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2 <= r * r:
                c.px[y][x] = (30, 90, 200)
    for y in range(size // 4, size - size // 4):
        half = min(y - size // 4, size - size // 4 - 1 - y)
        for x in range(size * 3 // 8, size * 3 // 8 + half + 1):
            c.px[y][x] = (255, 255, 255)
    return c


def plain(w, h, seed, label=""):
    c = Canvas(w, h)
    c.gradient(0, 0, w, h, shade(hue(seed, 0.3, 0.6), 1.2), shade(hue(seed, 0.3, 0.6), 0.7))
    if label:
        c.text_centred(0, 0, w, h, label, (255, 255, 255))
    return c


def pictures():
    """(kind, id, canvas)"""
    yield "IMAGE", 157, main_skin()
    yield "IMAGE", 162, track(612, 9)
    yield "IMAGE", 198, track(68, 13)
    yield "IMAGE", 166, plain(46, 11, 166)
    yield "IMAGE", 203, plain(200, 577, 203, "SEARCH")
    yield "IMAGE", 213, plain(200, 26, 213)
    yield "IMAGE", 214, plain(200, 69, 214)
    yield "ICON", 128, [(window_icon(16), 32), (window_icon(32), 32)]
    yield "BITMAP", 204, box_faces(True)
    yield "BITMAP", 215, box_faces(False)
    yield "BITMAP", 161, thumb(11, 13)
    yield "BITMAP", 199, thumb(9, 13)
    for bid, (w, h) in FACES.items():
        yield "BITMAP", bid, button_strip("", bid, 3, w, h)
    for bid in GLYPHS:
        yield "BITMAP", bid, glyph(bid)


def main():
    out = os.path.join(HERE, "skin")
    os.makedirs(out, exist_ok=True)
    lines = ["# Written by make_player_skin.py: the player's built-in pictures."]
    for kind, rid, canvas in pictures():
        ext = {"IMAGE": "jpg", "ICON": "ico"}.get(kind, "bmp")
        name = "%s_%d.%s" % (kind.lower(), rid, ext)
        data = {"IMAGE": jpeg_bytes, "ICON": ico_bytes}.get(kind, bmp_bytes)(canvas)
        open(os.path.join(out, name), "wb").write(data)
        lines.append("%s %d skin/%s" % (kind, rid, name))
    open(os.path.join(HERE, "manifest.txt"), "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
