#!/usr/bin/python3
"""Reads PNG snapshots with PIL for the scripts that drive the binary.

pixel_colour.py FILE.png X Y
    prints the colour of one pixel as RRGGBB.
pixel_colour.py --changed A.png B.png X0 Y0 X1 Y1
    prints the share (0 to 1) of the pixels of the rectangle that differ between A and B.
"""
import sys

from PIL import Image, ImageChops


def main():
    if sys.argv[1] == "--changed":
        a = Image.open(sys.argv[2]).convert("RGB")
        b = Image.open(sys.argv[3]).convert("RGB")
        box = tuple(int(v) for v in sys.argv[4:8])
        difference = ImageChops.difference(a.crop(box), b.crop(box)).convert("L")
        pixels = list(difference.getdata())
        print("%.3f" % (sum(1 for p in pixels if p > 16) / max(1, len(pixels))))
        return 0
    image = Image.open(sys.argv[1]).convert("RGB")
    print("%02X%02X%02X" % image.getpixel((int(sys.argv[2]), int(sys.argv[3]))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
