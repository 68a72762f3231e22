#!/usr/bin/python3
"""Sends one OSC message with python3-liblo to 127.0.0.1.

usage: liblo_send.py PORT PATH [ARG ...]

Arguments: T or F for a bool, i:N for an int32, f:X for a float32, anything else a string.
"""
import sys

import liblo


def parse(text):
    if text == "T":
        return ("T", True)
    if text == "F":
        return ("F", False)
    if text.startswith("i:"):
        return ("i", int(text[2:]))
    if text.startswith("f:"):
        return ("f", float(text[2:]))
    return ("s", text)


port, path = int(sys.argv[1]), sys.argv[2]
message = liblo.Message(path)
for a in sys.argv[3:]:
    message.add(parse(a))
liblo.send(liblo.Address("127.0.0.1", port), message)
