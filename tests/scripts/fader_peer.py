#!/usr/bin/python3
"""Client B of the fader road: an independent python3-liblo application that connects to the
engine (as "vorna:app", its first message being under "/VORNAgorvel"), switches to mix 1 and
listens for the wait; prints one JSON object: {"switched": bool, "relayed": [values of every
"/Vg/ui/1/ch/3/gaindB/Relayed"]}.

usage: fader_peer.py OWN_PORT ENGINE_PORT WAIT_SECONDS
"""
import json
import sys
import time

import liblo

from osc_wire import join_mix

own_port, engine_port, wait = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
engine = liblo.Address("127.0.0.1", engine_port)
server = liblo.Server(own_port)
ident = "pyBB"
switched, relayed = [], []


def on_message(path, args, types, src):
    if path == "/VORNAapp/control/SwitchedUser":
        switched.append(True)
    elif path == "/Vg/ui/1/ch/3/gaindB/Relayed" and args:
        relayed.append(args[0])


server.add_method(None, None, on_message)

join_mix(engine, lambda: server.recv(20), own_port, ident, lambda: switched)

end = time.time() + wait
while time.time() < end:
    server.recv(10)

print(json.dumps({"switched": bool(switched), "relayed": relayed}), flush=True)
