#!/usr/bin/env python3
"""The camera's parameter blocks as camera_sim's tables lay them out, for the records' tests.

Prints, for every block code, one line "block CODE SIZE HEX" (the block filled with distinct
values, seed 7) and one line "field CODE NAME OFFSET WIDTH KIND" per field.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import camera_sim  # noqa: E402


def main():
    cam = camera_sim.Camera()
    for code, (size, fields) in sorted(camera_sim.BLOCKS.items()):
        cam.fill(code, 7)
        print("block %d %d %s" % (code, size, cam.pack(code, False).hex()))
        for name, kind, off, width in fields:
            print("field %d %s %d %d %s" % (code, name.lstrip("-"), off, width, kind))


if __name__ == "__main__":
    main()
