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
        def receiver(at):
            def on_message(path, args, types, src):
                received.append({"at": at, "path": path, "types": types, "args": [normalise(a) for a in args]})
            return on_message

        server = liblo.Server(int(listener))
        server.add_method(None, None, receiver("*:" + listener))
        servers.append(server)

open(ready, "w").close()


def ends():
    return sum(1 for m in received if m["path"] == "/test/end")


def poll(wait):
    """Reads what has arrived; true when anything had."""
    got = False
    for server in servers:
        got = server.recv(wait) or got
    if sockets:
        readable, _, _ = select.select([s for _, s in sockets], [], [], wait / 1000.0)
        for listener, s in sockets:
            if s in readable:
                messages = []
                decode(s.recv(65536), messages)
                for m in messages:
                    m["at"] = listener
                    received.append(m)
                got = True
    return got


end = time.time() + limit
while ends() < until and time.time() < end:
    poll(5)

# What arrived at the other listeners together with the last marker.
while poll(20):
    pass

for message in received:
    print(json.dumps(message))
sys.stdout.flush()
