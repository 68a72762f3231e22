#!/usr/bin/python3
"""An independent python3-liblo client of mix 1 for the channel editor tests: connects to
the engine (as "vorna:app", identifier "pyCE"), switches to mix 1, then sends
"/Vg/ui/1/ch/K/name" NAME and "/Vg/ui/1/ch/K/color" COLOUR and listens one more second.
Prints one JSON object: {"switched": bool, "sent": bool}.

usage: channel_editor_peer.py OWN_PORT ENGINE_PORT CHANNEL NAME COLOUR
"""
import json
import sys
import time

import liblo

from osc_wire import join_mix

own_port, engine_port, channel = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
name, colour = sys.argv[4], sys.argv[5]
engine = liblo.Address("127.0.0.1", engine_port)
server = liblo.Server(own_port)
ident = "pyCE"
prefix = "/Vg/ui/1/ch/%d/" % channel
switched = []


def on_message(path, args, types, src):
    if path == "/VORNAapp/control/SwitchedUser":
        switched.append(True)


server.add_method(None, None, on_message)

join_mix(engine, lambda: server.recv(20), own_port, ident, lambda: switched)

sent = False
if switched:
    liblo.send(engine, prefix + "name", ("s", name), ("s", ident))
    liblo.send(engine, prefix + "color", ("s", colour), ("s", ident))
    sent = True
    end = time.time() + 1.0
    while time.time() < end:
        server.recv(10)

print(json.dumps({"switched": bool(switched), "sent": sent}), flush=True)
