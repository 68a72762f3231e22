#!/usr/bin/python3
"""The front panel's LED server on 127.0.0.1:PORT, with python3-liblo: it counts the display,
display-LED and button-LED messages between "/mark/begin" and "/mark/end", decodes each
"/VORNAgorvel/Hardware/DisplayContent<n>" text among them into its 36 x 24 picture (bit 24 * x + y of
the hexadecimal number is the pixel at x, y; the picture is printed column by column, "1"
for a lit pixel), keeps every other message it got, and ends at "/mark/stop". Its
"sequence" holds, in the order they came, every mark ("/mark/<name>") and every change of a
button LED's brightness (["Solo", 1.0]); with LIVE_FILE each entry is also written there as
one JSON line as it comes, for a script that waits on them.

usage: led_server_peer.py PORT TIMEOUT_SECONDS READY_FILE [LIVE_FILE]
Prints one JSON object as its last line.
"""
import json
import sys
import time

import liblo

port, timeout, ready = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
live = open(sys.argv[4], "w") if len(sys.argv) > 4 else None
state = {"counting": False, "stopped": False}
counts = {"displays": 0, "displayLeds": 0, "buttonLeds": 0}
sequence = []
buttons = {}
pictures = {}
others = []


def note(entry):
    sequence.append(entry)
    if live:
        live.write(json.dumps(entry) + "\n")
        live.flush()


def picture(text):
    value = int(text, 16) if text else 0
    return "".join("1" if (value >> (24 * x + y)) & 1 else "0" for x in range(36) for y in range(24))


def on_message(path, args, types, src):
    if path.startswith("/mark/"):
        note(["mark", path[len("/mark/"):]])
    if path == "/mark/begin":
        state["counting"] = True
        return
    if path == "/mark/end":
        state["counting"] = False
        return
    if path == "/mark/stop":
        state["stopped"] = True
        return
    if path.startswith("/VORNAgorvel/Hardware/DisplayContent"):
        if state["counting"]:
            counts["displays"] += 1
            if args and isinstance(args[0], str):
                pictures[path[len("/VORNAgorvel/Hardware/DisplayContent"):]] = picture(args[0])
        return
    if path.startswith("/VORNAgorvel/Hardware/LEDs/"):
        display = path.startswith("/VORNAgorvel/Hardware/LEDs/Display")
        if state["counting"]:
            counts["displayLeds" if display else "buttonLeds"] += 1
        if not display and args and isinstance(args[0], float):
            name = path[len("/VORNAgorvel/Hardware/LEDs/"):]
            value = round(args[0], 3)
            if buttons.get(name) != value:
                buttons[name] = value
                note([name, value])
        return
    others.append({"path": path, "types": types, "args": [a if not isinstance(a, bytes) else list(a) for a in args]})


server = liblo.Server(port, liblo.UDP)
server.add_method(None, None, on_message)
open(ready, "w").close()

end = time.time() + timeout
while not state["stopped"] and time.time() < end:
    server.recv(50)

print(json.dumps({"stopped": state["stopped"], "counts": counts, "pictures": pictures, "others": others,
                  "sequence": sequence}))
sys.stdout.flush()
