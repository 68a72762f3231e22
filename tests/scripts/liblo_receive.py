#!/usr/bin/python3
"""Receives OSC with python3-liblo and prints each message as one JSON line.

usage: liblo_receive.py PORT COUNT TIMEOUT_SECONDS READY_FILE
"""
import json
import sys
import time

import liblo

port, count, timeout, ready = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
received = []


def normalise(value):
    if isinstance(value, (bytes, bytearray)):
        return list(value)
    if isinstance(value, list):
        return [normalise(v) for v in value]
    return value


def on_message(path, args, types, src):
    received.append({"path": path, "types": types, "args": [normalise(a) for a in args]})


server = liblo.Server(port)
server.add_method(None, None, on_message)
open(ready, "w").close()

end = time.time() + timeout
while len(received) < count and time.time() < end:
    server.recv(50)

for message in received:
    print(json.dumps(message))
sys.stdout.flush()
