#!/usr/bin/python3
"""An independent OSC peer of the running application, with python3-liblo.

Pings the engine and asks it for its mixes, as a processor's client would:
  "/Vg/Ping" (reply port, stamp) to the engine, expecting "/Vq/Ping" with the stamp;
  "/VORNAgorvel/control/ConnectRequest" (reply port, version, mode, system, id),
  collecting every "/VORNAapp/control/UserInfo" that arrives within the wait.
Prints one JSON object: {"pingStamps": [...], "userInfoMixes": [...], "names": [...]}, the
names being the announcements' unit names ("GorvelName", the twelfth argument).

With OFFLINE_MIXES above 0 it first asks the engine to become an offline editor with that
many mixes ("/Vg/co/OfflineEditor", as the application's connect page does).

usage: app_peer.py OWN_PORT ENGINE_PORT WAIT_SECONDS [OFFLINE_MIXES]
"""
import json
import sys
import time

import liblo

own_port, engine_port, wait = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
offline_mixes = int(sys.argv[4]) if len(sys.argv) > 4 else 0
engine = liblo.Address("127.0.0.1", engine_port)
server = liblo.Server(own_port)

ping_stamps = []
user_infos = []


def on_ping(path, args, types, src):
    ping_stamps.extend(a for a in args if isinstance(a, int))


def on_user_info(path, args, types, src):
    user_infos.append(args)


server.add_method("/Vq/Ping", None, on_ping)
server.add_method("/VORNAapp/control/UserInfo", None, on_user_info)
server.add_method(None, None, lambda *unused: None)

# The engine starts after the window: the ping is repeated until it is answered.
stamp = 4242
end = time.time() + 10 * wait
while stamp not in ping_stamps and time.time() < end:
    liblo.send(engine, "/Vg/Ping", ("i", own_port), ("i", stamp), ("s", "pyap"))
    for _ in range(10):
        server.recv(50)

if offline_mixes > 0:
    liblo.send(engine, "/Vg/co/OfflineEditor", ("i", 3000), ("i", offline_mixes), ("i", 2), True, ("i", 128))
    time.sleep(1.0)

liblo.send(engine, "/VORNAgorvel/control/ConnectRequest", ("i", own_port), ("i", 50612), ("i", 20),
           ("s", "Linux"), ("s", "pyap"))
end = time.time() + wait
while time.time() < end:
    server.recv(50)

# The output number of each announced mix: the first int of the announcement.
mixes = sorted({next((a for a in info if isinstance(a, int)), -1) for info in user_infos})
names = sorted({info[11] for info in user_infos if len(info) > 11 and isinstance(info[11], str)})
print(json.dumps({"pingStamps": sorted(set(ping_stamps)), "userInfoMixes": mixes, "userInfos": len(user_infos),
                  "names": names}))
sys.stdout.flush()
