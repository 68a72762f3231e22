#!/usr/bin/python3
"""Listens for OSC sent to a multicast group on the loopback interface and prints every
message as one JSON line ({"path", "types", "args"}) once UNTIL messages "/test/end" have
arrived (or MAX_SECONDS passed). READY_FILE is made once the group is joined.

usage: multicast_listener.py GROUP PORT READY_FILE UNTIL MAX_SECONDS

The group is joined on 127.0.0.1 only: the loopback-only namespace of the tests must route
224.0.0.0/4 to lo (ip link set lo multicast on; ip route add 224.0.0.0/4 dev lo).
"""
import json
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import decode  # noqa: E402

group, port, ready = sys.argv[1], int(sys.argv[2]), sys.argv[3]
until, limit = int(sys.argv[4]), float(sys.argv[5])

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
# Bound to the group itself: only its datagrams arrive, and unicast listeners on the same
# port at other addresses are left alone.
s.bind((group, port))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
             struct.pack("4s4s", socket.inet_aton(group), socket.inet_aton("127.0.0.1")))
open(ready, "w").close()

received = []
end = time.time() + limit
while sum(1 for m in received if m["path"] == "/test/end") < until and time.time() < end:
    readable, _, _ = select.select([s], [], [], 0.05)
    if readable:
        decode(s.recv(65536), received)

for message in received:
    print(json.dumps(message))
sys.stdout.flush()
