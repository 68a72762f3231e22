#!/usr/bin/python3
"""Finds a button of the application's dialog in a screen grab, with PIL: the dialog is the
largest block of its panel colour (808080), its buttons the dark runs on the lowest pixel
row of the panel that crosses as many of them as the dialog has.

Prints "X Y" of the middle of button INDEX (0 the leftmost) and exits with 0; exits with 1
when no dialog with that many buttons is on the grab.

usage: find_dialog_button.py FILE.png BUTTONS INDEX
"""
import sys

from PIL import Image

PANEL = (128, 128, 128)


def near(pixel, colour, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def dark(pixel):
    return max(pixel) < 64


def main():
    path, buttons, index = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    image = Image.open(path).convert("RGB")
    width, height = image.size
    pixels = image.load()

    # The panel's rows: those holding a long run of the panel colour.
    rows = [y for y in range(0, height, 2)
            if sum(1 for x in range(0, width, 4) if near(pixels[x, y], PANEL)) * 4 > 400]
    if not rows:
        print("no dialog")
        return 1
    left = min(x for x in range(width) if near(pixels[x, rows[len(rows) // 2]], PANEL))
    right = max(x for x in range(width) if near(pixels[x, rows[len(rows) // 2]], PANEL))

    # From the panel's bottom up, the first row whose dark runs are as many as the buttons.
    for y in range(rows[-1], rows[0], -1):
        runs, start = [], None
        for x in range(left, right + 1):
            if dark(pixels[x, y]):
                if start is None:
                    start = x
            elif start is not None:
                if x - start > 40:
                    runs.append((start, x - 1))
                start = None
        if len(runs) == buttons:
            a, b = runs[index]
            # The button's height, along its left edge (clear of its text).
            top = y
            while top > rows[0] and not near(pixels[a + 4, top - 1], PANEL):
                top -= 1
            print((a + b) // 2, (top + y) // 2)
            return 0

    print("no row of %d buttons" % buttons)
    return 1


if __name__ == "__main__":
    sys.exit(main())
