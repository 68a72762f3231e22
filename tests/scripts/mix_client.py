"""The start of every python3-liblo mix client of the tests: announce the client to the
engine as "vorna:app" and switch it to a mix until the engine confirms."""
import time

import liblo


def join_mix(engine, server, own_port, ident, switched, mix=1, seconds=5.0):
    """Sends ConnectRequest and SwitchUser until the list `switched` (filled by the server's
    handler on "/VORNAapp/control/SwitchedUser") is not empty or the time is up."""
    end = time.time() + seconds
    while not switched and time.time() < end:
        liblo.send(engine, "/VORNAgorvel/control/ConnectRequest", ("i", own_port), ("i", 50612), ("i", 40),
                   ("s", "Linux"), ("s", ident))
        liblo.send(engine, "/VORNAgorvel/control/SwitchUser", ("i", mix), ("s", ""), ("i", 40), ("s", ident))
        for _ in range(10):
            server.recv(20)
    return bool(switched)
