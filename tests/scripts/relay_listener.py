#!/usr/bin/python3
"""An independent python3-liblo client of mix 1 that records what the engine relays to it:
connects to the engine (as "vorna:app", identifier IDENT), switches to mix 1, creates
JOINED_FILE once switched and listens until it has heard every WANTED, or until WAIT_SECONDS
have passed since its start. A WANTED is the beginning of a line "address arg arg ..." of a
relayed message (an argument as python writes it), e.g. "/Vg/ui/1/ch/3/hide/Relayed 20".
Prints one JSON object: {"switched": bool, "relayed": [[address, [args]], ...]} with every
message whose address starts with PREFIX and ends in "/Relayed"; each such line is also
appended, as it arrives, to JOINED_FILE + ".heard", so that a test can wait for one of them.

usage: relay_listener.py OWN_PORT ENGINE_PORT WAIT_SECONDS PREFIX IDENT JOINED_FILE [WANTED ...]
"""
import json
import sys
import time

import liblo

from osc_wire import join_mix

own_port, engine_port, wait = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
prefix, ident, joined_file, wanted = sys.argv[4], sys.argv[5], sys.argv[6], sys.argv[7:]
end = time.time() + wait
engine = liblo.Address("127.0.0.1", engine_port)
server = liblo.Server(own_port)
switched, relayed, lines = [], [], []


def on_message(path, args, types, src):
    if path == "/VORNAapp/control/SwitchedUser":
        switched.append(True)
    elif path.startswith(prefix) and path.endswith("/Relayed"):
        shown = [a if isinstance(a, (int, float, str)) else str(a) for a in args]
        relayed.append([path, shown])
        lines.append(" ".join([path] + [str(a) for a in shown]))
        with open(joined_file + ".heard", "a") as heard:
            heard.write(lines[-1] + "\n")


def heard_all():
    return all(any(line.startswith(w) for line in lines) for w in wanted)


server.add_method(None, None, on_message)

join_mix(engine, lambda: server.recv(20), own_port, ident, lambda: switched, seconds=wait)
print("joined" if switched else "not joined", flush=True)
if switched:
    open(joined_file, "w").close()

while time.time() < end and not heard_all():
    server.recv(10)

print(json.dumps({"switched": bool(switched), "relayed": relayed}), flush=True)
