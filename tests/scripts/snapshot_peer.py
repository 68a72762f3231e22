#!/usr/bin/python3
"""A Show-mode client of the engine in the snapshot road: an independent application that
sends with python3-liblo, connects in user mode 30, switches to mix 1, takes a snapshot named
NAME, and, once the go file exists, asks for the snapshot list and reads it from the
"/VORNAapp/control/Snapshot" answers (received on a plain socket, as the engine may compress
its datagrams). Prints one JSON object:
{"switched": bool, "taken": bool (NAME seen in a list after the take), "names": the names of
the list asked for after the go file}.

usage: snapshot_peer.py OWN_PORT ENGINE_PORT GO_FILE WAIT_SECONDS NAME
"""
import json
import os
import socket
import sys
import time

import liblo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import decode  # noqa: E402

own_port, engine_port, go_file, wait, name = (int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], float(sys.argv[4]),
                                              sys.argv[5])
engine = liblo.Address("127.0.0.1", engine_port)
server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
server.bind(("127.0.0.1", own_port))
server.settimeout(0.02)
ident = "pySN"
state = {"switched": False, "taken": False, "names": []}
listing = [False]


def receive():
    received = []
    try:
        decode(server.recv(400000), received)
    except socket.timeout:
        return
    for message in received:
        path, args = message["path"], message["args"]
        if path == "/VORNAapp/control/SwitchedUser":
            state["switched"] = True
        elif path == "/VORNAapp/control/Snapshot" and len(args) >= 4 and args[1] > 0:
            if args[3] == name:
                state["taken"] = True
            if listing[0]:
                state["names"].append(args[3])


end = time.time() + 5
while not state["switched"] and time.time() < end:
    liblo.send(engine, "/VORNAgorvel/control/ConnectRequest", ("i", own_port), ("i", 50612), ("i", 30),
               ("s", "Linux"), ("s", ident))
    liblo.send(engine, "/VORNAgorvel/control/SwitchUser", ("i", 1), ("s", ""), ("i", 30), ("s", ident))
    for _ in range(10):
        receive()

liblo.send(engine, "/VORNAgorvel/control/TakeSnaphot", ("s", name), ("i", -1), ("s", ident))
end = time.time() + wait
while not os.path.exists(go_file) and time.time() < end:
    receive()

listing[0] = True
liblo.send(engine, "/VORNAgorvel/control/RequestListOfSnapshots", ("s", ident))
end = time.time() + 2
while time.time() < end:
    receive()

print(json.dumps(state), flush=True)
