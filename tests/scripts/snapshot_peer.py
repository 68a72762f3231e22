#!/usr/bin/python3
"""A Show-mode client of the engine in the snapshot road: an independent application that
sends with python3-liblo, connects in user mode 30, switches to mix 1, takes a snapshot named
NAME, and, once the go file exists, asks for the snapshot list and reads it from the
"/VORNAapp/control/Snapshot" answers (received on a plain socket, as the engine may compress
its datagrams). Prints one JSON object:
{"switched": bool, "taken": bool (NAME seen in a list after the take), "names": the names of
the first whole list that comes after the go file (each entry carries its index and the
list's length)}.

usage: snapshot_peer.py OWN_PORT ENGINE_PORT GO_FILE WAIT_SECONDS NAME
"""
import json
import os
import sys
import time

import liblo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import bind_receiver, join_mix, read_datagram  # noqa: E402

own_port, engine_port, go_file, wait, name = (int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], float(sys.argv[4]),
                                              sys.argv[5])
engine = liblo.Address("127.0.0.1", engine_port)
server = bind_receiver(own_port)
ident = "pySN"
state = {"switched": False, "taken": False, "names": []}
# After the go file: the list being read (from its entry 0 on) and whether one came whole.
listing = {"on": False, "entries": None, "whole": False}


def receive():
    for message in read_datagram(server):
        path, args = message["path"], message["args"]
        if path == "/VORNAapp/control/SwitchedUser":
            state["switched"] = True
        elif path == "/VORNAapp/control/Snapshot" and len(args) >= 4:
            index, length = args[0], args[1]
            if length > 0 and args[3] == name:
                state["taken"] = True
            if listing["on"] and not listing["whole"]:
                if index == 0:
                    listing["entries"] = []
                if listing["entries"] is not None:
                    if length > 0:
                        listing["entries"].append(args[3])
                    if len(listing["entries"]) >= length:
                        state["names"] = listing["entries"]
                        listing["whole"] = True


# Bounds that only a fault reaches: each wait ends as soon as what it waits for is there.
join_mix(engine, receive, own_port, ident, lambda: state["switched"], mode=30, seconds=60.0)

liblo.send(engine, "/VORNAgorvel/control/TakeSnaphot", ("s", name), ("i", -1), ("s", ident))
end = time.time() + wait
while not os.path.exists(go_file) and time.time() < end:
    receive()

listing["on"] = True
liblo.send(engine, "/VORNAgorvel/control/RequestListOfSnapshots", ("s", ident))
end = time.time() + 60
while time.time() < end and not listing["whole"]:
    receive()

print(json.dumps(state), flush=True)
