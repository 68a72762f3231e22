#!/usr/bin/python3
"""Finds the pixels of one colour (each channel within 6) in a PNG snapshot, with PIL.

Prints "X Y COUNT": the median position of those pixels and their number, and exits with
0 when at least MIN_PIXELS were found, else 1. With a region (left, top, width, height) only
the pixels inside it count.

usage: find_colour.py FILE.png RRGGBB [MIN_PIXELS [X Y W H]]
"""
import sys

from PIL import Image


def main():
    path, colour = sys.argv[1], sys.argv[2]
    wanted = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
    least = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    image = Image.open(path).convert("RGB")
    left = top = 0
    if len(sys.argv) > 7:
        left, top, w, h = (int(v) for v in sys.argv[4:8])
        image = image.crop((left, top, left + w, top + h))
    width = image.size[0]
    xs, ys = [], []
    for index, pixel in enumerate(image.getdata()):
        if abs(pixel[0] - wanted[0]) <= 6 and abs(pixel[1] - wanted[1]) <= 6 and abs(pixel[2] - wanted[2]) <= 6:
            xs.append(left + index % width)
            ys.append(top + index // width)
    count = len(xs)

    if count < least:
        print("0 0", count)
        return 1

    # The middle of the found pixels; a button is one filled block, so its middle lies in it.
    xs.sort()
    ys.sort()
    print(xs[len(xs) // 2], ys[len(ys) // 2], count)
    return 0


if __name__ == "__main__":
    sys.exit(main())
