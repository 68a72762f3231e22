#!/usr/bin/python3
"""An independent python3-liblo client of mix 1 for the channel editor tests: connects to
the engine (as "vorna:app", identifier "pyCE"), switches to mix 1 and prints "joined"; once
GO_FILE exists it sends "/Vg/ui/1/ch/K/name" NAME and "/Vg/ui/1/ch/K/color" COLOUR (each
with the identifier last) and listens one more second. It tries to join for WAIT_SECONDS
and waits for GO_FILE WAIT_SECONDS at most. Prints one JSON object: {"switched": bool,
"sent": bool}.

usage: channel_editor_peer.py OWN_PORT ENGINE_PORT CHANNEL NAME COLOUR GO_FILE WAIT_SECONDS
"""
import json
import sys

import liblo

from osc_wire import join_mix, send_on_go

own_port, engine_port, channel = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
name, colour, go_file, wait = sys.argv[4], sys.argv[5], sys.argv[6], float(sys.argv[7])
engine = liblo.Address("127.0.0.1", engine_port)
server = liblo.Server(own_port)
ident = "pyCE"
prefix = "/Vg/ui/1/ch/%d/" % channel
switched = []


def on_message(path, args, types, src):
    if path == "/VORNAapp/control/SwitchedUser":
        switched.append(True)


server.add_method(None, None, on_message)

join_mix(engine, lambda: server.recv(20), own_port, ident, lambda: switched, seconds=wait)
print("joined" if switched else "not joined", flush=True)


def rename():
    liblo.send(engine, prefix + "name", ("s", name), ("s", ident))
    liblo.send(engine, prefix + "color", ("s", colour), ("s", ident))


sent = bool(switched) and send_on_go(go_file, wait, lambda: server.recv(10), rename)
print(json.dumps({"switched": bool(switched), "sent": sent}), flush=True)
