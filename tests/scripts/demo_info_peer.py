#!/usr/bin/python3
"""An independent client of the demo unit's mix 1 for the demo bar tests: connects to the
engine as "vorna:app" (identifier "pyDI"), switches to mix 1 and reads the mix's song
description from the first "/VORNAapp/user/UserInfo" that names one. Prints one JSON object:
{"switched": bool, "Screeninfo": text or null, "Credits": text or null}.

usage: demo_info_peer.py OWN_PORT ENGINE_PORT WAIT_SECONDS

python3-liblo sends; a plain socket receives, since the engine may compress its datagrams.
Everything goes to 127.0.0.1 (the tests run in a loopback-only namespace).
"""
import json
import os
import sys
import xml.etree.ElementTree as ElementTree

import liblo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import bind_receiver, join_mix, read_datagram  # noqa: E402

own_port, engine_port, wait = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
ident = "pyDI"
sock = bind_receiver(own_port)
engine = liblo.Address("127.0.0.1", engine_port)
result = {"switched": False, "Screeninfo": None, "Credits": None}


def read_song(text):
    try:
        root = ElementTree.fromstring(text.encode("utf-8"))
    except ElementTree.ParseError:
        return
    for user in root.iter("User"):
        # The mix's state goes out before the demo song is described: wait for a description.
        if user.get("Screeninfo"):
            result["Screeninfo"] = user.get("Screeninfo")
            result["Credits"] = user.get("Credits")


def receive():
    for m in read_datagram(sock, 200000):
        if m["path"] == "/VORNAapp/control/SwitchedUser":
            result["switched"] = True
        elif m["path"] == "/VORNAapp/user/UserInfo" and m["args"] and isinstance(m["args"][0], str):
            read_song(m["args"][0])


# The connection and the switch are repeated until a state describes the song.
join_mix(engine, receive, own_port, ident, lambda: result["Screeninfo"], seconds=wait, resend=1.0)

print(json.dumps(result), flush=True)
