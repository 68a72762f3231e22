#!/usr/bin/python3
"""A DiGiCo console for the console-link road: bound to ADDRESS:PORT, it announces itself with
"/ZX/console" (ADDRESS, PORT, 1) to the window's port twice a second, as a console does, and
answers what the console link asks in the console templates' language: "/ZX/name/?" with its name,
"/ZX/size/?" with its sizes (8 channels, 2 groups, 4 auxes), "/ZX/input/N/?" with the
input's name, stereo flag and direct-out socket name, "/ZX/aux/N/?" with the aux's name and
merge-input socket name. Input 5's direct out is "VORNA 12", aux 3's merge input "VORNA 1".
It records every send-level request ("/ZX/aux/A/send/C/?") and ends once one came, or after
WAIT_SECONDS. Prints one JSON object:
{"asked": [addresses asked, in order, each once], "sendRequests": number of send-level requests}

With "enable" after the wait it first sends "/ZX/enable" 1, as a console does when its
external control is switched on.

usage: fake_console.py ADDRESS PORT WINDOW_PORT WAIT_SECONDS [enable]
"""
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import decode, encode  # noqa: E402

address, port, window_port, wait = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
enable = len(sys.argv) > 5 and sys.argv[5] == "enable"
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((address, port))
sock.settimeout(0.2)
window = ("127.0.0.1", window_port)
state = {"asked": [], "sendRequests": 0}
channels, groups, auxes = 8, 2, 4
direct_outs = {5: "VORNA 12"}
merges = {3: "VORNA 1"}


def send(path, *args):
    sock.sendto(encode(path, *args), window)


def answer(path):
    if path not in state["asked"]:
        state["asked"].append(path)
    parts = path.strip("/").split("/")
    if path == "/ZX/name/?":
        send("/ZX/name", "SD12")
    elif path == "/ZX/size/?":
        send("/ZX/size", channels, groups, auxes)
    elif len(parts) == 4 and parts[1] == "input":
        n = int(parts[2])
        send("/ZX/input/%d/name" % n, "Input %d" % n)
        send("/ZX/input/%d/stereo" % n, "1")
        send("/ZX/input/%d/directout" % n, direct_outs.get(n, "Stagebox %d" % n))
    elif len(parts) == 4 and parts[1] == "aux":
        n = int(parts[2])
        send("/ZX/aux/%d/merge" % n, merges.get(n, "FOH %d" % n))
        send("/ZX/aux/%d/name" % n, "Aux %d" % n)
    elif len(parts) == 6 and parts[1] == "aux" and parts[3] == "send":
        state["sendRequests"] += 1


def receive():
    try:
        data, _ = sock.recvfrom(65536)
    except socket.timeout:
        return
    out = []
    decode(data, out)
    for message in out:
        if message["path"].endswith("/?"):
            answer(message["path"])


end = time.time() + wait
next_announcement = 0.0
if enable:
    send("/ZX/enable", 1)
while time.time() < end and state["sendRequests"] == 0:
    if time.time() >= next_announcement:
        send("/ZX/console", address, port, 1)
        next_announcement = time.time() + 0.5
    receive()

print(json.dumps(state), flush=True)
