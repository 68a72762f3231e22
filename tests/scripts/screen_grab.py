#!/usr/bin/python3
"""Writes the whole screen of the display in DISPLAY to a PNG file, with PIL.

usage: screen_grab.py FILE.png
"""
import sys

from PIL import ImageGrab

ImageGrab.grab().save(sys.argv[1])
