#!/usr/bin/python3
"""An independent python3-liblo client of a mix that sends its changes in steps: it joins
the mix on the engine (as "vorna:app", identifier IDENT), creates the file GO_PREFIX +
"joined" and prints "switched", then for each
step k (from 1) waits for the file GO_PREFIX + k, sends that step's messages (each followed
by IDENT as its last argument) and prints "sent k". It ends after the last step, printing {"sent": k} as its
last line, or after MAX_SECONDS (which also bounds the join): only a test that ended early
meets it.

usage: step_peer.py OWN_PORT ENGINE_PORT MIX IDENT GO_PREFIX MAX_SECONDS STEPS_JSON

STEPS_JSON is a list of steps, each a list of messages [path, [type, value], ...] with the
types of python3-liblo ("i", "f", "s", "T", "F").
"""
import json
import os
import sys
import time

import liblo

from osc_wire import join_mix

own_port, engine_port, mix = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
ident, go_prefix, limit = sys.argv[4], sys.argv[5], float(sys.argv[6])
steps = json.loads(sys.argv[7])
engine = liblo.Address("127.0.0.1", engine_port)
server = liblo.Server(own_port)
switched = []


def on_message(path, args, types, src):
    if path == "/VORNAapp/control/SwitchedUser":
        switched.append(True)


server.add_method(None, None, on_message)

if not join_mix(engine, lambda: server.recv(20), own_port, ident, lambda: switched, mix, seconds=limit):
    print("not switched", flush=True)
    sys.exit(1)

open(go_prefix + "joined", "w").close()
print("switched", flush=True)
end = time.time() + limit
for number, step in enumerate(steps, 1):
    while not os.path.exists(go_prefix + str(number)):
        if time.time() > end:
            sys.exit(2)
        server.recv(10)
    for path, *args in step:
        liblo.send(engine, path, *[tuple(a) for a in args], ("s", ident))
    print("sent %d" % number, flush=True)
print(json.dumps({"sent": len(steps)}), flush=True)
