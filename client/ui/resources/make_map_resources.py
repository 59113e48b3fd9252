#!/usr/bin/env python3
"""Draws the electronic map's own resources into map/: the tool bar (bitmap 177, fourteen 16 x 15
images in 16 colours on magenta, and its TOOLBAR resource of button ids) and the canvas's five
cursors (226 limit reached, 227 zoom in, 228 zoom out, 229 normal, 230 hand; 32 x 32,
monochrome with a mask). Deterministic; run it again after changing a picture here and commit
what it writes. make_skin.py lists these files in the resource manifest (MANIFEST).

    make_map_resources.py [output folder]
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_skin import (MAGENTA, Canvas, bmp_bytes, render_icon, s_circle,  # noqa: E402
                       s_frame, s_line, s_minus, s_poly, s_rect, s_ring, s_union)

TOOLBAR_ID = 177
CURSORS = [  # id, file, hot spot
    (226, "Zoom_limit.cur", (12, 12)),
    (227, "Zoom_in.cur", (12, 12)),
    (228, "Zoom_out.cur", (12, 12)),
    (229, "Normal.cur", (0, 0)),
    (230, "Hand.cur", (15, 14)),
]
MANIFEST = ([f"BITMAP {TOOLBAR_ID} map/ElecMap_toolbar.bmp", f"TOOLBAR {TOOLBAR_ID} map/ElecMap_toolbar.tb"]
            + [f"CURSOR {cid} map/{name}" for cid, name, _ in CURSORS])

# The tool bar, left to right (0 a separator); 32840 has an image the zoom box covers.
BUTTONS = [32820, 32804, 0, 32815, 32809, 32840, 32810, 0, 32833, 32838, 32801, 0, 32835, 32796,
           32836, 32837, 0, 32802]
W, H = 16, 15

# The sixteen colours of a 4-bit tool bar.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), MAGENTA,
       (0, 255, 255), (255, 255, 255)]
BLACK, DARK_RED, DARK_GREEN, OLIVE, NAVY, _, TEAL, SILVER, GREY, RED, GREEN, YELLOW, BLUE, _, CYAN, WHITE = VGA
FACE = SILVER  # what the bar is painted on


def to_vga(c):
    """The canvas's colour on the 16-colour palette; only magenta stays see-through."""
    if c == MAGENTA:
        return c
    return min((v for v in VGA if v != MAGENTA), key=lambda v: sum((a - b) ** 2 for a, b in zip(c, v)))


def lens(cx, cy, r):
    return s_ring(cx, cy, r - 1.2, r + 0.3)


def magnifier_layers(sign):
    layers = [(s_circle(6.5, 6.5, 4.0), WHITE), (lens(6.5, 6.5, 4.5), BLACK),
              (s_line(10, 10, 14.2, 14.2, 2.4), OLIVE)]
    if sign:
        layers.append((s_rect(4.5, 6, 9, 7.2), BLACK))
        if sign == "+":
            layers.append((s_rect(6.1, 4.3, 7.3, 8.9), BLACK))
    return layers


def scene_layers():
    # A folded map: four panels on a frame.
    return [(s_poly((1, 3), (5, 2), (9, 3), (13, 2), (13, 11), (9, 12), (5, 11), (1, 12)), YELLOW),
            (s_union(s_line(5, 2, 5, 11, 0.9), s_line(9, 3, 9, 12, 0.9)), OLIVE),
            (s_frame(1, 2, 13.6, 12.6, 0.9), BLACK)]


def plus(cx, cy, colour=DARK_GREEN):
    return [(s_union(s_rect(cx - 3.5, cy - 1.5, cx + 3.5, cy + 1.5), s_rect(cx - 1.5, cy - 3.5, cx + 1.5, cy + 3.5)),
             WHITE),
            (s_union(s_rect(cx - 2.5, cy - 0.5, cx + 2.5, cy + 0.5), s_rect(cx - 0.5, cy - 2.5, cx + 0.5, cy + 2.5)),
             colour)]


def cross(cx, cy, r, colour=RED):
    return [(s_union(s_line(cx - r, cy - r, cx + r, cy + r, 2.2), s_line(cx + r, cy - r, cx - r, cy + r, 2.2)), colour)]


def camera_layers():
    return [(s_poly((1, 4), (9, 4), (9, 10), (1, 10)), GREY), (s_frame(1, 4, 9.6, 10.6, 0.9), BLACK),
            (s_poly((9, 6), (12, 4.5), (12, 10), (9, 8.5)), BLACK), (s_rect(4, 10, 6, 13), BLACK)]


def probe_layers():
    return [(s_circle(6, 7, 4.6), BLACK), (s_circle(6, 7, 3.6), RED), (s_circle(5, 6, 1.2), WHITE)]


def siren_layers():
    return [(s_union(s_circle(6.5, 6.5, 3.8), s_rect(2.7, 6.5, 10.3, 10)), RED),
            (s_rect(1.5, 10, 11.5, 12.5), BLACK), (s_circle(5.3, 5.8, 1.0), WHITE)]


def bell_layers():
    return [(s_union(s_circle(8, 6, 4.2), s_poly((3.8, 6), (12.2, 6), (14, 11.5), (2, 11.5))), YELLOW),
            (s_frame(2, 11, 14, 12.6, 0.8), BLACK), (s_circle(8, 13.2, 1.6), BLACK),
            (s_line(8, 1, 8, 2.2, 1.2), BLACK)]


def toolbar_images():
    arrow_left = s_poly((1, 7.5), (7, 1.5), (7, 5), (14, 5), (14, 10), (7, 10), (7, 13.5))
    arrow_right = s_poly((15, 7.5), (9, 1.5), (9, 5), (2, 5), (2, 10), (9, 10), (9, 13.5))
    pointer = s_poly((4, 1), (4, 13), (7, 10), (9.5, 14.5), (11.3, 13.6), (8.8, 9.2), (12.5, 9.2))
    inner = s_poly((5, 3.4), (5, 10.6), (7.2, 8.4), (9.8, 13), (10, 12.9), (7.6, 8.4), (10.3, 8.4))
    combo = [(s_rect(0.5, 3, 15.5, 12), WHITE), (s_frame(0.5, 3, 15.5, 12, 1), GREY),
             (s_rect(9.5, 4, 14.5, 11), SILVER), (s_poly((10.5, 6.5), (13.5, 6.5), (12, 8.5)), BLACK)]
    frame = [(s_rect(1, 2, 15, 13), WHITE), (s_frame(1, 2, 15, 13, 1), BLACK),
             (s_poly((2, 12), (6, 6), (9, 10), (11, 8), (14, 12)), DARK_GREEN), (s_circle(11.5, 5, 1.5), YELLOW)]
    return [
        [(arrow_left, DARK_GREEN)],                                    # back
        [(arrow_right, DARK_GREEN)],                                   # forward
        [(pointer, BLACK), (inner, WHITE)],                            # select and pan
        magnifier_layers("+"),                                         # zoom in
        combo,                                                         # under the zoom box
        magnifier_layers("-"),                                         # zoom out
        scene_layers() + plus(11.5, 11.5),                             # add a sub-scene
        scene_layers() + cross(11, 10.5, 2.5),                         # delete the scene
        frame,                                                         # change the picture
        camera_layers() + plus(12, 11.5),                              # add cameras
        probe_layers() + plus(12, 11.5),                               # add alarm inputs
        siren_layers() + plus(12, 11.5),                               # add alarm outputs
        camera_layers() + cross(11, 10.5, 2.7),                        # delete the device
        bell_layers(),                                                 # map settings
    ]


def toolbar_bitmap():
    images = toolbar_images()
    strip = Canvas(W * len(images), H, MAGENTA)
    for i, layers in enumerate(images):
        one = render_icon(layers, W, H, FACE)
        for y in range(H):
            for x in range(W):
                strip.px[y][i * W + x] = to_vga(one.px[y][x])
    return bmp_bytes(strip, 4, VGA)


def toolbar_resource():
    images = sum(1 for b in BUTTONS if b)
    return struct.pack("<HHHH", 1, W, H, len(BUTTONS)) + struct.pack(f"<{len(BUTTONS)}H", *BUTTONS), images


# ---- cursors: black outline, white inside, the rest see-through -----------------------------

def cursor_pixels(shape, marks=()):
    """32 x 32 of 'b', 'w' or None: the shape white with a black rim one pixel wide; marks (shapes)
    black on top."""
    inside = [[shape(x + 0.5, y + 0.5) for x in range(32)] for y in range(32)]
    px = [[None] * 32 for _ in range(32)]
    for y in range(32):
        for x in range(32):
            if not inside[y][x]:
                continue
            edge = any(not (0 <= x + dx < 32 and 0 <= y + dy < 32 and inside[y + dy][x + dx])
                       for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            px[y][x] = "b" if edge else "w"
    for mark in marks:
        for y in range(32):
            for x in range(32):
                if mark(x + 0.5, y + 0.5):
                    px[y][x] = "b"
    return px


def cur_bytes(px, hot):
    """A CUR file of one 32 x 32 monochrome image: colour rows (0 black, 1 white), then the mask
    (1 see-through), both from the bottom up."""
    def rows(bit):
        out = b""
        for y in range(31, -1, -1):
            word = 0
            for x in range(32):
                word = word << 1 | bit(px[y][x])
            out += struct.pack(">I", word)
        return out
    colour = rows(lambda p: 1 if p == "w" else 0)
    mask = rows(lambda p: 1 if p is None else 0)
    info = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 1, 0, len(colour) + len(mask), 0, 0, 2, 2)
    image = info + bytes((0, 0, 0, 0, 255, 255, 255, 0)) + colour + mask
    return struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", 32, 32, 2, 0, hot[0], hot[1], len(image), 22) + image


def magnifier_cursor(sign):
    glass = s_union(s_circle(12, 12, 9.5), s_line(18, 18, 27, 27, 6))
    marks = [s_ring(12, 12, 7.2, 8.5), s_line(19.5, 19.5, 26, 26, 2.4)]
    if sign:
        marks.append(s_rect(8, 11.4, 16.6, 13.4))
        if sign == "+":
            marks.append(s_rect(11.3, 8, 13.3, 16.6))
    return cursor_pixels(glass, marks)


def arrow_cursor():
    return cursor_pixels(s_poly((0, 0), (0, 18.5), (4.6, 14.6), (8, 22), (11.4, 20.6), (8.2, 13.6), (14, 13.6)))


def hand_cursor():
    fingers = [s_union(s_circle(cx, top, 1.9), s_rect(cx - 1.9, top, cx + 1.9, 18)) for cx, top in
               ((9.4, 8.5), (13.4, 6.5), (17.4, 7), (21.4, 9.5))]
    palm = s_union(s_poly((7.5, 15), (23.3, 15), (23.3, 21), (20, 27), (11, 27), (6, 21)),
                   s_line(7, 20.5, 3.5, 15, 3.6))
    creases = [s_line(cx + 2, 11.5, cx + 2, 15.5, 0.9) for cx in (9.4, 13.4, 17.4)]
    return cursor_pixels(s_union(palm, *fingers), creases)


def cursors():
    pictures = {226: magnifier_cursor(None), 227: magnifier_cursor("+"), 228: magnifier_cursor("-"),
                229: arrow_cursor(), 230: hand_cursor()}
    return [(name, cur_bytes(pictures[cid], hot)) for cid, name, hot in CURSORS]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "map")
    os.makedirs(out, exist_ok=True)
    bitmap = toolbar_bitmap()
    toolbar, images = toolbar_resource()
    if len(toolbar_images()) != images:
        raise SystemExit(f"{images} buttons but {len(toolbar_images())} images")
    files = [("ElecMap_toolbar.bmp", bitmap), ("ElecMap_toolbar.tb", toolbar)] + cursors()
    for name, data in files:
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
