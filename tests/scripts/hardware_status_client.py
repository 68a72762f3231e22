#!/usr/bin/python3
"""Plays status subscribers of a unit's hardware control and prints what they received as
one JSON object on its last line.

usage: hardware_status_client.py TARGET_PORT STEPS_JSON

STEPS_JSON is a list of steps, done in order:
  {"client": NAME, "port": REPLY_PORT}      opens a client that listens on REPLY_PORT
  {"from": NAME, "send": PATH, "args": [...]}
                                            python3-liblo sends PATH to 127.0.0.1:TARGET_PORT;
                                            args are [type, value] pairs ("i", "f", "s", "T", "F")
  {"listen": SECONDS}                       every client listens that long
  {"until": NAME, "count": N, "max": SECONDS}
                                            listens until NAME holds N status updates
  {"mark": PATH}                            creates the file PATH (the test acts on it)
  {"wait": PATH, "max": SECONDS}            every client listens until the test created PATH

Clients receive on a plain socket, so that zlib-compressed datagrams (which liblo does not
inflate) are read too. Each "/VORNAGUI/StatusUpdate" is parsed with python's XML parser
after checking that it begins with the XML declaration. Everything goes to 127.0.0.1 (the
tests run in a loopback-only namespace).
"""
import json
import os
import select
import socket
import sys
import time
import xml.etree.ElementTree as ElementTree

import liblo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from osc_wire import liblo_arguments, listen  # noqa: E402

TARGET = "127.0.0.1"
DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'


def summarise(element, depth=3):
    result = {"tag": element.tag, "attrs": dict(element.attrib)}
    if depth > 0:
        result["children"] = [summarise(child, depth - 1) for child in element]
    return result


def describe(message):
    entry = {"path": message["path"], "types": message["types"]}
    if message["path"] == "/VORNAGUI/StatusUpdate" and message["args"]:
        text = message["args"][0]
        entry["declared"] = text.startswith(DECLARATION)
        entry["oneLine"] = "\n" not in text and "\r" not in text
        try:
            entry["xml"] = summarise(ElementTree.fromstring(text.encode()))
        except ElementTree.ParseError as error:
            entry["error"] = str(error)
    return entry


def main():
    port = int(sys.argv[1])
    steps = json.loads(sys.argv[2])
    clients = {}

    for step in steps:
        if "client" in step:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", step["port"]))
            clients[step["client"]] = {"socket": s, "received": []}
        elif "send" in step:
            liblo.send((TARGET, port), step["send"], *liblo_arguments(step.get("args", [])))
        elif "mark" in step:
            open(step["mark"], "w").close()
        elif "wait" in step:
            end = time.time() + step.get("max", 60)
            while not os.path.exists(step["wait"]) and time.time() < end:
                listen(clients, 0.02, describe)
        elif "listen" in step:
            listen(clients, step["listen"], describe)
        elif "until" in step:
            name, count = step["until"], step["count"]

            def enough():
                updates = [m for m in clients[name]["received"] if m["path"] == "/VORNAGUI/StatusUpdate"]
                return len(updates) >= count

            listen(clients, step.get("max", 60), describe, enough)

    print(json.dumps({name: client["received"] for name, client in clients.items()}))


if __name__ == "__main__":
    main()
