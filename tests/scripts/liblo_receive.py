#!/usr/bin/python3
"""Receives OSC with python3-liblo and prints each message as one JSON line.

It ends after COUNT messages or TIMEOUT_SECONDS; with COUNT_FROM_FILE, the COUNT messages are
those that arrive once that file exists (the earlier ones are printed too).

usage: liblo_receive.py PORT COUNT TIMEOUT_SECONDS READY_FILE [COUNT_FROM_FILE]
"""
import os
import json
import sys
import time

import liblo

port, count, timeout, ready = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
count_from = sys.argv[5] if len(sys.argv) > 5 else None
received = []
counted_from = None if count_from else 0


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
while (counted_from is None or len(received) - counted_from < count) and time.time() < end:
    server.recv(50)
    if counted_from is None and os.path.exists(count_from):
        counted_from = len(received)

for message in received:
    print(json.dumps(message))
sys.stdout.flush()
