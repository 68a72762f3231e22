#!/usr/bin/python3
"""A second client of mix 1 in the show road: an independent application that sends with
python3-liblo, connects to the engine, switches to mix 1 and, once the go file exists, asks
for the mix's state and reads it from the "/VORNAapp/user/UserInfo" documents. It receives
on a plain socket because the engine compresses those datagrams, which liblo does not inflate. Prints one JSON object:
{"switched": bool, "gain3": ChannelGaindB of input 3, "phi4": Phi of input 4 (radians, the
negative azimuth)} (null when not seen).

usage: preset_peer.py OWN_PORT ENGINE_PORT GO_FILE WAIT_SECONDS
"""
import json
import os
import sys
import time
import xml.etree.ElementTree as ElementTree

import liblo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import bind_receiver, join_mix, read_datagram  # noqa: E402

own_port, engine_port, go_file, wait = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
engine = liblo.Address("127.0.0.1", engine_port)
server = bind_receiver(own_port)
ident = "pyPR"
state = {"switched": False, "gain3": None, "phi4": None, "documents": 0}
reading = [False]


def on_message(path, args):
    if path == "/VORNAapp/control/SwitchedUser":
        state["switched"] = True
    elif path == "/VORNAapp/user/UserInfo" and reading[0] and args and isinstance(args[0], str):
        try:
            root = ElementTree.fromstring(args[0].encode("utf-8"))
        except ElementTree.ParseError:
            return
        state["documents"] += 1
        for channel in root.iter("ChannelSettings"):
            number = channel.get("InputChannel")
            if number == "3" and channel.get("ChannelGaindB") is not None:
                state["gain3"] = float(channel.get("ChannelGaindB"))
            elif number == "4" and channel.get("Phi") is not None:
                state["phi4"] = float(channel.get("Phi"))


def receive():
    for message in read_datagram(server):
        on_message(message["path"], message["args"])


# Bounds that only a fault reaches: each wait ends as soon as what it waits for is there.
join_mix(engine, receive, own_port, ident, lambda: state["switched"], seconds=60.0)

end = time.time() + wait
while not os.path.exists(go_file) and time.time() < end:
    receive()

reading[0] = True
liblo.send(engine, "/VORNAgorvel/user/RequestUserInfo", ("s", ident))
end = time.time() + 60
while time.time() < end and (state["gain3"] is None or state["phi4"] is None):
    receive()

print(json.dumps(state), flush=True)
