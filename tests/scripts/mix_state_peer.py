#!/usr/bin/python3
"""An independent client of one mix for the CONFIG screen tests: it sends with python3-liblo
(as "vorna:app", identifier IDENT) and reads the engine's answers on a plain socket at
OWN_PORT, since the engine may compress its UserInfo datagrams, which liblo does not inflate.
It joins MIX and prints "joined"; once GO_FILE exists it asks for the mix's state
("/VORNAgorvel/user/RequestUserInfo") and reads the UserInfo segments until the lock state
that follows them (a lock state before the first segment answers a repeated join, not the
request). It waits WAIT_SECONDS at most for each step (for GO_FILE up to 30 minutes). IDENT (default "pyMS"; 4 characters, as
the engine takes identifiers of 4 or 32) lets two peers of one test be told apart in the
engine's client list.

Prints one JSON object: {"switched": bool, "channels": [[input, index, group, name], ...],
"groups": [name, ...], "names": the names of every mix element of output 1 or MIX's outputs,
"gains": {input: gain in dB}, "stereoType": the stereo panning law ("SType") of MIX's element,
"" when it names none}.

usage: mix_state_peer.py OWN_PORT ENGINE_PORT MIX GO_FILE WAIT_SECONDS [IDENT]
"""
import json
import os
import sys
import time
import xml.etree.ElementTree as ElementTree

import liblo

from osc_wire import bind_receiver, join_mix, read_datagram

own_port, engine_port, mix = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
go_file, wait = sys.argv[4], float(sys.argv[5])
engine = liblo.Address("127.0.0.1", engine_port)
sock = bind_receiver(own_port)
ident = sys.argv[6] if len(sys.argv) > 6 else "pyMS"
received = []
GO_WAIT_SECONDS = 1800


def receive():
    received.extend(read_datagram(sock))


def seen(path):
    return any(m["path"] == path for m in received)


def lock_state_after_segments():
    paths = [m["path"] for m in received]
    if "/VORNAapp/user/UserInfo" not in paths:
        return False
    return "/VORNAapp/control/LockToMix" in paths[paths.index("/VORNAapp/user/UserInfo"):]


join_mix(engine, receive, own_port, ident, lambda: seen("/VORNAapp/control/SwitchedUser"), mix=mix, seconds=wait)
switched = seen("/VORNAapp/control/SwitchedUser")
print("joined" if switched else "not joined", flush=True)

channels, groups, gains = {}, {}, {}
mix_names = []
stereo_type = ""
# The test makes its changes (drags it may repeat on a busy machine) before it writes
# GO_FILE: that step is bounded by the test's own limit, not by WAIT_SECONDS.
end = time.time() + max(wait, GO_WAIT_SECONDS)
while switched and not os.path.exists(go_file) and time.time() < end:
    receive()

if switched and os.path.exists(go_file):
    del received[:]
    liblo.send(engine, "/VORNAgorvel/user/RequestUserInfo", ("s", ident))
    end = time.time() + wait
    while time.time() < end and not lock_state_after_segments():
        receive()
    for m in received:
        if m["path"] != "/VORNAapp/user/UserInfo" or not m["args"]:
            continue
        try:
            root = ElementTree.fromstring(m["args"][0])
        except ElementTree.ParseError:
            continue
        for c in root.iter("ChannelSettings"):
            number = int(c.get("InputChannel", "-1"))
            channels[number] = [number, int(c.get("Index", "-1")), int(c.get("GroupID", "-1")), c.get("Name", c.get("ChannelName", ""))]
            if c.get("ChannelGaindB") is not None:
                gains[str(number)] = float(c.get("ChannelGaindB"))
        for u in root.iter():
            if u.get("OutChannelLeft") == str(2 * mix - 1) and "Name" in u.attrib:
                mix_names.append(u.get("Name"))
                stereo_type = u.get("SType", stereo_type)
        for g in root.iter("Group"):
            groups[int(g.get("ID", "-1"))] = g.get("Name", "")

print(json.dumps({"switched": switched,
                  "channels": [channels[k] for k in sorted(channels)],
                  "groups": [groups[k] for k in sorted(groups)],
                  "names": mix_names,
                  "gains": gains,
                  "stereoType": stereo_type}), flush=True)
