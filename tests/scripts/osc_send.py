#!/usr/bin/python3
"""Sends hand-built OSC datagrams over UDP, for the receive-side tests.

usage: osc_send.py PORT CASE [CASE ...]

Every datagram goes to 127.0.0.1. Cases: plain, bundle, nested, zlib, broken, zlib-empty.
"""
import socket
import struct
import sys
import zlib

from osc_wire import encode as message


def bundle(*elements):
    out = b"#bundle\0" + struct.pack(">Q", 1)
    for e in elements:
        out += struct.pack(">i", len(e)) + e
    return out


CASES = {
    "plain": message("/Vg/co/py/plain", 1, "text", 0.5),
    "bundle": bundle(message("/Vg/co/py/bundle", 2), message("/VORNAgorvel/control/py/bundle", 3)),
    "nested": bundle(message("/Vg/co/py/outer", 4),
                     bundle(message("/Vg/co/py/inner", 5), bundle(message("/VORNAgorvel/py/innermost", 6)))),
    "zlib": zlib.compress(bundle(message("/Vg/co/py/zlib1", 7), message("/Vg/co/py/zlib2", 8)), 1),
    "broken": b"\x01\x02\x03\x04\x05",
    "zlib-empty": zlib.compress(b"", 1),
}

port = int(sys.argv[1])
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for case in sys.argv[2:]:
    sock.sendto(CASES[case], ("127.0.0.1", port))
sock.close()
