#!/usr/bin/python3
"""Starts the demo unit of an engine as an application window does, as an independent
python3-liblo client, and prints what it received as one JSON object.

usage: demo_start.py ENGINE_PORT CLIENT_PORT

Prints {"paths": the addresses received, once each, "presetLoadComplete": the texts of
the engine's load reports}.

Every message goes to 127.0.0.1 (the tests run in a loopback-only namespace) and ends
with the client's own 4-character identifier. The order and the pauses are those of the
demo start: the offline editor as demo unit (200 ms), the mix switch and the search's
connect request in Admin mode, the input and mix counts (50 ms), then the demo show, the
song, playback, the convolver and the head orientation. (The pauses are the application's:
the engine handles its own commands one after another, in the order they come.) The
client then listens until the engine reports the show loaded, or 60 s: a bound only a
fault reaches.
"""
import json
import sys
import time

import liblo

ENGINE = "127.0.0.1"
IDENT = "pyDm"
ADMIN = 40
APP_VERSION = 50612


def main():
    engine_port, port = int(sys.argv[1]), int(sys.argv[2])
    received = []
    server = liblo.Server(port)

    def on_message(path, args, types, src):
        received.append({"path": path, "types": types,
                         "args": [a if not isinstance(a, (bytes, bytearray)) else len(a) for a in args]})

    server.add_method(None, None, on_message)

    def send(path, *args):
        server.send((ENGINE, engine_port), path, *args, ("s", IDENT))

    def pump(seconds, until=lambda: False):
        end = time.time() + seconds
        while time.time() < end and not until():
            server.recv(10)

    send("/Vg/co/OfflineEditor", ("i", 200), ("i", 1), ("i", 1), ("T", True))
    pump(0.2)

    send("/VORNAgorvel/control/SwitchUser", ("i", 1), ("s", ""), ("i", ADMIN))
    send("/VORNAgorvel/control/ConnectRequest", ("i", port), ("i", APP_VERSION), ("i", ADMIN), ("s", "Linux"))

    send("/VORNAgorvel/control/AjustInputsUsers", ("i", 24), ("i", 1))
    pump(0.05)

    send("/VORNAgorvel/control/presetSelect", ("s", "ZuduDi.xml"))
    send("/VORNAgorvel/convolver/switchPlaybackFiles", ("s", "ZuduDi"))
    send("/VORNAgorvel/convolver/startPlayback", ("T", True))
    send("/VORNAgorvel/convolver/startConvolver", ("T", True))
    send("/VORNAgorvel/quasel/Orientation", ("f", 0.0), ("f", 0.0), ("f", 0.0), ("f", 0.0))

    pump(60, lambda: any(m["path"] == "/Vq/control/presetLoadComplete" for m in received))
    print(json.dumps({"paths": sorted(set(m["path"] for m in received)),
                      "presetLoadComplete": [m["args"][0] for m in received
                                             if m["path"] == "/Vq/control/presetLoadComplete" and m["args"]]}))
    sys.stdout.flush()


main()
