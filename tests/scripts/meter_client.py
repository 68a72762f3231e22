#!/usr/bin/python3
"""An independent python3-liblo client of one mix of an engine that reads its meters.

Joins the mix as a Musician client ("/VORNAgorvel/control/ConnectRequest" and
"/VORNAgorvel/control/SwitchUser", each ending with the client's 4-character identifier),
then keeps every "/VORNAgorvel/user/InputMeters" and "/VORNAgorvel/user/OutputMeters" that
arrives for WAIT_SECONDS, asking again every 2 s as a client does. Prints one JSON object:
{"reads": number of meter messages, "changed": whether two reads at least 1 s apart differ,
"first": the first input meters, "last": the last ones}. Exits with 0 when meters changed.

usage: meter_client.py OWN_PORT ENGINE_PORT MIX WAIT_SECONDS
"""
import json
import sys
import time

import liblo

IDENT = "pyMt"
MUSICIAN = 10
APP_VERSION = 50612


def main():
    own_port, engine_port, mix, wait = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    server = liblo.Server(own_port)
    reads = []

    def on_meters(path, args, types, src):
        reads.append((time.time(), path, list(args)))

    server.add_method("/VORNAgorvel/user/InputMeters", None, on_meters)
    server.add_method("/VORNAgorvel/user/OutputMeters", None, on_meters)
    server.add_method(None, None, lambda *unused: None)

    def join():
        server.send(("127.0.0.1", engine_port), "/VORNAgorvel/control/ConnectRequest", ("i", own_port),
                    ("i", APP_VERSION), ("i", MUSICIAN), ("s", "Linux"), ("s", IDENT))
        server.send(("127.0.0.1", engine_port), "/VORNAgorvel/control/SwitchUser", ("i", mix), ("s", ""),
                    ("i", MUSICIAN), ("s", IDENT))

    end = time.time() + wait
    next_join = 0.0
    changed = False
    while time.time() < end and not changed:
        if time.time() >= next_join:
            join()
            next_join = time.time() + 2.0
        server.recv(20)
        inputs = [(t, args) for (t, path, args) in reads if path.endswith("InputMeters")]
        if inputs:
            t0, first = inputs[0]
            changed = any(t - t0 >= 1.0 and args != first for (t, args) in inputs)

    inputs = [args for (t, path, args) in reads if path.endswith("InputMeters")]
    print(json.dumps({"reads": len(reads), "changed": changed,
                      "first": inputs[0] if inputs else None, "last": inputs[-1] if inputs else None}))
    return 0 if changed else 1


if __name__ == "__main__":
    sys.exit(main())
