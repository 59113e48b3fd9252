#!/usr/bin/env python3
"""Draws the built-in skin: every icon (ICO), bitmap (BMP) and picture (JPEG, through cjpeg) the
client's windows load, into skin/. Deterministic; run it again after changing a picture here and
commit what it writes.

    make_skin.py [output folder]
"""
import colorsys
import math
import os
import struct
import subprocess
import sys
import tempfile

MAGENTA = (255, 0, 255)

# A 3x5 font for the letters on buttons and icons.
FONT = {
    "A": "010101111101101", "B": "110101110101110", "C": "011100100100011", "D": "110101101101110",
    "E": "111100110100111", "F": "111100110100100", "G": "011100101101011", "H": "101101111101101",
    "I": "111010010010111", "J": "001001001101010", "K": "101101110101101", "L": "100100100100111",
    "M": "101111111101101", "N": "110101101101101", "O": "010101101101010", "P": "110101110100100",
    "Q": "010101101110011", "R": "110101110101101", "S": "011100010001110", "T": "111010010010010",
    "U": "101101101101111", "V": "101101101101010", "W": "101101111111101", "X": "101101010101101",
    "Y": "101101010010010", "Z": "111001010100111", "0": "111101101101111", "1": "010110010010111",
    "2": "110001010100111", "3": "110001010001110", "4": "101101111001001", "5": "111100110001110",
    "6": "011100111101111", "7": "111001010010010", "8": "111101111101111", "9": "111101111001110",
    "+": "000010111010000", "-": "000000111000000",
}


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def gradient(self, x0, y0, x1, y1, top, bottom):
        span = max(1, y1 - y0 - 1)
        for y in range(y0, y1):
            t = (y - y0) / span
            c = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
            self.rect(x0, y, x1, y + 1, c)

    def bevel(self, x0, y0, x1, y1, light, dark):
        self.rect(x0, y0, x1, y0 + 1, light)
        self.rect(x0, y0, x0 + 1, y1, light)
        self.rect(x0, y1 - 1, x1, y1, dark)
        self.rect(x1 - 1, y0, x1, y1, dark)

    def text(self, x, y, s, c, scale=1):
        for ch in s.upper():
            bits = FONT.get(ch)
            if bits:
                for i, b in enumerate(bits):
                    if b == "1":
                        self.rect(x + (i % 3) * scale, y + (i // 3) * scale,
                                  x + (i % 3 + 1) * scale, y + (i // 3 + 1) * scale, c)
            x += 4 * scale

    def text_centred(self, x0, y0, x1, y1, s, c, scale=1):
        s = s[: max(1, (x1 - x0 - 2) // (4 * scale))]
        w = len(s) * 4 * scale - scale
        self.text(x0 + (x1 - x0 - w) // 2, y0 + (y1 - y0 - 5 * scale) // 2, s, c, scale)

    def rounded_corners(self, colour, r=2):
        for y in range(r):
            for x in range(r - y):
                self.set(x, y, colour)
                self.set(self.w - 1 - x, y, colour)


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c)


def hue(seed, s=0.55, v=0.8):
    r, g, b = colorsys.hsv_to_rgb((seed * 0.618034) % 1.0, s, v)
    return int(r * 255), int(g * 255), int(b * 255)


def bmp_bytes(canvas, bits=24, palette=None):
    w, h = canvas.w, canvas.h
    stride = (w * bits + 31) // 32 * 4
    rows = []
    index = {c: i for i, c in enumerate(palette or [])}
    for y in range(h - 1, -1, -1):
        row = bytearray()
        if bits == 24:
            for (r, g, b) in canvas.px[y]:
                row += bytes((b, g, r))
        else:
            acc, n = 0, 0
            for c in canvas.px[y]:
                acc = (acc << bits) | index[c]
                n += bits
                if n == 8:
                    row.append(acc)
                    acc, n = 0, 0
            if n:
                row.append(acc << (8 - n))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    pal = b""
    if bits <= 8:
        full = list(palette) + [(0, 0, 0)] * ((1 << bits) - len(palette))
        pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in full)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info) + len(pal)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + pal + pixels


def palette_of(canvas, bits):
    colours = sorted({c for row in canvas.px for c in row})
    if len(colours) > (1 << bits):
        raise SystemExit(f"{len(colours)} colours do not fit {bits} bits")
    return colours


def ico_bytes(images):
    """images: list of (canvas, bits) with bits 4 or 32; magenta pixels are transparent."""
    blobs = []
    for canvas, bits in images:
        w, h = canvas.w, canvas.h
        mask_stride = (w + 31) // 32 * 4
        mask = bytearray()
        for y in range(h - 1, -1, -1):
            row = bytearray(mask_stride)
            for x, c in enumerate(canvas.px[y]):
                if c == MAGENTA:
                    row[x // 8] |= 0x80 >> (x % 8)
            mask += row
        if bits == 32:
            xor = bytearray()
            for y in range(h - 1, -1, -1):
                for c in canvas.px[y]:
                    xor += bytes((0, 0, 0, 0)) if c == MAGENTA else bytes((c[2], c[1], c[0], 255))
            pal = b""
        else:
            opaque = Canvas(w, h)
            opaque.px = [[(0, 0, 0) if c == MAGENTA else c for c in row] for row in canvas.px]
            colours = palette_of(opaque, 4)
            body = bmp_bytes(opaque, 4, colours)
            pal = body[54:54 + 64]
            xor = body[54 + 64:]
        info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, bits, 0, len(xor) + len(mask), 0, 0, 0, 0)
        blobs.append((w, h, bits, info + pal + bytes(xor) + bytes(mask)))
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for w, h, bits, data in blobs:
        colours = 1 << bits if bits < 8 else 0
        out += struct.pack("<BBBBHHII", w % 256, h % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(d for _, _, _, d in blobs)


def jpeg_bytes(canvas):
    ppm = b"P6\n%d %d\n255\n" % (canvas.w, canvas.h) + b"".join(
        bytes(c) for row in canvas.px for c in row)
    with tempfile.NamedTemporaryFile(suffix=".ppm") as f:
        f.write(ppm)
        f.flush()
        return subprocess.run(["cjpeg", "-quality", "90", "-optimize", f.name],
                              check=True, capture_output=True).stdout


# --- the pictures -------------------------------------------------------------------------------

FRAME_BLUE = (0, 72, 241)


def button_strip(label, seed, cells=3, w=26, h=26):
    """A face of `cells` states side by side: normal, hover, pressed."""
    c = Canvas(w * cells, h)
    base = hue(seed, 0.35, 0.75)
    for i in range(cells):
        x0 = i * w
        f = (1.0, 1.2, 0.8)[i % 3]
        c.gradient(x0, 0, x0 + w, h, shade(base, f * 1.15), shade(base, f * 0.8))
        light, dark = ((255, 255, 255), (40, 40, 60)) if i % 3 != 2 else ((40, 40, 60), (255, 255, 255))
        c.bevel(x0, 0, x0 + w, h, light, dark)
        off = 1 if i % 3 == 2 else 0
        c.text_centred(x0 + off, off, x0 + w + off, h + off, label, (255, 255, 255))
    return c


def frame_button(kind, state):
    # Drawn opaque over the caption bar: the border takes the caption's blue.
    c = Canvas(19, 19, (0, 50, 200))
    base = {"Normal": FRAME_BLUE, "Over": (60, 130, 255), "Down": (0, 40, 160)}[state]
    if kind == "Exit":
        base = {"Normal": (200, 60, 40), "Over": (240, 90, 70), "Down": (150, 30, 20)}[state]
    c.gradient(1, 1, 18, 18, shade(base, 1.3), shade(base, 0.8))
    c.bevel(1, 1, 18, 18, (255, 255, 255), (0, 0, 60))
    white = (255, 255, 255)
    if kind == "Min":
        c.rect(5, 12, 14, 14, white)
    elif kind == "Max":
        c.rect(5, 5, 14, 14, white)
        c.rect(6, 7, 13, 13, base)
    elif kind == "Restore":
        c.rect(7, 4, 15, 11, white)
        c.rect(8, 6, 14, 10, base)
        c.rect(4, 8, 12, 15, white)
        c.rect(5, 10, 11, 14, base)
    else:
        for i in range(9):
            for d in (0, 1):
                c.set(5 + i + d, 5 + i, white)
                c.set(13 - i + d, 5 + i, white)
    return c


def caption(active):
    c = Canvas(66, 29)
    top, bottom = ((40, 110, 255), (0, 40, 180)) if active else ((150, 160, 190), (110, 120, 150))
    c.gradient(0, 0, 66, 29, top, bottom)
    c.rect(0, 0, 66, 1, shade(top, 1.3))
    c.rounded_corners(MAGENTA, 4)
    return c


def check_cells(radio):
    c = Canvas(13 * 8, 13, (0, 0, 0) if radio else (255, 255, 255))
    for k in range(8):
        x0 = 13 * k
        state = k % 4  # normal, hover, pressed, disabled
        checked = k >= 4
        face = [(255, 255, 255), (225, 238, 255), (190, 210, 240), (212, 208, 200)][state]
        edge = [(28, 81, 128), (60, 120, 220), (20, 60, 120), (160, 160, 150)][state]
        mark = (33, 161, 33) if state != 3 else (150, 150, 150)
        if radio:
            for y in range(13):
                for x in range(13):
                    d = (x - 6) ** 2 + (y - 6) ** 2
                    if d <= 36:
                        c.set(x0 + x, y, edge if d > 25 else face)
                    if checked and d <= 6:
                        c.set(x0 + x, y, mark)
        else:
            c.rect(x0, 0, x0 + 13, 13, edge)
            c.rect(x0 + 1, 1, x0 + 12, 12, face)
            if checked:
                for i, (x, y) in enumerate([(3, 6), (4, 7), (5, 8), (6, 7), (7, 6), (8, 5), (9, 4)]):
                    c.rect(x0 + x, y, x0 + x + 1, y + 2, mark)
    return c


def push_button():
    key = (154, 133, 106)
    c = Canvas(19 * 5, 23, key)
    for k in range(5):
        x0 = 19 * k
        top, bottom = [((250, 250, 250), (214, 208, 196)), ((255, 250, 235), (240, 200, 120)),
                       ((200, 196, 186), (236, 234, 228)), ((236, 236, 232), (236, 236, 232)),
                       ((245, 248, 255), (190, 205, 235))][k]
        c.gradient(x0 + 1, 1, x0 + 18, 22, top, bottom)
        edge = (0, 60, 116) if k != 3 else (202, 200, 187)
        c.rect(x0 + 2, 0, x0 + 17, 1, edge)
        c.rect(x0 + 2, 22, x0 + 17, 23, edge)
        c.rect(x0, 2, x0 + 1, 21, edge)
        c.rect(x0 + 18, 2, x0 + 19, 21, edge)
        for x, y in ((1, 1), (17, 1), (1, 21), (17, 21)):
            c.set(x0 + x, y, edge)
    return c


def tab_strip(bottom):
    c = Canvas(36, 20)
    for i, (top, low) in enumerate((((230, 232, 240), (196, 200, 214)), ((255, 255, 255), (236, 240, 250)))):
        x0 = 18 * i
        c.gradient(x0, 0, x0 + 18, 20, top, low)
        c.rect(x0, 0, x0 + 1, 20, (127, 157, 185))
        c.rect(x0 + 17, 0, x0 + 18, 20, (127, 157, 185))
        c.rect(x0, 0 if not bottom else 19, x0 + 18, 1 if not bottom else 20, (127, 157, 185))
        if i == 1:
            c.rect(x0 + 1, 1 if not bottom else 17, x0 + 17, 3 if not bottom else 19, (255, 200, 60))
    if bottom:
        c.px = c.px[::-1]
    return c


def arrow(direction, state):
    c = Canvas(14, 14, MAGENTA if state == "" else (0, 0, 0))
    face = {"NORMAL": (212, 220, 236), "FOCUS": (180, 200, 240), "DOWN": (140, 160, 210),
            "BACK": (236, 238, 244), "": MAGENTA}[state]
    if state:
        c.rect(0, 0, 14, 14, face)
        c.bevel(0, 0, 14, 14, (255, 255, 255), (110, 120, 150))
    if state == "BACK":
        return c
    ink = (40, 50, 90)
    for i in range(4):
        for j in range(-i, i + 1):
            if direction == "UP":
                c.set(7 + j, 5 + i, ink)
            elif direction == "DOWN":
                c.set(7 + j, 8 - i, ink)
            elif direction == "LEFT":
                c.set(5 + i, 7 + j, ink)
            elif direction == "RIGHT":
                c.set(8 - i, 7 + j, ink)
            elif direction in ("HORZ", "VERT"):
                pass
    if direction in ("HORZ", "VERT"):
        c.rect(4, 4, 10, 10, ink) if direction == "HORZ" else c.rect(5, 3, 9, 11, ink)
    return c


def small_symbol(label, colour, w=16, h=16):
    c = Canvas(w, h, MAGENTA)
    for y in range(h):
        for x in range(w):
            if (x - (w - 1) / 2) ** 2 + (y - (h - 1) / 2) ** 2 <= (min(w, h) / 2 - 0.5) ** 2:
                c.set(x, y, colour)
    c.text_centred(0, 0, w, h, label, (255, 255, 255))
    return c


def plain(w, h, seed, label=""):
    c = Canvas(w, h)
    base = hue(seed, 0.3, 0.85)
    c.gradient(0, 0, w, h, shade(base, 1.1), shade(base, 0.75))
    c.bevel(0, 0, w, h, shade(base, 1.3), shade(base, 0.5))
    if label:
        c.text_centred(0, 0, w, h, label, (255, 255, 255))
    return c


def main_back():
    c = Canvas(1024, 768)
    c.gradient(0, 0, 1024, 768, (36, 52, 96), (12, 20, 44))
    c.gradient(0, 0, 1024, 22, (40, 110, 255), (0, 40, 180))
    c.rect(180, 22, 1016, 702, (0, 0, 0))
    c.gradient(0, 712, 1024, 768, (60, 76, 120), (24, 32, 60))
    c.rect(0, 712, 1024, 713, (120, 140, 200))
    return c


def gradient_picture(w, h, top, bottom, label=""):
    c = Canvas(w, h)
    c.gradient(0, 0, w, h, top, bottom)
    if label:
        c.text_centred(0, 0, w, h, label, (230, 236, 250), 2 if h >= 20 else 1)
    return c


# --- icons drawn with anti-aliasing ------------------------------------------------------------
# Each icon is a list of (shape, colour) painted in order; a shape tells whether a point lies in
# it. Every pixel is sampled 4 x 4 times; its coverage blends the ink over the face colour the
# icon is meant for, and pixels the ink barely touches stay magenta (transparent).


SAMPLES = 4
INK = (244, 247, 255)
RED = (236, 64, 52)
GREEN = (80, 210, 100)
AMBER = (255, 196, 60)


def s_rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def s_circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def s_ring(cx, cy, r0, r1, a0=None, a1=None):
    """The ring between radii r0 and r1; with a0, a1 only the angles between (degrees, 0 at the
    right, counter-clockwise on screen)."""
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        if not r0 * r0 <= d <= r1 * r1:
            return False
        if a0 is None:
            return True
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return (a - a0) % 360 <= (a1 - a0) % 360
    return inside


def s_line(x0, y0, x1, y1, width):
    dx, dy = x1 - x0, y1 - y0
    n = dx * dx + dy * dy or 1

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / n))
        return (x - x0 - t * dx) ** 2 + (y - y0 - t * dy) ** 2 <= (width / 2) ** 2
    return inside


def s_poly(*points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            (xi, yi), (xj, yj) = points[i], points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def s_minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def s_union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def s_frame(x0, y0, x1, y1, t):
    return s_minus(s_rect(x0, y0, x1, y1), s_rect(x0 + t, y0 + t, x1 - t, y1 - t))


def render_icon(layers, w, h, under, ox=0):
    """Paints layers into a w x h canvas of magenta; ox shifts every shape (for side-by-side
    images)."""
    c = Canvas(w, h, MAGENTA)
    step = 1.0 / SAMPLES
    for py in range(h):
        for px in range(w):
            colour, alpha = under, 0.0
            for shape, ink in layers:
                hits = 0
                for j in range(SAMPLES):
                    for i in range(SAMPLES):
                        if shape(px - ox + (i + 0.5) * step, py + (j + 0.5) * step):
                            hits += 1
                if hits:
                    a = hits / (SAMPLES * SAMPLES)
                    colour = tuple(round(cv + (iv - cv) * a) for cv, iv in zip(colour, ink))
                    alpha = alpha + (1 - alpha) * a
            if alpha >= 0.12:
                c.set(px, py, colour)
    return c


def grid_icon(n):
    # An n x n wall inside 18 x 18 with one-pixel gaps (half a pixel for the finest grids).
    gap = 1.5 if n <= 3 else 1.0
    cell = (18 - gap * (n - 1)) / n
    shapes = [s_rect(2 + k * (cell + gap), 2 + m * (cell + gap), 2 + k * (cell + gap) + cell,
                     2 + m * (cell + gap) + cell) for k in range(n) for m in range(n)]
    return [(s_union(*shapes), INK)]


def arrow_head(x, y, direction, size):
    d = {"up": (0, -1), "down": (0, 1), "left": (-1, 0), "right": (1, 0)}[direction]
    px, py = -d[1], d[0]
    return s_poly((x + d[0] * size, y + d[1] * size), (x + px * size, y + py * size),
                  (x - px * size, y - py * size))


def plus_minus(sign, cx=16.5, cy=16.5, colour=INK):
    bar = [s_rect(cx - 3.5, cy - 1, cx + 3.5, cy + 1)]
    if sign == "+":
        bar.append(s_rect(cx - 1, cy - 3.5, cx + 1, cy + 3.5))
    return (s_union(*bar), colour)


def person(cx, cy):
    return s_union(s_circle(cx, cy - 4.5, 3.2), s_minus(s_circle(cx, cy + 6, 6.5), s_rect(-99, cy + 6, 99, 99)))


def gear(cx, cy, r):
    teeth = [s_line(cx + r * 0.55 * math.cos(a), cy + r * 0.55 * math.sin(a), cx + r * math.cos(a),
                    cy + r * math.sin(a), 2.6) for a in (k * math.pi / 4 for k in range(8))]
    return s_minus(s_union(s_circle(cx, cy, r * 0.78), *teeth), s_circle(cx, cy, r * 0.32))


def speaker():
    return s_poly((3, 8.5), (7, 8.5), (12, 4), (12, 18), (7, 13.5), (3, 13.5))


def cycle_arrow(cx, cy, r):
    return s_union(s_ring(cx, cy, r - 1.2, r + 1.2, 60, 330),
                   s_poly((cx + r * 0.5 + 3.8, cy - r * 0.87 + 1.2), (cx + r * 0.5 - 2.6, cy - r * 0.87 - 3.4),
                          (cx + r * 0.5 - 1.6, cy - r * 0.87 + 4.2)))


def magnifier():
    return s_union(s_ring(9, 9, 4.2, 6.2), s_line(13.2, 13.2, 18.5, 18.5, 2.8))


def document():
    return s_minus(s_poly((4, 2), (14, 2), (18, 6), (18, 20), (4, 20)),
                   s_union(*[s_rect(7, y, 15, y + 1.2) for y in (8, 11, 14, 17)]))


def map_shape():
    return s_poly((2, 5), (8, 3), (14, 5), (20, 3), (20, 17), (14, 19), (8, 17), (2, 19))


def server_box(y):
    return s_minus(s_rect(4, y, 18, y + 5), s_rect(13, y + 2, 15, y + 3))


def film_play():
    return s_union(s_minus(s_rect(2, 4, 20, 18), s_rect(5, 7, 17, 15)),
                   s_poly((9, 8), (14.5, 11), (9, 14)))


ICON_SIZE = 22
BUTTON_ICONS = {
    "OnePic_btn": lambda: grid_icon(1), "FourPic_btn": lambda: grid_icon(2),
    "NinePic_btn": lambda: grid_icon(3), "SixteenPic_btn": lambda: grid_icon(4),
    "25Pic_btn": lambda: grid_icon(5), "36Pic_btn": lambda: grid_icon(6),
    "FullScreen_btn": lambda: [(s_union(*[s_line(*p, 2.2) for p in (
        (3, 3, 8, 3), (3, 3, 3, 8), (19, 3, 14, 3), (19, 3, 19, 8), (3, 19, 8, 19), (3, 19, 3, 14),
        (19, 19, 14, 19), (19, 19, 19, 14))]), INK), (s_rect(8, 8, 14, 14), INK)],
    "ScreenStyle_btn": lambda: [(s_frame(2, 3, 20, 19, 1.8), INK), (s_rect(2, 14, 20, 19), INK),
                                (s_rect(5, 15.5, 9, 17.5), (90, 120, 190))],
    "Login_btn": lambda: [(person(9, 11), INK), plus_minus("+", 16.5, 15.5, GREEN)],
    "Logout_btn": lambda: [(person(9, 11), INK), plus_minus("-", 16.5, 15.5, RED)],
    "ServerSet_btn": lambda: [(s_union(server_box(3), server_box(9)), INK), (gear(15.5, 16, 5.5), AMBER)],
    "Connect_btn": lambda: [(s_union(s_line(3, 11, 8, 11, 2.4), s_line(14, 11, 19, 11, 2.4),
                                     s_rect(7, 6, 11, 16), s_rect(11, 8, 15, 14)), INK)],
    "Disconnect_btn": lambda: [(s_union(s_line(2, 11, 6, 11, 2.4), s_line(16, 11, 20, 11, 2.4),
                                        s_rect(5, 6, 9, 16), s_rect(13, 8, 17, 14)), INK),
                               (s_line(8, 18, 14, 4, 2.2), RED)],
    "SnapShot_btn": lambda: [(s_minus(s_union(s_rect(2, 7, 20, 18), s_rect(7, 4, 14, 7)), s_circle(11, 12.5, 3.8)), INK),
                             (s_circle(11, 12.5, 2.2), INK)],
    "Record_btn": lambda: [(s_circle(11, 11, 7), RED), (s_ring(11, 11, 7, 8.2), INK)],
    "Talkback_btn": lambda: [(s_union(s_rect(8, 2, 14, 12), s_circle(11, 2 + 3, 3), s_circle(11, 12, 3),
                                      s_ring(11, 11, 5.2, 6.8, 180, 360), s_rect(10.2, 17, 11.8, 20),
                                      s_rect(7, 19, 15, 20.6)), INK)],
    "ClearAlarm_btn": lambda: [(s_union(s_poly((5, 16), (6.5, 8), (9, 4.5), (13, 4.5), (15.5, 8), (17, 16)),
                                        s_rect(3.5, 15.5, 18.5, 17.5), s_circle(11, 18.5, 2)), AMBER),
                               (s_line(4, 4, 18, 19, 2.2), RED)],
    "PrevPage_btn": lambda: [(s_union(s_poly((11, 4), (3, 11), (11, 18)), s_poly((19, 4), (11, 11), (19, 18))), INK)],
    "NextPage_btn": lambda: [(s_union(s_poly((3, 4), (11, 11), (3, 18)), s_poly((11, 4), (19, 11), (11, 18))), INK)],
    "Cycle_btn": lambda: [(cycle_arrow(11, 11.5, 7), INK)],
    "ShowMap_btn": lambda: [(map_shape(), INK), (s_union(s_line(8, 3.5, 8, 17, 1), s_line(14, 5, 14, 18.5, 1)), (90, 120, 190)),
                            (s_circle(11, 9, 2.2), RED)],
    "EditMap_btn": lambda: [(map_shape(), INK), (s_line(9, 16, 19, 6, 3), AMBER), (s_poly((7, 18.5), (8, 14.5), (10.5, 17)), (60, 60, 60))],
    "ServerGroup_btn": lambda: [(s_union(server_box(2), server_box(8.5), server_box(15)), INK)],
    "LocalSet_btn": lambda: [(gear(11, 11, 9), INK)],
    "LogView_btn": lambda: [(document(), INK)],
    "LocalPlay_btn": lambda: [(film_play(), INK)],
    "Exit_btn": lambda: [(s_union(s_line(6, 6, 16, 16, 2.4), s_line(16, 6, 6, 16, 2.4)), INK)],
    "Minimize_btn": lambda: [(s_rect(5, 14, 17, 16.5), INK)],
    "About_btn": lambda: [(s_union(s_circle(11, 5.5, 1.8), s_rect(9.8, 9, 12.2, 17)), INK)],
    "ptzup_btn": lambda: [(arrow_head(11, 10, "up", 7), INK)],
    "ptzdown_btn": lambda: [(arrow_head(11, 12, "down", 7), INK)],
    "ptzleft_btn": lambda: [(arrow_head(10, 11, "left", 7), INK)],
    "ptzright_btn": lambda: [(arrow_head(12, 11, "right", 7), INK)],
    "ptzauto_btn": lambda: [(cycle_arrow(11, 11.5, 6.5), INK)],
    "ZoomAdd_btn": lambda: [(magnifier(), INK), plus_minus("+", 9, 9)],
    "ZoomSub_btn": lambda: [(magnifier(), INK), plus_minus("-", 9, 9)],
    "FocusAdd_btn": lambda: [(s_union(s_ring(9, 9, 5, 6.6), s_circle(9, 9, 1.6)), INK), plus_minus("+")],
    "FocusSub_btn": lambda: [(s_union(s_ring(9, 9, 5, 6.6), s_circle(9, 9, 1.6)), INK), plus_minus("-")],
    "IrisAdd_btn": lambda: [(s_minus(s_circle(9, 9, 7), s_poly((9, 4), (13.3, 6.5), (13.3, 11.5), (9, 14), (4.7, 11.5), (4.7, 6.5))), INK), plus_minus("+")],
    "IrisSub_btn": lambda: [(s_minus(s_circle(9, 9, 7), s_poly((9, 4), (13.3, 6.5), (13.3, 11.5), (9, 14), (4.7, 11.5), (4.7, 6.5))), INK), plus_minus("-")],
}
# Two images side by side: off (unchecked) and on (checked).
TWO_STATE_ICONS = {
    "Sound_btn": (lambda: [(speaker(), INK), (s_union(s_line(14, 8, 19, 14, 2), s_line(19, 8, 14, 14, 2)), RED)],
                  lambda: [(speaker(), INK), (s_union(s_ring(11, 11, 4, 5.5, 300, 60), s_ring(11, 11, 7.5, 9, 300, 60)), INK)]),
    "Flip_btn": (lambda: [(s_union(arrow_head(11, 3, "up", 4.5), arrow_head(11, 19, "down", 4.5),
                                   s_rect(10, 5, 12, 17), s_rect(3, 10.2, 19, 11.8)), INK)], None),
    "Mirror_btn": (lambda: [(s_union(arrow_head(3, 11, "left", 4.5), arrow_head(19, 11, "right", 4.5),
                                     s_rect(5, 10, 17, 12), s_rect(10.2, 3, 11.8, 19)), INK)], None),
}


def recoloured(layers, colour):
    return [(shape, colour if ink == INK else ink) for shape, ink in layers]


def face_strip(w, h, base, radius=3):
    """A button face of three cells side by side: normal, hover (lighter), pressed (darker, the
    bevel turned in), with rounded corners in the surrounding bar's colour."""
    c = Canvas(w * 3, h)
    for i, f in enumerate((1.0, 1.35, 0.7)):
        x0 = i * w
        top, bottom = shade(base, f * 1.3), shade(base, f * 0.8)
        if i == 2:
            top, bottom = bottom, top
        c.gradient(x0, 0, x0 + w, h, top, bottom)
        light, dark = shade(base, f * 1.9), shade(base, f * 0.45)
        if i == 2:
            light, dark = dark, light
        c.bevel(x0, 0, x0 + w, h, light, dark)
        if i == 1:  # a highlight ring shows the hover clearly
            c.bevel(x0 + 1, 1, x0 + w - 1, h - 1, (255, 214, 110), (255, 214, 110))
    return c


FACE_BASE = (46, 70, 128)      # the bottom bar's buttons
CAPTION_BASE = (20, 70, 190)   # the caption's buttons
PANE_BASE = (52, 62, 92)       # the pane bar's buttons


def face_middle(base):
    return shade(base, 1.05)


def button_icon(stem):
    under = face_middle(CAPTION_BASE if stem in ("Exit_btn", "Minimize_btn", "About_btn") else
                        PANE_BASE if stem in ("Flip_btn", "Mirror_btn") else FACE_BASE)
    if stem in TWO_STATE_ICONS:
        off, on = TWO_STATE_ICONS[stem]
        off_layers = off()
        on_layers = on() if on else recoloured(off_layers, AMBER)
        left = render_icon(off_layers, ICON_SIZE, ICON_SIZE, under)
        right = render_icon(on_layers, ICON_SIZE, ICON_SIZE, under)
        c = Canvas(2 * ICON_SIZE, ICON_SIZE, MAGENTA)
        for y in range(ICON_SIZE):
            c.px[y] = left.px[y] + right.px[y]
        return c
    return render_icon(BUTTON_ICONS[stem](), ICON_SIZE, ICON_SIZE, under)


def label_of(name):
    stem = name.rsplit(".", 1)[0].replace("_btn", "").replace("ptz", "")
    special = {"OnePic": "1", "FourPic": "4", "NinePic": "9", "SixteenPic": "16", "25Pic": "25",
               "36Pic": "36", "ZoomAdd": "Z+", "ZoomSub": "Z-", "FocusAdd": "F+", "FocusSub": "F-",
               "IrisAdd": "I+", "IrisSub": "I-", "NextPage": "N", "PrevPage": "P"}
    return special.get(stem, "".join(ch for ch in stem if ch.isupper() or ch.isdigit())[:3] or stem[:2])


def picture(pid, name):
    """The drawing of one bitmap or JPEG picture and how it is stored: (canvas, bits)."""
    stem = name.rsplit(".", 1)[0]
    for kind in ("Min", "Max", "Restore", "Exit"):
        for state in ("Normal", "Over", "Down"):
            if stem == f"{kind}_{state}":
                return frame_button(kind, state), 24
    if stem == "Caption_back":
        return face_strip(24, 22, CAPTION_BASE), 24
    if stem in BUTTON_ICONS or stem in TWO_STATE_ICONS:
        return button_icon(stem), 24
    if stem in ("TitleBar_Active", "TitleBar_InActive"):
        return caption(stem != "TitleBar_InActive"), 24
    if stem == "CheckBox":
        return check_cells(False), 24
    if stem == "RadioBox":
        return check_cells(True), 24
    if stem == "pushbutton":
        return push_button(), 24
    if stem in ("TabCtrl", "TabCtrlBottom"):
        return tab_strip(stem == "TabCtrlBottom"), 24
    if stem.endswith("_arrow"):
        word = stem[: -len("_arrow")]
        for d in ("DOWN", "UP", "LEFT", "RIGHT", "HORZ", "VERT"):
            if word.startswith(d):
                return arrow(d, word[len(d):]), 24
    if stem in ("image_up", "image_do"):
        return arrow("UP" if stem == "image_up" else "DOWN", ""), 24
    if stem.startswith("Record") and stem[-1].isdigit():
        c = small_symbol("R", [(120, 120, 120), (220, 40, 40), (40, 160, 40), (230, 160, 20)][int(stem[-1])])
        return c, 4
    if stem in ("Sound0", "Sound1", "talk0", "talk1"):
        on = stem.endswith("1")
        return small_symbol("S" if stem.startswith("S") else "T", (40, 160, 40) if on else (120, 120, 120)), 4
    if stem == "MotionMask":
        c = Canvas(44, 36, (0, 0, 0))
        for y in range(36):
            for x in range(44):
                if (x // 4 + y // 4) % 2 == 0:
                    c.set(x, y, (255, 255, 255))
        return c, 1
    if stem == "State_tree":
        c = Canvas(64, 16, MAGENTA)
        for i, colour in enumerate([(160, 160, 160), (40, 160, 40), (230, 160, 20), (220, 40, 40)]):
            c.rect(16 * i + 3, 3, 16 * i + 13, 13, colour)
        return c, 8
    if stem == "Bottom_Base":
        # The pane bar's button face: normal, hover and pressed cells under the Flip and Mirror
        # icons.
        return face_strip(40, 26, PANE_BASE), 24
    if stem == "General_back":
        # The face of the bottom bar's buttons, one 26 x 26 cell per state.
        return face_strip(26, 26, FACE_BASE), 24
    if stem == "Tree_back":
        return gradient_picture(32, 32, (246, 248, 252), (226, 232, 244)), 24
    if stem == "Annunciator":
        return small_symbol("!", (220, 40, 40), 32, 32), 24
    if stem == "ptzbtn_base":
        return plain(180, 420, pid), 8
    if name.endswith(".jpg"):
        sizes = {"Left_panel": (170, 680), "Main_back": None, "Logo_base": (170, 60), "Disk_panel": (170, 100),
                 "Speed_line": (100, 8), "TimeText_base": (160, 20), "Volume_line": (60, 8),
                 "TabSheet_Btn": (240, 24)}
        if stem == "Main_back":
            return main_back(), 0
        if stem == "TabSheet_Btn":
            c = Canvas(240, 24)
            for i, (top, low) in enumerate((((236, 240, 250), (200, 210, 230)), ((255, 220, 140), (240, 180, 60)),
                                            ((220, 232, 255), (170, 196, 240)))):
                c.gradient(80 * i, 0, 80 * i + 80, 24, top, low)
                c.bevel(80 * i, 0, 80 * i + 80, 24, (255, 255, 255), (110, 120, 150))
            return c, 0
        w, h = sizes[stem]
        return gradient_picture(w, h, (70, 90, 140), (30, 40, 70), "VEXA" if stem == "Logo_base" else ""), 0
    # Every other bitmap is a button face of three cells.
    return button_strip(label_of(name), pid), 24


def icon(iid, name):
    stem = name.rsplit(".", 1)[0]
    colour = hue(iid, 0.7, 0.85)
    label = "".join(ch for ch in stem if ch.isupper())[:2] or stem[:1]
    small = small_symbol(label[:1], colour, 16, 16)
    # The 4-bit image holds at most 16 colours with its mask.
    big = small_symbol(label, colour, 32, 32)
    return [(small, 4), (big, 32)]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "skin")
    os.makedirs(out, exist_ok=True)
    import skin_names
    for iid, name in skin_names.ICONS:
        open(os.path.join(out, name), "wb").write(ico_bytes(icon(iid, name)))
    for pid, name in skin_names.PICTURES:
        canvas, bits = picture(pid, name)
        if name.endswith(".jpg"):
            data = jpeg_bytes(canvas)
        else:
            data = bmp_bytes(canvas, bits, palette_of(canvas, bits) if bits <= 8 else None)
        open(os.path.join(out, name), "wb").write(data)
    if out == os.path.join(here, "skin"):
        lines = ["# Written by make_skin.py: the client's built-in resources.", "STRINGS strings_en.txt"]
        lines += [f"ICON {iid} skin/{name}" for iid, name in skin_names.ICONS]
        lines += [f"{'IMAGE' if name.endswith('.jpg') else 'BITMAP'} {pid} skin/{name}"
                  for pid, name in skin_names.PICTURES]
        open(os.path.join(here, "manifest.txt"), "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
