#!/usr/bin/python3
"""Writes the whole screen of the display in DISPLAY to a PNG file, with PIL, and prints the
colours (RRGGBB) of the points given, in their order on one line: a script that looks at a
few pixels of the screen then starts one process, not one per pixel.

usage: screen_grab.py FILE.png [X Y]...
"""
import sys

from PIL import ImageGrab

image = ImageGrab.grab()
image.save(sys.argv[1])
points = sys.argv[2:]
if points:
    rgb = image.convert("RGB")
    print(" ".join("%02X%02X%02X" % rgb.getpixel((int(x), int(y))) for x, y in zip(points[0::2], points[1::2])))
