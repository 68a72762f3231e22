#!/usr/bin/python3
"""Client B of the fader road: an independent python3-liblo application that connects to the
engine (as "vorna:app", its first message being under "/VORNAgorvel"), switches to mix 1,
creates JOINED_FILE once switched and listens until VALUE_FILE holds a number and the last
relayed gain is within 0.01 of it, or until WAIT_SECONDS have passed since its start. Prints
one JSON object: {"switched": bool, "relayed": [values of every "/Vg/ui/1/ch/N/gaindB/Relayed"]},
N being CHANNEL (3 when not given).

usage: fader_peer.py OWN_PORT ENGINE_PORT WAIT_SECONDS JOINED_FILE VALUE_FILE [CHANNEL]
"""
import json
import os
import sys
import time

import liblo

from osc_wire import join_mix

own_port, engine_port, wait = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
joined_file, value_file = sys.argv[4], sys.argv[5]
relayed_path = "/Vg/ui/1/ch/%d/gaindB/Relayed" % (int(sys.argv[6]) if len(sys.argv) > 6 else 3)
end = time.time() + wait
engine = liblo.Address("127.0.0.1", engine_port)
server = liblo.Server(own_port)
ident = "pyBB"
switched, relayed = [], []


def on_message(path, args, types, src):
    if path == "/VORNAapp/control/SwitchedUser":
        switched.append(True)
    elif path == relayed_path and args:
        relayed.append(args[0])


def heard_value():
    if not relayed or not os.path.exists(value_file):
        return False
    try:
        with open(value_file) as f:
            value = float(f.read())
    except ValueError:  # still being written
        return False
    return abs(relayed[-1] - value) <= 0.01


server.add_method(None, None, on_message)

join_mix(engine, lambda: server.recv(20), own_port, ident, lambda: switched, seconds=wait)
if switched:
    open(joined_file, "w").close()

while time.time() < end and not heard_value():
    server.recv(10)

print(json.dumps({"switched": bool(switched), "relayed": relayed}), flush=True)
