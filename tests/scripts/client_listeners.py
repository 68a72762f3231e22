#!/usr/bin/python3
"""Listens for OSC on loopback addresses and prints every message as one JSON line with the
place it arrived at, once UNTIL messages "/test/end" have arrived (or MAX_SECONDS passed).

usage: client_listeners.py READY_FILE UNTIL MAX_SECONDS LISTENER [LISTENER ...]

A LISTENER is PORT (python3-liblo, which listens on every loopback address) or
ADDRESS:PORT (a plain socket bound to that one address, decoded by osc_wire: python3-liblo
cannot bind one address). Lines look like {"at": "127.0.0.2:9110", "path": ..., "types":
..., "args": [...]}; "at" is "*:PORT" for a liblo listener.
"""
import json
import os
import select
import socket
import sys
import time

import liblo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import decode  # noqa: E402

ready, until, limit = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
received = []
servers, sockets = [], []


def normalise(value):
    if isinstance(value, (bytes, bytearray)):
        return list(value)
    return value


for listener in sys.argv[4:]:
    if ":" in listener:
        address, port = listener.rsplit(":", 1)
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((address, int(port)))
        s.setblocking(False)
        sockets.append((listener, s))
    else:
        at = "*:" + listener
        server = liblo.Server(int(listener))

        def on_message(path, args, types, src, at=at):
            received.append({"at": at, "path": path, "types": types, "args": [normalise(a) for a in args]})

        server.add_method(None, None, on_message)
        servers.append(server)

open(ready, "w").close()


def ends():
    return sum(1 for m in received if m["path"] == "/test/end")


end = time.time() + limit
while ends() < until and time.time() < end:
    for server in servers:
        server.recv(5)
    if sockets:
        readable, _, _ = select.select([s for _, s in sockets], [], [], 0.005)
        for listener, s in sockets:
            if s in readable:
                data = s.recv(65536)
                messages = []
                decode(data, messages)
                for m in messages:
                    m["at"] = listener
                    received.append(m)

for message in received:
    print(json.dumps(message))
sys.stdout.flush()
