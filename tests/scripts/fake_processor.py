#!/usr/bin/python3
"""A scripted processor for one application window. It receives and answers on a plain
socket bound to ADDRESS:PORT (python3-liblo cannot bind one address, so the datagrams go
through osc_wire), and listens as the local engine on 127.0.0.1:ENGINE_PORT, where it only
records. Every message it receives is written at once as one JSON line to LOG_FILE:
{"at": "processor" or "engine", "path", "types", "args"}; the first line is {"ready": true}
once both sockets are bound, or {"error": text}.

usage: fake_processor.py ADDRESS PORT ENGINE_PORT LOG_FILE MAX_SECONDS [APP_PORT]

It plays the processor "Fake Gorvel" with the mixes "Drums", "Keys" and "Vocals" on the
outputs 1, 2 and 3 (OutChannelLeft 1, 3 and 5) and answers:
  "/VORNAgorvel/control/ConnectRequest"   its three mixes, each a "/VORNAapp/control/UserInfo"
  "/VORNAgorvel/control/SwitchUser"       "/VORNAapp/control/SwitchedUser" (true, the mode
                                          asked for, 0), its user list and its status
  "/VORNAgorvel/user/RequestUserInfo"     its user list
  "/VORNAgorvel/Hardware/KeepMePosted"    its status ("Router" only)
  "/VORNAgorvel/Hardware/StatusUpdate"    its status ("Router" only)
  "/Vg/Ping" (port, stamp)                "/Vq/Ping" (stamp)
The user list is "/VORNAapp/user/UserInfo", the mix on output 3 named "Vocals " + the number
of user lists sent so far; the status is "/VORNAGUI/StatusUpdate" with the entries "Router"
(attribute "Revision", the number of status answers so far) and, in the first, "Clock".
Answers go to the sender's address at the receive port the window announced (in its
ConnectRequest, ping or KeepMePosted) and end with the processor's identity text.
"/test/silence" and "/test/speak" stop and resume the answers (it still records);
"/test/hold" keeps the answers back (it still records) and "/test/release" sends those kept,
in order, and answers at once again;
"/test/askForPW" (64-bit hash) makes it ask the window for a password ("/VORNAapp/askForPW");
"/test/status" (XML text, ...) makes that text its status from then on, for fixtures such as a
"Router" entry with its interfaces and the unit's "Settings"; several texts are sent as one
"/VORNAGUI/StatusUpdate" each, in order, as a unit sends the parts of a full update; without
texts it sends no status at all (for a window whose status the test sets itself);
"/test/sendLog" (name, text) sends the text as a one-part "/VORNAapp/control/PresetLog" log
segment to the window;
"/test/meters" (milliseconds) makes it stream, as a unit streams them to the window of a mix,
"/VORNAgorvel/user/OutputMeters" (its six outputs at -20 dB) to the window that last switched to
one of its mixes, every that many milliseconds (0 ends it): the window hears from it while its
own message thread is held up, as from a unit;
"/test/type" (int) makes that the device type its mixes announce (3000 until then);
"/test/name" (text) makes that the processor name its mixes announce ("Fake Gorvel" until then);
"/test/end" ends it.

With APP_PORT it plays another application ("Fake App", type 200, version 5.5.5) instead: its
announcements carry that type and version, it also receives on ADDRESS:APP_PORT (recorded
"at": "app"), where "/VORNAapp/control/SetProperty" (key, value) changes its settings, and its
status holds "VORNAgorvel" (SoftwareVersion 5.5.5) and "AppSettings" with those settings
("ExclusiveSolo" 0 at the start) in its "Settings" property list.
"""
import json
import os
import select
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import decode, encode  # noqa: E402

IDENTITY = "FakeGorvelID"
MIXES = [("Drums", 1), ("Keys", 2), ("Vocals", 3)]

address, port, engine_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
log = open(sys.argv[4], "w")
limit = float(sys.argv[5])
app_port = int(sys.argv[6]) if len(sys.argv) > 6 else 0


def record(entry):
    log.write(json.dumps(entry) + "\n")
    log.flush()


try:
    processor = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    processor.bind((address, port))
    engine = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    engine.bind(("127.0.0.1", engine_port))
    app = None
    if app_port:
        app = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        app.bind((address, app_port))
except OSError as error:
    record({"error": str(error)})
    sys.exit(2)

record({"ready": True})

state = {"silent": False, "window_port": 0, "user_lists": 0, "statuses": 0, "held": None, "status": None,
         "app_settings": {"ExclusiveSolo": "0"}, "type": 3000, "name": "Fake Gorvel",
         "meters_ms": 0, "meters_to": None, "next_meters": 0.0}


def send(to, path, *args):
    data = encode(path, *(args + (IDENTITY,)))
    if state["held"] is not None:
        state["held"].append((data, to))
    else:
        processor.sendto(data, to)


def user_list():
    state["user_lists"] += 1
    users = "".join('<User Name="%s" OutChannelLeft="%d" OutChannelRight="%d"/>'
                    % (name if output != 3 else "%s %d" % (name, state["user_lists"]), 2 * output - 1, 2 * output)
                    for name, output in MIXES)
    return ('<?xml version="1.0" encoding="UTF-8"?><BinauralMonitorSettings><UserList>%s</UserList>'
            "</BinauralMonitorSettings>" % users)


def status():
    state["statuses"] += 1
    if state["status"] is not None:
        return state["status"]
    if app is not None:
        values = "".join('<VALUE name="%s" val="%s"/>' % item for item in sorted(state["app_settings"].items()))
        return ['<VORNA:gorvel><Status><Entry Name="VORNAgorvel" SoftwareVersion="5.5.5"/>'
                '<Entry Name="AppSettings"><Settings>%s</Settings></Entry></Status></VORNA:gorvel>' % values]
    clock = '<Entry Name="Clock" Locked="1"/>' if state["statuses"] == 1 else ""
    return ['<VORNA:gorvel><Status><Entry Name="Router" Revision="%d"/>%s</Status></VORNA:gorvel>' % (
        state["statuses"], clock)]


def answer(message, source):
    path, args = message["path"], message["args"]

    if path == "/test/silence":
        state["silent"] = True
    elif path == "/test/speak":
        state["silent"] = False
    elif path == "/test/hold":
        state["held"] = state["held"] or []
    elif path == "/test/status":
        state["status"] = [a for a in args if isinstance(a, str)]
    elif path == "/test/type" and args and isinstance(args[0], int):
        state["type"] = args[0]
    elif path == "/test/name" and args and isinstance(args[0], str):
        state["name"] = args[0]
    elif path == "/test/meters" and args and isinstance(args[0], int) and not isinstance(args[0], bool):
        state["meters_ms"] = max(0, args[0])
    elif path == "/test/release":
        held, state["held"] = state["held"] or [], None
        for data, to in held:
            processor.sendto(data, to)

    announced = {"/VORNAgorvel/control/ConnectRequest": 0, "/Vg/Ping": 0, "/VORNAgorvel/Hardware/KeepMePosted": 1}
    at = announced.get(path)
    if at is not None and len(args) > at and isinstance(args[at], int) and not isinstance(args[at], bool):
        state["window_port"] = args[at]

    if state["silent"]:
        return

    to = (source[0], state["window_port"] or source[1])

    if path == "/VORNAgorvel/control/ConnectRequest":
        for name, output in MIXES:
            if app is not None:
                send(to, "/VORNAapp/control/UserInfo", name, "singer", output, False, "FA-0001", address, port,
                     "VORNA:app", "5.5.5", 0, 200, "Fake App")
            else:
                send(to, "/VORNAapp/control/UserInfo", name, "singer", output, False, "FG-0001", address, port,
                     "VORNA:gorvel", "5.6.12", 0, state["type"], state["name"])
    elif path == "/VORNAgorvel/control/SwitchUser":
        state["meters_to"] = to
        mode = args[2] if len(args) > 2 and isinstance(args[2], int) else 0
        send(to, "/VORNAapp/control/SwitchedUser", True, mode, 0)
        send(to, "/VORNAapp/user/UserInfo", user_list())
        for part in status():
            send(to, "/VORNAGUI/StatusUpdate", part)
    elif path == "/VORNAgorvel/user/RequestUserInfo":
        send(to, "/VORNAapp/user/UserInfo", user_list())
    elif path in ("/VORNAgorvel/Hardware/KeepMePosted", "/VORNAgorvel/Hardware/StatusUpdate"):
        for part in status():
            send(to, "/VORNAGUI/StatusUpdate", part)
    elif path == "/test/sendLog" and len(args) > 1 and state["window_port"]:
        send(to, "/VORNAapp/control/PresetLog", args[0], args[1].encode(), 0, 1, "Fake Gorvel")
    elif path == "/Vg/Ping" and len(args) > 1:
        send(to, "/Vq/Ping", args[1])
    elif path == "/test/askForPW" and args:
        send(to, "/VORNAapp/askForPW", args[0])


# Six output levels at -20 dB, four to a word (the level's magnitude in dB per byte).
METER_WORD = 20 * 0x01010101


def stream_meters():
    if (not state["meters_ms"] or state["meters_to"] is None or state["silent"] or state["held"] is not None
            or time.time() < state["next_meters"]):
        return
    state["next_meters"] = time.time() + state["meters_ms"] / 1000.0
    send(state["meters_to"], "/VORNAgorvel/user/OutputMeters", 2 * len(MIXES), METER_WORD, METER_WORD)


end = time.time() + limit
ended = False
while not ended and time.time() < end:
    # The application's port first: of two datagrams waiting at once, the window sent that one first.
    sockets = ([app] if app is not None else []) + [processor, engine]
    readable, _, _ = select.select(sockets, [], [], 0.05)
    stream_meters()
    for s in sorted(readable, key=sockets.index):
        data, source = s.recvfrom(200000)
        messages = []
        decode(data, messages)
        for message in messages:
            message["at"] = "processor" if s is processor else "app" if s is app else "engine"
            record(message)
            if s is app:
                args = message["args"]
                if message["path"] == "/VORNAapp/control/SetProperty" and len(args) > 1:
                    state["app_settings"][str(args[0])] = str(args[1])
            elif s is processor:
                ended = ended or message["path"] == "/test/end"
                answer(message, source)
