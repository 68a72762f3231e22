#!/usr/bin/python3
"""Plays one or more applications that talk to the engine, and prints what they received
as one JSON object.

usage: engine_clients.py SCENARIO ENGINE_PORT CLIENT_PORT [ARG ...]

Every message a client sends ends with its own 4-character identifier. Everything goes
to 127.0.0.1 (the tests run in a loopback-only namespace). A wait for something that is to
come is bounded by WAIT seconds, which only a fault reaches (on a machine loaded with other
tests under the sanitizers, a minute was not enough); listening on for later rounds of
announcements ends at a quiet moment or after LATER_ROUNDS seconds.

  connect   COUNT: one python3-liblo client sends ConnectRequest and listens until COUNT
            announcements came and then nothing for QUIET seconds
  fader     two python3-liblo clients connect, switch to mix 1 in mode 40; the first moves
            channel 3 of mix 1 to -12 dB; both listen
  segments  CH:GAIN ...: two clients connect and switch to mix 1 in mode 40; the first
            (python3-liblo) sets each channel's gain; the second (a plain socket, since the
            engine's UserInfo datagrams may be zlib-compressed) waits for every relay, asks
            for its UserInfo and listens until the segments of all channels came
  password  SOURCE_IP PASSWORD: a client bound to SOURCE_IP (python3-liblo cannot bind one
            address, so this one speaks OSC over a plain socket) asks for mode 40 without
            the password, waits for the prompt, then sends the password twice
"""
import json
import os
import socket
import sys
import time

import liblo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import decode, encode  # noqa: E402

ENGINE = "127.0.0.1"
WAIT = 600.0
QUIET = 0.5
LATER_ROUNDS = 60.0


def listen_liblo(server, seconds, received, until=None):
    end = time.time() + seconds
    while time.time() < end:
        server.recv(20)
        if until is not None and until():
            break


def liblo_client(port, received):
    server = liblo.Server(port)

    def on_message(path, args, types, src):
        received.append({"path": path, "types": types, "args": [a if not isinstance(a, (bytes, bytearray)) else len(a) for a in args]})

    server.add_method(None, None, on_message)
    return server


def connect_request(server, engine_port, port, ident, mode=40):
    server.send((ENGINE, engine_port), "/VORNAgorvel/control/ConnectRequest",
                ("i", port), ("i", 50612), ("i", mode), ("s", "Linux"), ("s", ident))


def switch_user(server, engine_port, ident, mix=1, password="", mode=40):
    server.send((ENGINE, engine_port), "/VORNAgorvel/control/SwitchUser",
                ("i", mix), ("s", password), ("i", mode), ("s", ident))


def scenario_connect(engine_port, port, count):
    received = []
    server = liblo_client(port, received)
    connect_request(server, engine_port, port, "py01")

    def announced():
        return sum(1 for m in received if m["path"] == "/VORNAapp/control/UserInfo") >= count

    listen_liblo(server, WAIT, received, announced)

    # Later rounds of announcements, if any, come whole: listen until a quiet moment.
    end = time.time() + LATER_ROUNDS
    while time.time() < end and server.recv(int(QUIET * 1000)):
        pass
    return {"client": received}


def scenario_fader(engine_port, port):
    a_received, b_received = [], []
    a = liblo_client(port, a_received)
    b = liblo_client(port + 1, b_received)

    for server, p, ident in ((a, port, "pyAA"), (b, port + 1, "pyBB")):
        connect_request(server, engine_port, p, ident)
        switch_user(server, engine_port, ident)

    def switched(received):
        return any(m["path"] == "/VORNAapp/control/SwitchedUser" for m in received)

    end = time.time() + WAIT
    while time.time() < end and not (switched(a_received) and switched(b_received)):
        a.recv(10)
        b.recv(10)

    moved = time.time()
    a.send((ENGINE, engine_port), "/Vg/ui/1/ch/3/gaindB", ("f", -12.0), ("s", "pyAA"))

    relayed = "/Vg/ui/1/ch/3/gaindB/Relayed"
    end = time.time() + WAIT
    relay_ms = None
    while time.time() < end:
        a.recv(10)
        b.recv(10)
        if relay_ms is None and any(m["path"] == relayed for m in b_received):
            relay_ms = (time.time() - moved) * 1000.0
            end = time.time() + 1.0  # a little longer, to see that no echo comes to the sender (a slow machine only sees less)

    return {"a": a_received, "b": b_received, "relay_ms": relay_ms}


def scenario_segments(engine_port, port, changes):
    a_received = []
    a = liblo_client(port, a_received)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", port + 1))
    sock.settimeout(0.02)
    b_received = []

    def b_send(path, *args):
        sock.sendto(encode(path, *args, "pyBB"), (ENGINE, engine_port))

    def pump(seconds, until):
        end = time.time() + seconds
        while time.time() < end and not until():
            a.recv(5)
            try:
                decode(sock.recv(200000), b_received)
            except socket.timeout:
                pass

    def count(received, path):
        return sum(1 for m in received if m["path"] == path)

    connect_request(a, engine_port, port, "pyAA")
    switch_user(a, engine_port, "pyAA")
    b_send("/VORNAgorvel/control/ConnectRequest", port + 1, 50612, 40, "Linux")
    b_send("/VORNAgorvel/control/SwitchUser", 1, "", 40)
    pump(WAIT, lambda: count(a_received, "/VORNAapp/control/SwitchedUser") >= 1
                     and count(b_received, "/VORNAapp/control/SwitchedUser") >= 1)

    for channel, gain in changes:
        a.send((ENGINE, engine_port), "/Vg/ui/1/ch/%d/gaindB" % channel, ("f", gain), ("s", "pyAA"))
    pump(WAIT, lambda: all(count(b_received, "/Vg/ui/1/ch/%d/gaindB/Relayed" % c) >= 1 for c, _ in changes))

    # The UserInfo asked for after the changes: one datagram per segment of eight channels.
    del b_received[:]
    b_send("/VORNAgorvel/user/RequestUserInfo")
    # The segments go straight to the socket, the lock state after them through the queue.
    pump(WAIT, lambda: count(b_received, "/VORNAapp/control/LockToMix") >= 1)
    return {"userinfo": [m["args"][0] for m in b_received if m["path"] == "/VORNAapp/user/UserInfo"],
            "paths": sorted(set(m["path"] for m in b_received))}


def scenario_password(engine_port, port, source_ip, password):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((source_ip, port))
    sock.settimeout(0.02)
    received, phases = [], {}
    ident = "pyPW"

    def send(path, *args):
        sock.sendto(encode(path, *args, ident), (ENGINE, engine_port))

    def pump(seconds, until):
        end = time.time() + seconds
        while time.time() < end and not until():
            try:
                decode(sock.recv(200000), received)
            except socket.timeout:
                pass

    def has(path):
        return lambda: any(m["path"] == path for m in received)

    send("/VORNAgorvel/control/ConnectRequest", port, 50612, 40, "Linux")
    asked = time.time()
    send("/VORNAgorvel/control/SwitchUser", 1, "", 40)
    pump(WAIT, lambda: has("/VORNAapp/askForPW")() and has("/VORNAapp/error")())
    phases["prompt_ms"] = (time.time() - asked) * 1000.0
    phases["before_password"] = list(received)

    received.clear()
    send("/VORNAgorvel/control/SwitchUser", 1, password, 40)
    send("/VORNAgorvel/control/SwitchUser", 1, password, 40)
    pump(WAIT, lambda: sum(1 for m in received if m["path"] == "/VORNAapp/control/SwitchedUser") >= 2
                    and has("/VORNAapp/user/UserInfo")())
    pump(0.3, lambda: False)  # nothing more is to come: a slow machine only sees less
    phases["after_password"] = list(received)
    return phases


def main():
    scenario, engine_port, port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    if scenario == "connect":
        result = scenario_connect(engine_port, port, int(sys.argv[4]))
    elif scenario == "fader":
        result = scenario_fader(engine_port, port)
    elif scenario == "segments":
        result = scenario_segments(engine_port, port, [(int(c), float(g)) for c, g in
                                                       (a.split(":") for a in sys.argv[4:])])
    elif scenario == "password":
        result = scenario_password(engine_port, port, sys.argv[4], sys.argv[5])
    else:
        raise SystemExit("unknown scenario " + scenario)
    print(json.dumps(result))
    sys.stdout.flush()


main()
