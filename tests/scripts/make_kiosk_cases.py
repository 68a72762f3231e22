#!/usr/bin/python3
"""Writes the kiosk package cases for the file drop tests into FOLDER, one ".VORNAzip" each,
with python's zipfile (Debian's zip makes the link case in the test itself).

usage: make_kiosk_cases.py FOLDER

good       two pictures in a folder, a skin at the top
settings   a picture, the settings file and the maintenance word under "Autosave1"
traversal  a file and "../escape.txt"
absolute   a file and "/tmp/absolute.txt"
backslash  "..\\escape.txt"
secrets    "kiosk/credentials"
bomb       one picture of 520 MiB of zeros (about 500 KiB packed)
many       5000 empty entries
"""
import os
import sys
import zipfile

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)


def write(name, entries):
    with zipfile.ZipFile(os.path.join(folder, name + ".VORNAzip"), "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in entries:
            z.writestr(entry, data)


write("good", [("kiosk/KioskMode_footer.png", "kiosk on\n"), ("kiosk/logo.svg", "<svg/>"), ("kiosk.VORNAskin", "a=b\n")])
write("settings", [("kiosk/fine.png", "x"), ("Autosave1/VORNAapp.ppf", "<PROPERTIES/>"), ("Autosave1/maintenance", "word")])
write("traversal", [("kiosk/fine.png", "x"), ("../escape.txt", "out")])
write("absolute", [("kiosk/fine.png", "x"), ("/tmp/absolute.txt", "out")])
write("backslash", [("..\\escape.txt", "out")])
write("secrets", [("kiosk/credentials", "Admin=x\n")])
write("many", [("m/%d.txt" % i, "") for i in range(5000)])

with zipfile.ZipFile(os.path.join(folder, "bomb.VORNAzip"), "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open("bomb.png", "w") as entry:
        block = bytes(1 << 20)
        for _ in range(520):
            entry.write(block)
