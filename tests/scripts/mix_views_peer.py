#!/usr/bin/python3
"""An independent python3-liblo client of mix 1 for the mix-view tests: connects to the engine
(as "vorna:app", identifier "pyMV"), switches to mix 1 and collects every relayed gain of
channel K ("/Vg/ui/1/ch/K/gaindB/Relayed"). When the file GO appears it sends
"/Vg/ui/1/ch/K/gaindB" with GAIN and listens one more second. Prints one JSON object:
{"switched": bool, "relayed": [...], "sent": bool}.

usage: mix_views_peer.py OWN_PORT ENGINE_PORT CHANNEL GAIN GO_FILE WAIT_SECONDS

WAIT_SECONDS bounds the join and, after it, the wait for GO_FILE: only a test that ended
early meets it.
"""
import json
import sys

import liblo
from osc_wire import join_mix, send_on_go

own_port, engine_port, channel, gain = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
go_file, wait = sys.argv[5], float(sys.argv[6])
engine = liblo.Address("127.0.0.1", engine_port)
server = liblo.Server(own_port)
ident = "pyMV"
address = "/Vg/ui/1/ch/%d/gaindB" % channel
switched, relayed = [], []


def on_message(path, args, types, src):
    if path == "/VORNAapp/control/SwitchedUser":
        switched.append(True)
    elif path == address + "/Relayed" and args:
        relayed.append(args[0])


server.add_method(None, None, on_message)

join_mix(engine, lambda: server.recv(20), own_port, ident, lambda: switched, seconds=wait)
print("switched", flush=True)
sent = send_on_go(go_file, wait, lambda: server.recv(10), lambda: liblo.send(engine, address, ("f", gain), ("s", ident)))

print(json.dumps({"switched": bool(switched), "relayed": relayed, "sent": sent}), flush=True)
