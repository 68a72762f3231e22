#!/usr/bin/python3
"""Another computer's application for the sender-trust tests: it drives a window from its
own address, first as a stranger, then as a client of this process's engine.

It sends the lines of BEFORE to the window, waits for GO_FILE (two minutes at most),
connects to the engine at 127.0.0.1 and switches to mix 1 (trying for a minute) (the engine's answers come back to a python3-liblo server
on OWN_PORT), then sends the lines of AFTER to the window. Each line is PATH [ARG ...]:
T or F for a bool, i:N for an int32, f:X for a float32, anything else a string. The
sends go out as datagrams bound to ADDRESS, as python3-liblo cannot bind one address.
Prints one JSON object: {"switched": bool, "before": n, "after": n}.

usage: client_peer.py ADDRESS OWN_PORT ENGINE_PORT WINDOW_PORT BEFORE AFTER GO_FILE
"""
import json
import os
import socket
import sys
import time

import liblo

import osc_wire

address, own_port, engine_port, window_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
before_file, after_file, go_file = sys.argv[5], sys.argv[6], sys.argv[7]
ident = "pyCL"

sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((address, 0))
server = liblo.Server(own_port)
switched = []
server.add_method("/VORNAapp/control/SwitchedUser", None, lambda path, args: switched.append(True))


def parse(word):
    if word in ("T", "F"):
        return word == "T"
    if word.startswith("i:"):
        return int(word[2:])
    if word.startswith("f:"):
        return float(word[2:])
    return word


def send_lines(path):
    count = 0
    with open(path) as lines:
        for line in lines:
            words = line.split()
            if words:
                sock.sendto(osc_wire.encode(words[0], *[parse(w) for w in words[1:]]), ("127.0.0.1", window_port))
                count += 1
                time.sleep(0.05)
    return count


sent_before = send_lines(before_file)

end = time.time() + 120
while not os.path.exists(go_file) and time.time() < end:
    time.sleep(0.02)

osc_wire.join_mix(lambda path, *args: sock.sendto(osc_wire.encode(path, *args), ("127.0.0.1", engine_port)),
                  lambda: server.recv(20), own_port, ident, lambda: switched, seconds=60)

sent_after = send_lines(after_file) if switched else 0
print(json.dumps({"switched": bool(switched), "before": sent_before, "after": sent_after}), flush=True)
