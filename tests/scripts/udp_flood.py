#!/usr/bin/python3
"""Floods application ports on 127.0.0.1 for a while: python3-liblo messages of the
window's address families (meters, per-channel values, replies and status with nonsense
arguments, ranges) mixed with datagrams that are no OSC at all. It stops after SECONDS or
when STOP_FILE exists, and prints {"sent": n} as its last line.

usage: udp_flood.py SECONDS STOP_FILE PORT [PORT ...]
"""
import json
import os
import random
import socket
import sys
import time
import zlib

import liblo

seconds, stop_file = float(sys.argv[1]), sys.argv[2]
ports = [int(p) for p in sys.argv[3:]]
targets = [liblo.Address("127.0.0.1", p) for p in ports]
raw = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
rng = random.Random(37)


def message(path, *args):
    m = liblo.Message(path)
    for a in args:
        m.add(a)
    return m


def junk(n):
    return bytes(rng.getrandbits(8) for _ in range(n))


osc_messages = [
    message("/VORNAgorvel/user/InputMeters", 8, 0x01020304, -1, 0, 5, 7, True),
    message("/VORNAgorvel/user/OutputMeters", 100000, 1, 2, 3),
    message("/Vg/ui/1/ch/3/gaindB", float("nan")),
    message("/Vg/ui/1/ch/1:32/gaindB", -6.0),
    message("/Vg/ui/9999/ch/-4/azi", 1e30),
    message("/VORNAgorvel/user/mode", 77),
    message("/VORNAgorvel/user/RPY", float("inf"), 2.0),
    message("/Vg/Q", 1.0, 2.0, 3.0),
    message("/VORNAapp/control/UserInfo", "<User", 3, "x" * 300),
    message("/VORNAapp/user/UserInfo", ("b", [0x78, 0x9C, 1, 2, 3])),
    message("/VORNAGUI/StatusUpdate", "<Status><Entry Name=\"Router\" Revision=\"abc\"/"),
    message("/VORNAapp/confirmation", "flood", -5, True),
    message("/dev/input/flood", 1),
]
datagrams = [
    junk(3),
    junk(64),
    b"/VORNAgorvel\x00",
    b"/Vg/ui/1/ch/1/gaindB\x00\x00\x00\x00,fff\x00\x00\x00\x00\x01",
    b"#bundle\x00" + junk(20),
    zlib.compress(b"/VORNAapp/x\x00" + junk(40)),
    zlib.compress(b"\x00" * 4096),
]

sent = 0
end = time.time() + seconds
while time.time() < end and not os.path.exists(stop_file):
    for _ in range(50):
        for address in targets:
            # A port that nobody holds yet refuses some sends: the flood goes on.
            try:
                if rng.random() < 0.8:
                    liblo.send(address, rng.choice(osc_messages))
                else:
                    raw.sendto(rng.choice(datagrams), ("127.0.0.1", address.port))
                sent += 1
            except (IOError, OSError):
                pass

print(json.dumps({"sent": sent}))
sys.stdout.flush()
