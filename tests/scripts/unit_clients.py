#!/usr/bin/python3
"""Plays clients of a unit's engine (applications, a factory harness, sensors) and prints what
each received as one JSON object on its last line.

usage: unit_clients.py TARGET_PORT STEPS_JSON

STEPS_JSON is a list of steps, done in order:
  {"client": NAME, "address": A, "port": P, "id": ID}
        a client that receives on A:P (a plain socket, which also reads zlib-compressed
        datagrams); every message it sends ends with its identifier ID
  {"from": NAME, "send": PATH, "args": [[TYPE, VALUE], ...], "noid": BOOL}
        sends PATH to 127.0.0.1:TARGET_PORT; types "i", "f", "s", "T", "F". Clients at
        127.0.0.1 send with python3-liblo; others from their own address with osc_wire
  {"listen": SECONDS}                          every client listens that long
  {"until": NAME, "path": PATH, "count": N, "max": SECONDS}
        listens until NAME received N messages of PATH
  {"mark": FILE}                               creates FILE (the test acts on it)
  {"wait": FILE, "max": SECONDS}               waits until the test created FILE

Received messages come out as {"path", "types", "args"}, blobs as base64 text; the blob of a
"/VORNAapp/control/LogFile" is inflated with python's zlib into "inflated" as well.
Everything goes to 127.0.0.1 (the tests run in a loopback-only namespace).
"""
import base64
import json
import os
import socket
import sys
import time
import zlib

import liblo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import encode, liblo_arguments, listen  # noqa: E402

TARGET = "127.0.0.1"


def describe(message):
    entry = {"path": message["path"], "types": message["types"], "args": []}
    for value in message["args"]:
        if isinstance(value, bytes):
            if message["path"] == "/VORNAapp/control/LogFile":
                try:
                    entry["inflated"] = zlib.decompress(value).decode("utf-8", errors="replace")
                except zlib.error as error:
                    entry["inflated"] = "zlib error: " + str(error)
            value = base64.b64encode(value).decode()
        entry["args"].append(value)
    return entry


def values(arguments):
    result = []
    for kind, *value in arguments:
        if kind in ("T", "F"):
            result.append(kind == "T")
        elif kind == "i":
            result.append(int(value[0]))
        elif kind == "f":
            result.append(float(value[0]))
        else:
            result.append(str(value[0]))
    return result


def main():
    port = int(sys.argv[1])
    steps = json.loads(sys.argv[2])
    clients = {}

    for step in steps:
        if "client" in step:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((step["address"], step["port"]))
            clients[step["client"]] = {"socket": s, "received": [], "id": step["id"], "address": step["address"]}
        elif "send" in step:
            client = clients[step["from"]]
            arguments = list(step.get("args", []))
            if not step.get("noid"):
                arguments.append(["s", client["id"]])
            if client["address"] == TARGET:
                liblo.send((TARGET, port), step["send"], *liblo_arguments(arguments))
            else:
                client["socket"].sendto(encode(step["send"], *values(arguments)), (TARGET, port))
        elif "mark" in step:
            open(step["mark"], "w").close()
        elif "wait" in step:
            end = time.time() + step.get("max", 60)
            while not os.path.exists(step["wait"]) and time.time() < end:
                listen(clients, 0.02, describe, None, True)
        elif "listen" in step:
            listen(clients, step["listen"], describe, None, True)
        elif "until" in step:
            name, path, count = step["until"], step["path"], step.get("count", 1)

            def enough():
                return sum(1 for m in clients[name]["received"] if m["path"] == path) >= count

            listen(clients, step.get("max", 60), describe, enough, True)

    print(json.dumps({name: client["received"] for name, client in clients.items()}))


if __name__ == "__main__":
    main()
