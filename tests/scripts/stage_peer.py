#!/usr/bin/python3
"""An independent python3-liblo client of mix 1 for the stage tests: connects to the engine
(as "vorna:app", identifier "pySG"), switches to mix 1 and collects every relayed position
message of channel K ("/Vg/ui/1/ch/K/{azi,ele,width,modeVisible}/Relayed"). When the file
GO appears it sends "/Vg/ui/1/ch/K/azi" 90 and listens on until the file GO.done appears and,
when GO.done names an azimuth, until that azimuth and mode 2 have been relayed. Prints one JSON object: {"switched": bool, "relayed":
{"azi": [...], ...}, "sent": bool}. WAIT_SECONDS bounds each of the two waits for a file.

usage: stage_peer.py OWN_PORT ENGINE_PORT CHANNEL GO_FILE WAIT_SECONDS
"""
import json
import os
import sys
import time

import liblo

from osc_wire import join_mix

own_port, engine_port, channel = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
go_file, wait = sys.argv[4], float(sys.argv[5])
engine = liblo.Address("127.0.0.1", engine_port)
server = liblo.Server(own_port)
ident = "pySG"
prefix = "/Vg/ui/1/ch/%d/" % channel
switched, relayed = [], {"azi": [], "ele": [], "width": [], "modeVisible": []}


def on_message(path, args, types, src):
    if path == "/VORNAapp/control/SwitchedUser":
        switched.append(True)
    elif path.startswith(prefix) and path.endswith("/Relayed") and args:
        name = path[len(prefix):-len("/Relayed")]
        if name in relayed:
            relayed[name].append(args[0])


server.add_method(None, None, on_message)



def receive_until(path):
    end = time.time() + wait
    while not os.path.exists(path) and time.time() < end:
        server.recv(10)
    return os.path.exists(path)


# A bound that only a fault reaches: the join ends as soon as the switch is confirmed.
join_mix(engine, lambda: server.recv(20), own_port, ident, lambda: switched, seconds=60.0)

print("switched", flush=True)
sent = receive_until(go_file)
if sent:
    liblo.send(engine, prefix + "azi", ("f", 90.0), ("s", ident))
    receive_until(go_file + ".done")
    # GO.done names the azimuth of the window's last drag: the engine relays that drag on its
    # own time, so it is waited for (with its mode), for up to WAIT_SECONDS.
    try:
        expected = float(open(go_file + ".done").read().strip())
    except (OSError, ValueError):
        expected = None
    end = time.time() + wait
    while expected is not None and time.time() < end and not (
            any(abs(a - expected) < 0.5 for a in relayed["azi"]) and 2 in relayed["modeVisible"]):
        server.recv(10)
# What had arrived by then.
while server.recv(0):
    pass

print(json.dumps({"switched": bool(switched), "relayed": relayed, "sent": sent}), flush=True)
