#!/usr/bin/python3
"""Sends one OSC message to 127.0.0.1 from a chosen loopback source address, as another
machine on the network would (python3-liblo cannot bind a source address).

usage: osc_from.py SOURCE PORT PATH [ARG ...]

Arguments: i:N for an int32, anything else a string.
"""
import socket
import sys

from osc_wire import encode


def parse(text):
    return int(text[2:]) if text.startswith("i:") else text


source, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((source, 0))
sock.sendto(encode(path, *[parse(a) for a in sys.argv[4:]]), ("127.0.0.1", port))
sock.close()
