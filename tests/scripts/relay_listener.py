#!/usr/bin/python3
"""An independent python3-liblo client of mix 1 that records what the engine relays to it:
connects to the engine (as "vorna:app", identifier IDENT), switches to mix 1 and listens
for WAIT_SECONDS. Prints one JSON object: {"switched": bool, "relayed": [[address, [args]], ...]}
with every message whose address starts with PREFIX and ends in "/Relayed".

usage: relay_listener.py OWN_PORT ENGINE_PORT WAIT_SECONDS PREFIX IDENT
"""
import json
import sys
import time

import liblo

from osc_wire import join_mix

own_port, engine_port, wait = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
prefix, ident = sys.argv[4], sys.argv[5]
engine = liblo.Address("127.0.0.1", engine_port)
server = liblo.Server(own_port)
switched, relayed = [], []


def on_message(path, args, types, src):
    if path == "/VORNAapp/control/SwitchedUser":
        switched.append(True)
    elif path.startswith(prefix) and path.endswith("/Relayed"):
        relayed.append([path, [a if isinstance(a, (int, float, str)) else str(a) for a in args]])


server.add_method(None, None, on_message)

join_mix(engine, lambda: server.recv(20), own_port, ident, lambda: switched)
print("joined" if switched else "not joined", flush=True)

end = time.time() + wait
while time.time() < end:
    server.recv(10)

print(json.dumps({"switched": bool(switched), "relayed": relayed}), flush=True)
