#!/usr/bin/env python3
"""Draws the player's built-in pictures at the sizes its windows expect (JPEG pictures through
cjpeg, bitmaps as BMP) into skin/, and writes manifest.txt. The button icons are drawn with the
client skin's anti-aliased shapes (make_skin.py) over three-state faces of the same kind.
Deterministic; run it again after changing a picture here and commit what it writes.

    make_player_skin.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "client", "ui", "resources"))
from make_skin import (AMBER, BUTTON_ICONS, GREEN, INK, MAGENTA, RED, Canvas, arrow_head, bmp_bytes,  # noqa: E402
                       check_cells, cycle_arrow, face_middle, face_strip, grid_icon, ico_bytes, jpeg_bytes,
                       magnifier, recoloured, render_icon, s_circle, s_frame, s_line, s_poly, s_rect, s_ring,
                       s_union, scaled, slider_thumb, slider_track, speaker)

PANEL = (36, 44, 72)
BAR_BASE = (46, 70, 128)      # the buttons under the video area and the search bar's
CAPTION_BASE = (40, 58, 116)  # minimise and exit on the title strip
PANE_BASE = (52, 62, 92)      # the information bars' flip and mirror (bar colour 55, 65, 100)

# Three-state faces (normal, hover, pressed side by side): id -> (cell width, height, base).
FACES = {176: (26, 26, BAR_BASE), 193: (26, 20, CAPTION_BASE), 206: (43, 22, BAR_BASE),
         210: (6, 50, BAR_BASE), 222: (16, 15, PANE_BASE)}


def digit(n):
    """The digits of the four view buttons as strokes in the 22-unit square."""
    w = 2.4
    if n == 1:
        return s_union(s_line(11.5, 4, 11.5, 18, w), s_line(8, 7, 11.5, 4, w), s_line(8, 18, 15, 18, w))
    if n == 2:
        return s_union(s_ring(11, 8, 3.3, 5.6, 320, 180), s_line(14.6, 11.2, 6.6, 18, w), s_line(6.6, 18, 15.6, 18, w))
    if n == 3:
        return s_union(s_ring(11, 7.6, 2.6, 4.9, 270, 155), s_ring(11, 14.2, 2.8, 5.1, 205, 90))
    return s_union(s_line(13.5, 4, 13.5, 18.5, w), s_line(13.5, 4, 5.8, 13.5, w), s_line(5.8, 13.5, 16.8, 13.5, w))


def play_mark(colour=GREEN):
    return [(s_poly((7, 4), (18, 11), (7, 18)), colour)]


def stop_mark(colour=INK):
    return [(s_rect(5, 5, 17, 17), colour)]


def folder_open():
    return [(s_poly((2, 5), (8, 5), (10, 7), (19, 7), (19, 10), (2, 10)), AMBER),
            (s_poly((2, 18), (5, 10), (21, 10), (18, 18)), INK)]


def speed_gauge():
    needle = s_line(11, 14, 16.5, 7.5, 2)
    return [(s_union(s_ring(11, 14, 6.8, 8.8, 0, 180), s_rect(1.7, 14, 4.7, 15.5), s_rect(17.3, 14, 20.3, 15.5)), INK),
            (s_union(needle, s_circle(11, 14, 2.2)), AMBER)]


def keep_ratio():
    arrow = s_union(s_line(7, 15, 15, 7, 1.8), s_poly((16.5, 5.5), (16.5, 11), (11, 5.5)),
                    s_poly((5.5, 16.5), (11, 16.5), (5.5, 11)))
    return [(s_frame(2, 4, 20, 18, 1.6), INK), (arrow, AMBER)]


def all_channels():
    return grid_icon(2)[:1] + [(s_frame(0.3, 0.3, 21.7, 21.7, 1.4), AMBER)]


def at(layers, s):
    """Layers of the 22-unit square drawn s times as large."""
    return [(scaled(shape, s), ink) for shape, ink in layers]


# The player's button icons by bitmap id: (layers, size of one image).
ICON = 22
ICONS = {
    153: lambda: [(digit(1), INK)], 163: lambda: [(digit(2), INK)],
    167: lambda: [(digit(3), INK)], 154: lambda: [(digit(4), INK)],
    158: folder_open,
    160: play_mark,
    159: lambda: [(s_union(s_rect(6, 5, 9.5, 17), s_rect(12.5, 5, 16, 17)), INK)],
    169: stop_mark,
    151: lambda: [(s_union(s_poly((11, 5), (3, 11), (11, 17)), s_poly((19, 5), (11, 11), (19, 17))), INK)],
    152: speed_gauge,
    155: lambda: [(s_union(s_rect(4, 5, 6.8, 17), s_poly((18, 5), (8, 11), (18, 17))), INK)],
    156: lambda: [(s_union(s_rect(15.2, 5, 18, 17), s_poly((4, 5), (14, 11), (4, 17))), INK)],
    150: lambda: [(cycle_arrow(11, 11.5, 7), INK)],
    164: BUTTON_ICONS["SnapShot_btn"],
    201: BUTTON_ICONS["FullScreen_btn"],
    211: BUTTON_ICONS["ScreenStyle_btn"],
    212: all_channels,
    220: keep_ratio,
}
# Caption buttons (26 x 20 faces): their icons at 16 x 16.
CAPTION_ICONS = {192: BUTTON_ICONS["Minimize_btn"], 168: BUTTON_ICONS["Exit_btn"]}
# The search bar's start, stop and play buttons (43 x 22 faces): icons at 18 x 18.
SEARCH_ICONS = {205: lambda: [(magnifier(), INK)], 207: stop_mark, 208: lambda: play_mark()}


def sound_halves():
    """Unchecked: sound on (waves); checked, the sound switched off: a red cross."""
    on = [(speaker(), INK), (s_union(s_ring(11, 11, 4, 5.5, 300, 60), s_ring(11, 11, 7.5, 9, 300, 60)), INK)]
    off = [(speaker(), INK), (s_union(s_line(14, 8, 19, 14, 2), s_line(19, 8, 14, 14, 2)), RED)]
    return on, off


def flip_layers():
    return [(s_union(arrow_head(11, 3, "up", 4.5), arrow_head(11, 19, "down", 4.5), s_rect(10, 5, 12, 17),
                     s_rect(3, 10.2, 19, 11.8)), INK)]


def mirror_layers():
    return [(s_union(arrow_head(3, 11, "left", 4.5), arrow_head(19, 11, "right", 4.5), s_rect(5, 10, 17, 12),
                     s_rect(10.2, 3, 11.8, 19)), INK)]


def side_by_side(*images):
    c = Canvas(sum(i.w for i in images), images[0].h, MAGENTA)
    for y in range(c.h):
        c.px[y] = [p for i in images for p in i.px[y]]
    return c


def icon(layers, size, base):
    return render_icon(at(layers, size / ICON), size, size, face_middle(base))


def two_state(off, on, size, base):
    return side_by_side(icon(off, size, base), icon(on, size, base))


def search_bar_arrows():
    """BITMAP 209, two 4 x 6 halves: unchecked it points out (show the bar), checked back (hide it)."""
    under = face_middle(BAR_BASE)
    out = render_icon([(s_poly((0.5, 0.5), (3.8, 3), (0.5, 5.5)), INK)], 4, 6, under)
    back = render_icon([(s_poly((3.5, 0.5), (0.2, 3), (3.5, 5.5)), INK)], 4, 6, under)
    return side_by_side(out, back)


def main_skin():
    c = Canvas(722, 672)
    c.gradient(0, 0, 722, 672, (70, 84, 130), PANEL)
    c.rect(0, 0, 722, 25, (24, 32, 60))
    c.rect(8, 25, 714, 603, (0, 0, 0))
    c.bevel(7, 24, 715, 604, (20, 20, 30), (120, 130, 170))
    return c


def time_label():
    c = Canvas(46, 11)
    c.gradient(0, 0, 46, 11, (20, 26, 46), (12, 16, 30))
    return c


def search_back(w, h):
    """The search bar: light, as its labels draw in the dialog's dark text colour."""
    c = Canvas(w, h)
    c.gradient(0, 0, w, h, (226, 232, 244), (196, 206, 228))
    return c


def search_edge(w, h, top):
    """The strips above and below the bar continue the main skin's gradient beside them."""
    c = Canvas(w, h)
    skin = main_skin()
    for y in range(h):
        c.rect(0, y, w, y + 1, skin.px[top + y][720] if top else (24, 32, 60))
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


def pictures():
    """(kind, id, canvas)"""
    yield "IMAGE", 157, main_skin()
    yield "IMAGE", 162, slider_track(612, 9)
    yield "IMAGE", 198, slider_track(68, 13)
    yield "IMAGE", 166, time_label()
    yield "IMAGE", 203, search_back(200, 577)
    yield "IMAGE", 213, search_edge(200, 26, 0)
    yield "IMAGE", 214, search_edge(200, 69, 603)
    yield "ICON", 128, [(window_icon(16), 32), (window_icon(32), 32)]
    yield "BITMAP", 204, check_cells(True)
    yield "BITMAP", 215, check_cells(False)
    yield "BITMAP", 161, slider_thumb(11, 13)
    yield "BITMAP", 199, slider_thumb(9, 13)
    for bid, (w, h, base) in FACES.items():
        yield "BITMAP", bid, face_strip(w, h, base)
    for bid, layers in ICONS.items():
        yield "BITMAP", bid, icon(layers(), ICON, BAR_BASE)
    for bid, layers in CAPTION_ICONS.items():
        yield "BITMAP", bid, icon(layers(), 16, CAPTION_BASE)
    for bid, layers in SEARCH_ICONS.items():
        yield "BITMAP", bid, icon(layers(), 18, BAR_BASE)
    yield "BITMAP", 165, two_state(*sound_halves(), ICON, BAR_BASE)
    yield "BITMAP", 209, search_bar_arrows()
    for bid, layers in ((223, flip_layers()), (224, mirror_layers())):
        yield "BITMAP", bid, two_state(layers, recoloured(layers, AMBER), 12, PANE_BASE)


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
