#!/usr/bin/python3
"""Processors of a cascade that receive show transfers: one UDP socket per loopback address
(127.0.0.2, 127.0.0.3, ...) on one port, each reading "/VORNAgorvel/control/presetSeg" segments
and whole "/VORNAgorvel/control/presetCopyFromRemote" files as a processor would. It creates
READY_FILE once every socket is bound, and ends after WAIT_SECONDS or once QUIET_SECONDS pass
without a datagram after the first. Every complete file is written to OUT_DIR as
"<address>_<name>"; it prints one JSON object per address:
{"segments": [[index, count, size, key, load], ...], "names": [...], "whole": [[name, size], ...],
 "files": [written file names]}

usage: transfer_peer.py PORT OUT_DIR READY_FILE WAIT_SECONDS QUIET_SECONDS ADDRESS...
"""
import json
import os
import select
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import decode  # noqa: E402

port, out_dir, ready_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
wait, quiet = float(sys.argv[4]), float(sys.argv[5])
addresses = sys.argv[6:]

sockets = {}
for address in addresses:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, port))
    sockets[s] = address

state = {a: {"segments": [], "names": [], "whole": [], "files": []} for a in addresses}
parts = {a: {} for a in addresses}

open(ready_file, "w").close()


def store(address, name, data):
    file_name = address + "_" + os.path.basename(name)
    with open(os.path.join(out_dir, file_name), "wb") as out:
        out.write(data)
    state[address]["files"].append(file_name)


def handle(address, message):
    args = message["args"]
    if message["path"] == "/VORNAgorvel/control/presetSeg" and len(args) >= 6:
        name, data, index, count, key, load = args[:6]
        state[address]["segments"].append([index, count, len(data), key, load])
        if name not in state[address]["names"]:
            state[address]["names"].append(name)
        received = parts[address].setdefault(name, {})
        received[index] = data
        if len(received) == count and all(i in received for i in range(count)):
            store(address, name, b"".join(received[i] for i in range(count)))
            del parts[address][name]
    elif message["path"] == "/VORNAgorvel/control/presetCopyFromRemote" and len(args) >= 2:
        name, data = args[:2]
        state[address]["whole"].append([name, len(data)])
        store(address, name, data)


end = time.time() + wait
last = None
while time.time() < end and (last is None or time.time() - last < quiet):
    ready, _, _ = select.select(list(sockets), [], [], 0.05)
    for s in ready:
        received = []
        decode(s.recv(70000), received, blobs=True)
        for message in received:
            handle(sockets[s], message)
        last = time.time()

print(json.dumps(state), flush=True)
