#!/usr/bin/env python3
"""Draws the built-in skin: every icon (ICO), bitmap (BMP) and picture (JPEG, through cjpeg) the
client's windows load, into skin/. Deterministic; run it again after changing a picture here and
commit what it writes.

    make_skin.py [output folder]
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

MAGENTA = (255, 0, 255)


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

    def rounded_corners(self, colour, r=2):
        for y in range(r):
            for x in range(r - y):
                self.set(x, y, colour)
                self.set(self.w - 1 - x, y, colour)


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c)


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
                    alpha = 0 if c == MAGENTA else c[3] if len(c) == 4 else 255
                    xor += bytes((c[2], c[1], c[0], alpha)) if alpha else bytes(4)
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


def main_back():
    c = Canvas(1024, 768)
    c.gradient(0, 0, 1024, 768, (36, 52, 96), (12, 20, 44))
    c.gradient(0, 0, 1024, 22, (40, 110, 255), (0, 40, 180))
    c.rect(180, 22, 1016, 702, (0, 0, 0))
    c.gradient(0, 712, 1024, 768, (60, 76, 120), (24, 32, 60))
    c.rect(0, 712, 1024, 713, (120, 140, 200))
    return c


def gradient_picture(w, h, top, bottom):
    c = Canvas(w, h)
    c.gradient(0, 0, w, h, top, bottom)
    return c


def logo(w, h):
    """The left panel's head: the program's lens mark and its name in drawn strokes."""
    c = gradient_picture(w, h, (70, 90, 140), (30, 40, 70))
    k, y0, y1 = 2.2, 18, 42
    strokes = [
        s_line(60, y0, 68, y1, k), s_line(76, y0, 68, y1, k),                                  # V
        s_rect(82, y0 - k / 2, 84 + k / 2, y1 + k / 2), s_rect(82, y0 - k / 2, 96, y0 + k / 2),
        s_rect(82, 30 - k / 2, 94, 30 + k / 2), s_rect(82, y1 - k / 2, 96, y1 + k / 2),         # E
        s_line(101, y0, 115, y1, k), s_line(115, y0, 101, y1, k),                              # X
        s_line(120, y1, 128, y0, k), s_line(136, y1, 128, y0, k), s_rect(123, 34 - k / 2, 133, 34 + k / 2),  # A
    ]
    mark = [(s_circle(30, 30, 15), (250, 252, 255)), (s_circle(30, 30, 10.5), (30, 70, 170)),
            (s_circle(30, 30, 5.5), (120, 200, 255)), (s_circle(40, 19, 2.2), RED), (s_union(*strokes), (236, 242, 252))]
    drawn = render_alpha(mark, w, unit=w, height=h)
    for y in range(h):
        for x in range(w):
            p = drawn.px[y][x]
            if len(p) == 4:
                a = p[3] / 255
                c.px[y][x] = tuple(round(u + (v - u) * a) for u, v in zip(c.px[y][x], p[:3]))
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


def location_pin(cx, top, r):
    """A map pin: a round head of radius r whose point is 2.2 r below its top."""
    cy = top + r
    return s_minus(s_union(s_circle(cx, cy, r), s_poly((cx - r * 0.8, cy + r * 0.55), (cx + r * 0.8, cy + r * 0.55),
                                                         (cx, top + 2.4 * r))), s_circle(cx, cy, r * 0.4))


def light_bulb():
    return s_union(s_circle(11, 8, 5.5), s_poly((7.5, 11), (14.5, 11), (13.5, 15.5), (8.5, 15.5)))


def siren():
    return s_union(s_minus(s_circle(11, 12, 6.5), s_rect(0, 12, 22, 22)), s_rect(4.5, 12, 17.5, 15))


def siren_base():
    return s_rect(3, 15.5, 19, 18.5)


def siren_rays():
    return s_union(s_line(11, 1.5, 11, 3.8, 1.6), s_line(3.2, 4.2, 4.8, 5.8, 1.6), s_line(18.8, 4.2, 17.2, 5.8, 1.6),
                   s_line(0.8, 10.5, 2.8, 10.5, 1.6), s_line(21.2, 10.5, 19.2, 10.5, 1.6))



def slider_track(w, h):
    """Two halves: the empty groove (right of the thumb) and the filled one (left of it)."""
    c = Canvas(2 * w, h)
    for i, fill in enumerate(((24, 32, 60), (90, 170, 240))):
        x0 = i * w
        c.gradient(x0, 0, x0 + w, h, (54, 72, 118), (30, 42, 76))
        top = h // 2 - 2
        c.rect(x0 + 1, top, x0 + w - 1, top + 4, fill)
        c.rect(x0 + 1, top, x0 + w - 1, top + 1, shade(fill, 0.6))
    return c


def slider_thumb(w, h):
    """Three cells: normal, hover (lighter with the hover colour), dragged (darker)."""
    c = Canvas(3 * w, h)
    for i, (top, bottom) in enumerate((((236, 240, 250), (170, 182, 210)), ((255, 240, 200), (255, 200, 90)),
                                       ((170, 182, 210), (120, 134, 170)))):
        x0 = i * w
        c.gradient(x0, 0, x0 + w, h, (54, 72, 118), (30, 42, 76))
        c.gradient(x0 + 1, 1, x0 + w - 1, h - 1, top, bottom)
        c.bevel(x0 + 1, 1, x0 + w - 1, h - 1, (255, 255, 255), (60, 70, 100))
        for k in (-2, 0, 2):
            c.rect(x0 + w // 2 + k - 1, h // 2 - 3, x0 + w // 2 + k, h // 2 + 3, (90, 100, 130))
    return c


def preview_button():
    """The picture preview's button: a magnifier over a picture, normal and disabled halves on
    the button face colour."""
    face = (192, 192, 192)
    layers = with_rims(picture_frame() + [(s_union(s_ring(9.5, 9.5, 2.4, 3.6), s_line(12, 12, 15, 15, 1.8)), (40, 46, 60))], 0.5)
    normal = over(render_alpha(layers, 16), face, 0.0)
    c = Canvas(32, 16, face)
    for y in range(16):
        row = [face if p == MAGENTA else p for p in normal.px[y]]
        # Disabled: the same picture faded to greys near the face.
        grey = [(v, v, v) for v in (round(face[0] + ((30 * r + 59 * g + 11 * b) // 100 - face[0]) * 0.35)
                                    for r, g, b in row)]
        c.px[y] = row + grey
    return c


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
    # The login button while a login runs: the person with a red cross (cancel the login).
    "CancelLogin_btn": lambda: [(person(9, 11), INK), (s_union(s_line(13.5, 12.5, 19.5, 18.5, 2.2),
                                                              s_line(19.5, 12.5, 13.5, 18.5, 2.2)), RED)],
    # Presets: store the position (a pin with a plus), go to it (an arrow onto the pin).
    "Preset_btn": lambda: [(location_pin(9, 3, 6), INK), plus_minus("+", 16.5, 16.5, GREEN)],
    "Call_btn": lambda: [(location_pin(13, 3, 6), INK),
                         (s_union(s_line(2.5, 17, 8, 17, 2.2), arrow_head(9.5, 17, "right", 3.2)), GREEN)],
    # The wiper: a blade sweeping an arc over the glass.
    "Brush_btn": lambda: [(s_ring(11, 18, 11.5, 13, 25, 155), INK), (s_line(11, 18, 5, 7.5, 2.2), INK),
                          (s_circle(11, 18, 2.2), INK),
                          (s_union(*[s_union(s_circle(x, y, 1.6), s_poly((x - 1.5, y - 0.5), (x, y - 3.6), (x + 1.5, y - 0.5)))
                                     for x, y in ((14, 10), (17.5, 13.5), (12.5, 14.5))]), (120, 200, 255))],
    "Light_btn": lambda: [(light_bulb(), AMBER), (s_union(s_rect(8.5, 15.5, 13.5, 17), s_rect(9, 17.8, 13, 19.3)), INK),
                          (s_union(*[s_line(11 + 7 * math.cos(a), 8 - 7 * math.sin(a), 11 + 9.5 * math.cos(a),
                                            8 - 9.5 * math.sin(a), 1.4) for a in (0.35, 1.2, 1.94, 2.79)]), INK)],
    # The preset tour: set it up (the cycle with a gear), run it (the cycle with a play mark).
    "Presetloopset_btn": lambda: [(cycle_arrow(10, 10.5, 6.5), INK), (gear(16, 16, 5), AMBER)],
    "Presetloopgo_btn": lambda: [(cycle_arrow(11, 11.5, 7), INK), (s_poly((9, 8), (14.5, 11.5), (9, 15)), GREEN)],
}
# Two images side by side: off (unchecked) and on (checked).
TWO_STATE_ICONS = {
    "Sound_btn": (lambda: [(speaker(), INK), (s_union(s_line(14, 8, 19, 14, 2), s_line(19, 8, 14, 14, 2)), RED)],
                  lambda: [(speaker(), INK), (s_union(s_ring(11, 11, 4, 5.5, 300, 60), s_ring(11, 11, 7.5, 9, 300, 60)), INK)]),
    "Flip_btn": (lambda: [(s_union(arrow_head(11, 3, "up", 4.5), arrow_head(11, 19, "down", 4.5),
                                   s_rect(10, 5, 12, 17), s_rect(3, 10.2, 19, 11.8)), INK)], None),
    "Mirror_btn": (lambda: [(s_union(arrow_head(3, 11, "left", 4.5), arrow_head(19, 11, "right", 4.5),
                                     s_rect(5, 10, 17, 12), s_rect(10.2, 3, 11.8, 19)), INK)], None),
    # An alarm output: a grey siren when off, lit red with rays when on.
    "Annunciator": (lambda: [(siren(), (150, 156, 170)), (siren_base(), INK)],
                    lambda: [(siren(), RED), (siren_base(), INK), (siren_rays(), AMBER)]),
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
    if stem in MARKERS:
        return marker(stem), 4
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
    if stem == "ptzbtn_base":
        # The control panel's button face: as the bottom bar's.
        return face_strip(26, 26, FACE_BASE), 8
    if stem in ("Volume_btn", "speed_btn"):
        return slider_thumb(10, 18 if stem == "Volume_btn" else 16), 24
    if stem == "PrevPic_btn":
        return preview_button(), 24
    if name.endswith(".jpg"):
        sizes = {"Left_panel": (170, 680), "Main_back": None, "Logo_base": (170, 60), "Disk_panel": (170, 100),
                 "Speed_line": (100, 8), "TimeText_base": (160, 20), "Volume_line": (60, 8),
                 "TabSheet_Btn": (240, 24)}
        if stem == "Main_back":
            return main_back(), 0
        if stem in ("Volume_line", "Speed_line"):
            return slider_track(120 if stem == "Volume_line" else 100, 18 if stem == "Volume_line" else 16), 0
        if stem == "TabSheet_Btn":
            c = Canvas(240, 24)
            for i, (top, low) in enumerate((((236, 240, 250), (200, 210, 230)), ((255, 220, 140), (240, 180, 60)),
                                            ((220, 232, 255), (170, 196, 240)))):
                c.gradient(80 * i, 0, 80 * i + 80, 24, top, low)
                c.bevel(80 * i, 0, 80 * i + 80, 24, (255, 255, 255), (110, 120, 150))
            return c, 0
        w, h = sizes[stem]
        if stem == "Logo_base":
            return logo(w, h), 0
        return gradient_picture(w, h, (70, 90, 140), (30, 40, 70)), 0
    raise SystemExit(f"make_skin.py has no drawing for {name}")


# --- the pane bar's state markers and the icon files ---------------------------------------------
# Drawn in a 16-unit square and rendered at any size: the markers at 16 over the pane bar's
# colour (4-bit, magenta transparent), the icons at 16 and 32 with their own alpha, a dark rim
# round each shape so they read on the light tree and log lists.

PANE_BAR = (55, 65, 100)  # the pane bar's background brush
RIM = (28, 34, 52)
GREY = (150, 156, 170)
WHITE = (250, 252, 255)
BLUE = (70, 120, 220)
STEEL = (120, 136, 170)


def scaled(shape, s):
    return lambda x, y: shape(x / s, y / s)


def grown(shape, r):
    """The shape widened by r in every direction (eight probes): its rim."""
    probes = [(r * math.cos(k * math.pi / 4), r * math.sin(k * math.pi / 4)) for k in range(8)]
    return lambda x, y: shape(x, y) or any(shape(x + dx, y + dy) for dx, dy in probes)


def with_rims(layers, r=0.75):
    """Each layer under a dark rim of width r (in the 16-unit square); a detail inside a shape
    (a third item False) goes without."""
    out = []
    for shape, ink, *rim in layers:
        if rim == [False]:
            out.append((shape, ink))
        else:
            out += [(grown(shape, r), RIM), (shape, ink)]
    return out


def render_alpha(layers, size, unit=16, height=None):
    """Paints layers, given in a unit x unit square, into a size x size (or size x height)
    canvas of (r, g, b, a) pixels; a pixel nothing covers stays magenta."""
    s = size / unit
    c = Canvas(size, height or size, MAGENTA)
    step = 1.0 / SAMPLES
    for py in range(c.h):
        for px in range(size):
            pr = pg = pb = pa = 0.0  # premultiplied
            for shape, ink in layers:
                hits = sum(1 for j in range(SAMPLES) for i in range(SAMPLES)
                           if shape((px + (i + 0.5) * step) / s, (py + (j + 0.5) * step) / s))
                if hits:
                    a = hits / (SAMPLES * SAMPLES)
                    pr, pg, pb = (ink[0] * a + pr * (1 - a), ink[1] * a + pg * (1 - a), ink[2] * a + pb * (1 - a))
                    pa = a + pa * (1 - a)
            if pa > 0.02:
                c.set(px, py, (round(pr / pa), round(pg / pa), round(pb / pa), round(pa * 255)))
    return c


def over(c, under, keep=0.3):
    """The canvas's alpha pixels blended over a solid colour; faint ones become magenta."""
    out = Canvas(c.w, c.h, MAGENTA)
    for y in range(c.h):
        for x in range(c.w):
            p = c.px[y][x]
            if len(p) == 4 and p[3] >= keep * 255:
                a = p[3] / 255
                out.px[y][x] = tuple(round(u + (v - u) * a) for u, v in zip(under, p[:3]))
    return out


def fewer_colours(c, n):
    """The canvas with at most n colours: the two closest colours are merged (the more frequent
    one kept) until n remain. Magenta is never merged."""
    counts = {}
    for row in c.px:
        for p in row:
            counts[p] = counts.get(p, 0) + 1
    colours = [p for p in counts if p != MAGENTA]
    limit = n - (1 if MAGENTA in counts else 0)
    mapping = {p: p for p in counts}
    while len(colours) > limit:
        best = None
        for i in range(len(colours)):
            for j in range(i + 1, len(colours)):
                d = sum((a - b) ** 2 for a, b in zip(colours[i], colours[j]))
                if best is None or d < best[0]:
                    best = (d, i, j)
        _, i, j = best
        keep, drop = (colours[i], colours[j]) if counts[colours[i]] >= counts[colours[j]] else (colours[j], colours[i])
        counts[keep] += counts[drop]
        colours.remove(drop)
        for k, v in mapping.items():
            if v == drop:
                mapping[k] = keep
    out = Canvas(c.w, c.h)
    out.px = [[mapping[p] for p in row] for row in c.px]
    return out


def clock_face(cx, cy, r):
    return s_minus(s_circle(cx, cy, r), s_union(s_line(cx, cy, cx, cy - r * 0.7, r * 0.22),
                                                 s_line(cx, cy, cx + r * 0.55, cy, r * 0.22)))


def bell(cx, cy, r):
    """A bell of half-width r centred on (cx, cy)."""
    return s_union(s_poly((cx - r, cy + r * 0.7), (cx - r * 0.75, cy - r * 0.3), (cx - r * 0.45, cy - r * 0.9),
                          (cx + r * 0.45, cy - r * 0.9), (cx + r * 0.75, cy - r * 0.3), (cx + r, cy + r * 0.7)),
                   s_circle(cx, cy + r * 0.95, r * 0.3))


def small_speaker(cx, cy, k=1.0):
    return s_poly((cx - 5 * k, cy - 2 * k), (cx - 2.5 * k, cy - 2 * k), (cx + 1 * k, cy - 5 * k),
                  (cx + 1 * k, cy + 5 * k), (cx - 2.5 * k, cy + 2 * k), (cx - 5 * k, cy + 2 * k))


def waves(cx, cy, r0, r1, w=1.3):
    return s_union(s_ring(cx, cy, r0 - w / 2, r0 + w / 2, 305, 55), s_ring(cx, cy, r1 - w / 2, r1 + w / 2, 305, 55))


def microphone(cx, top):
    return s_union(s_rect(cx - 2, top + 2, cx + 2, top + 7), s_circle(cx, top + 2, 2), s_circle(cx, top + 7, 2),
                   s_ring(cx, top + 6.5, 3.3, 4.5, 180, 360), s_rect(cx - 0.6, top + 10.5, cx + 0.6, top + 12.5),
                   s_rect(cx - 2.5, top + 12.3, cx + 2.5, top + 13.5))


def cross(cx, cy, r, w=1.6):
    return s_union(s_line(cx - r, cy - r, cx + r, cy + r, w), s_line(cx + r, cy - r, cx - r, cy + r, w))


# The pane bar's markers: recording (off, by hand, on alarm, by schedule), sound and talk.
MARKERS = {
    "Record0": lambda: [(s_ring(8, 8, 4.2, 5.8), GREY)],
    "Record1": lambda: [(s_circle(8, 8, 6), WHITE), (s_circle(8, 8, 4.8), RED)],
    "Record2": lambda: [(bell(7, 7, 5.5), AMBER), (s_circle(12, 12, 3.6), WHITE), (s_circle(12, 12, 2.7), RED)],
    "Record3": lambda: [(clock_face(7, 7, 6), WHITE), (s_circle(12, 12, 3.6), WHITE), (s_circle(12, 12, 2.7), RED)],
    "Sound0": lambda: [(small_speaker(6, 8), GREY), (cross(12, 8, 2.3), GREY)],
    "Sound1": lambda: [(small_speaker(6, 8), WHITE), (waves(7, 8, 4.5, 7.5), GREEN)],
    "talk0": lambda: [(microphone(8, 1.5), GREY)],
    "talk1": lambda: [(microphone(6, 1.5), WHITE), (waves(7, 7, 5, 8), GREEN)],
}


def marker(stem):
    return fewer_colours(over(render_alpha(MARKERS[stem](), 16), PANE_BAR), 16)


# The icon files: the tree's devices, the log's kinds, the player's and the map's.
def surveillance_camera():
    body = s_poly((1.5, 3.5), (11, 3.5), (12.5, 5), (12.5, 8), (11, 9.5), (1.5, 9.5))
    lens = s_poly((12.5, 4.5), (15, 3.5), (15, 9.5), (12.5, 8.5))
    return [(s_union(body, lens), (208, 214, 228)), (s_circle(13.8, 6.5, 1.1), BLUE),
            (s_union(s_rect(5.5, 9.5, 7.5, 12.5), s_rect(3, 12.5, 10, 14.3)), STEEL)]


def badge(kind):
    """A small mark at the bottom right telling a device's state."""
    cx, cy, r = 12, 12, 3.8
    disc = s_circle(cx, cy, r)
    if kind == "display":
        return [(disc, (60, 180, 80)), (s_poly((cx - 1.4, cy - 2), (cx + 2.2, cy), (cx - 1.4, cy + 2)), WHITE)]
    if kind == "record":
        return [(disc, WHITE), (s_circle(cx, cy, r - 1.1), RED)]
    if kind == "alarm":
        return [(s_poly((cx, cy - r - 0.5), (cx + r + 0.5, cy + r - 0.5), (cx - r - 0.5, cy + r - 0.5)), RED),
                (s_union(s_rect(cx - 0.55, cy - 1.8, cx + 0.55, cy + 1), s_rect(cx - 0.55, cy + 1.6, cx + 0.55, cy + 2.6)), WHITE)]
    if kind == "schedule":
        return [(disc, WHITE), (clock_face(cx, cy, r - 0.9), BLUE)]
    if kind == "login":
        return [(disc, (60, 180, 80)), (s_union(s_line(cx - 1.8, cy, cx - 0.4, cy + 1.5, 1.2),
                                                s_line(cx - 0.4, cy + 1.5, cx + 2, cy - 1.6, 1.2)), WHITE)]
    if kind == "alert":
        return [(disc, RED), (s_union(s_rect(cx - 0.55, cy - 2.4, cx + 0.55, cy + 0.8), s_rect(cx - 0.55, cy + 1.4, cx + 0.55, cy + 2.5)), WHITE)]
    raise KeyError(kind)


def dvr():
    return [(s_poly((1, 5), (15, 5), (15, 11), (1, 11)), (96, 104, 124)), (s_rect(2.5, 6.5, 9, 9.5), (40, 46, 60)),
            (s_circle(12.5, 8, 1), (120, 220, 140))]


def document_icon(ink=(250, 250, 246)):
    page = s_poly((3, 1), (10, 1), (13, 4), (13, 15), (3, 15))
    lines = s_union(*[s_rect(5, y, 11, y + 0.9) for y in (5.5, 8, 10.5)])
    return [(page, ink), (lines, (110, 120, 140), False)]


def person_icon(cx, colour):
    return [(s_union(s_circle(cx, 4.5, 3), s_minus(s_circle(cx, 15, 6.2), s_rect(-9, 15, 30, 30))), colour)]


def folder():
    return [(s_poly((1, 3.5), (6, 3.5), (7.5, 5), (15, 5), (15, 13.5), (1, 13.5)), (236, 190, 70)),
            (s_poly((1, 7), (15, 7), (15, 13.5), (1, 13.5)), (250, 214, 110))]


def sensor(colour):
    """An alarm input: a motion sensor's box with its lens, and the waves it picks up."""
    return [(s_rect(4, 8, 12, 14.5), (226, 230, 238)), (s_circle(8, 11, 2.2), (60, 66, 84), False),
            (s_union(s_ring(8, 9, 3.6, 4.8, 35, 145), s_ring(8, 9, 6.2, 7.4, 35, 145)), colour)]


def siren_icon(colour):
    return [(s_union(s_minus(s_circle(8, 9, 5), s_rect(0, 9, 16, 16)), s_rect(3, 9, 13, 11.5)), colour),
            (s_rect(1.5, 11.5, 14.5, 14), STEEL),
            (s_union(s_line(8, 0.8, 8, 2.4, 1.2), s_line(2, 3, 3.2, 4.2, 1.2), s_line(14, 3, 12.8, 4.2, 1.2)), AMBER)]


def calendar():
    return [(s_rect(2, 3, 14, 15), (250, 250, 246)), (s_rect(2, 3, 14, 6.5), RED),
            (s_union(*[s_rect(4 + 2.6 * i, 8 + 2.4 * j, 5.6 + 2.6 * i, 9.4 + 2.4 * j) for i in range(4) for j in range(2)]),
             (110, 120, 140)), (s_union(s_rect(4.5, 1.5, 5.7, 4.5), s_rect(10.3, 1.5, 11.5, 4.5)), STEEL)]


def play_icon(kind):
    green = (60, 180, 80)
    if kind == "Play":
        return [(s_poly((4, 2), (14, 8), (4, 14)), green)]
    if kind == "Pause":
        return [(s_union(s_rect(3.5, 2.5, 6.8, 13.5), s_rect(9.2, 2.5, 12.5, 13.5)), BLUE)]
    if kind == "Stop":
        return [(s_rect(3, 3, 13, 13), (210, 60, 50))]
    if kind == "Fast":
        return [(s_union(s_poly((1.5, 3), (8, 8), (1.5, 13)), s_poly((8, 3), (14.5, 8), (8, 13))), BLUE)]
    if kind == "Slow":
        return [(s_union(s_minus(s_poly((1.5, 3), (8, 8), (1.5, 13)), s_poly((3, 6), (5.6, 8), (3, 10))),
                         s_minus(s_poly((8, 3), (14.5, 8), (8, 13)), s_poly((9.5, 6), (12.1, 8), (9.5, 10)))), BLUE)]
    if kind == "Step":
        return [(s_union(s_poly((2.5, 3), (10, 8), (2.5, 13)), s_rect(11, 3, 13.5, 13)), BLUE)]
    raise KeyError(kind)


def picture_frame():
    return [(s_rect(1, 2.5, 15, 13.5), (250, 250, 246)), (s_rect(2.5, 4, 13.5, 12), (150, 200, 240)),
            (s_poly((2.5, 12), (6.5, 7), (9, 10), (10.5, 8.5), (13.5, 12)), (70, 160, 80)), (s_circle(11, 6, 1.3), AMBER)]


def photo_camera():
    return [(s_union(s_rect(1, 5, 15, 13.5), s_rect(5, 3, 10, 5)), (96, 104, 124)), (s_circle(8, 9, 3.4), WHITE),
            (s_circle(8, 9, 2.2), BLUE)]


def disk_drive():
    return [(s_rect(1, 4, 15, 12), (176, 182, 196)), (s_rect(2.5, 9, 9, 10.3), (90, 96, 110)),
            (s_circle(12.5, 9.6, 1), (80, 210, 100))]


def map_icon():
    return [(s_poly((1, 3.5), (5.5, 2), (10.5, 3.5), (15, 2), (15, 12.5), (10.5, 14), (5.5, 12.5), (1, 14)), (230, 222, 180)),
            (s_union(s_rect(5, 2.2, 6, 12.7), s_rect(10, 3.7, 11, 13.8)), (180, 170, 120)), (s_circle(8, 7, 2), RED)]


def globe():
    ellipse = lambda x, y: ((x - 8) / 3.2) ** 2 + ((y - 8) / 6.6) ** 2
    meridian = lambda x, y: 0.72 <= ellipse(x, y) <= 1.0
    return [(s_circle(8, 8, 7), (80, 140, 220)),
            (s_union(meridian, s_rect(1, 7.5, 15, 8.5), s_rect(7.5, 1, 8.5, 15)), (210, 232, 252), False)]


def app_icon():
    return [(s_poly((1, 3), (15, 3), (15, 13), (1, 13)), (30, 70, 170)), (s_circle(8, 8, 4.2), WHITE),
            (s_circle(8, 8, 2.8), (30, 70, 170)), (s_circle(8, 8, 1.4), (120, 200, 255)), (s_circle(13, 4.8, 0.8), RED)]


ICON_FILES = {
    "VexaImageClient": lambda: app_icon(),
    "Annunciator": lambda: siren_icon(RED),
    "Camera": lambda: surveillance_camera(),
    "Camera_display": lambda: surveillance_camera() + badge("display"),
    "Camera_record": lambda: surveillance_camera() + badge("record"),
    "Camera_alarm": lambda: surveillance_camera() + badge("alarm"),
    "Camera_schrec": lambda: surveillance_camera() + badge("schedule"),
    "Capture": lambda: photo_camera(),
    "DRIVER": lambda: disk_drive(),
    "Group": lambda: folder(),
    "Server": lambda: dvr(),
    "Server_login": lambda: dvr() + badge("login"),
    "Probe": lambda: sensor((80, 190, 110)),
    "Probe_alarm": lambda: sensor(RED) + badge("alert"),
    "Log": lambda: document_icon(),
    "LogAlarm": lambda: document_icon() + badge("alert"),
    "LogCon": lambda: document_icon() + [(s_union(s_ring(10, 12, 1.5, 2.7), s_ring(13.6, 12, 1.5, 2.7)), (60, 160, 80))],
    "LogDate": lambda: calendar(),
    "LogLogin": lambda: document_icon() + [(s_union(s_circle(12, 9.5, 1.9), s_minus(s_circle(12, 16, 3.8), s_rect(0, 16, 20, 20))), BLUE)],
    "User": lambda: person_icon(8, BLUE),
    "Map": lambda: map_icon(),
    "Map_root": lambda: globe(),
    "Sound": lambda: [(small_speaker(6, 8), (210, 214, 226)), (waves(7, 8, 4.5, 7.5), (60, 160, 80))],
    "NoSound": lambda: [(small_speaker(6, 8), (210, 214, 226)), (cross(12, 8, 2.4), RED)],
    "PrevPic": lambda: picture_frame(),
    "Play": lambda: play_icon("Play"), "Pause": lambda: play_icon("Pause"), "Stop": lambda: play_icon("Stop"),
    "Fast": lambda: play_icon("Fast"), "Slow": lambda: play_icon("Slow"), "Step": lambda: play_icon("Step"),
}


def icon(iid, name):
    layers = with_rims(ICON_FILES[name.rsplit(".", 1)[0]]())
    return [(render_alpha(layers, 16), 32), (render_alpha(layers, 32), 32)]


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
        import make_map_resources  # the map's tool bar and cursors, drawn by their own script
        lines += make_map_resources.MANIFEST
        open(os.path.join(here, "manifest.txt"), "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
