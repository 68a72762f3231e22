#!/usr/bin/python3
"""Many applications on the engine's client list at once, over loopback only.

usage: engine_clients_load.py ENGINE_PORT FIRST_PORT CLIENTS MIXES CHANNELS_EACH RATE SECONDS [FLOOD_RATE]

Client i connects from 127.0.0.1 on port FIRST_PORT + i, switches to mix i % MIXES + 1 in
mode 40 and owns CHANNELS_EACH channels of that mix that no other client touches. It then
sends gain changes of its own channels, RATE messages per second in all (spread evenly
over the clients), and a ping every second, for SECONDS seconds. Every message ends with
the client's 4-character identifier.

With FLOOD_RATE, peers at 127.0.0.2 to 127.0.0.254 (other computers, as far as the engine
can tell) send that many messages per second in all throughout: connect requests and pings,
each under a new spoofed identifier, and connect requests repeated under identifiers used
before. Their answers are read and counted.

Prints one JSON object: the last gain each client sent per (mix, channel), messages sent,
pings sent and answered, ping round trips and change-to-relay times in milliseconds, and the
flood's messages and bytes in both directions.
"""
import json
import os
import selectors
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
from osc_wire import decode, encode  # noqa: E402

ENGINE = "127.0.0.1"


def decode_all(data):
    """(path, arguments) of every message of a datagram."""
    out = []
    decode(data, out)
    return [(m["path"], m["args"]) for m in out]


def percentile(values, p):
    if not values:
        return None
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def main():
    engine_port, first_port, clients, mixes, each, rate, seconds = (int(a) for a in sys.argv[1:8])
    flood_rate = int(sys.argv[8]) if len(sys.argv) > 8 else 0
    selector = selectors.DefaultSelector()
    sockets = []

    # The flood's peers, one per address; registered with negative numbers.
    flood = []
    if flood_rate > 0:
        for n, last_byte in enumerate(range(2, 255)):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 18)
            # One port on every address, below 12000 (the engine's sender drops higher ones).
            s.bind(("127.0.0.%d" % last_byte, first_port + clients + 50))
            s.setblocking(False)
            selector.register(s, selectors.EVENT_READ, -1 - n)
            flood.append(s)
    flood_bytes = {"in": 0, "out": 0, "messages": 0}

    for i in range(clients):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
        s.bind((ENGINE, first_port + i))
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ, i)
        sockets.append(s)

    ident = ["L%03d" % i for i in range(clients)]
    mix_of = [i % mixes + 1 for i in range(clients)]
    slot_in_mix = [i // mixes for i in range(clients)]
    channels_of = [[slot_in_mix[i] * each + k + 1 for k in range(each)] for i in range(clients)]

    def send(i, path, *args):
        sockets[i].sendto(encode(path, *args, ident[i]), (ENGINE, engine_port))

    pending_pings = {}
    ping_rtts, relay_ms = [], []
    sent_at = {}
    answered = [0]

    def drain(deadline):
        while True:
            timeout = max(0.0, deadline - time.time())
            events = selector.select(timeout)
            if not events:
                return
            now = time.time()
            for key, _ in events:
                i = key.data
                if i < 0:
                    while True:
                        try:
                            flood_bytes["out"] += len(flood[-1 - i].recv(65536))
                        except BlockingIOError:
                            break
                    continue
                while True:
                    try:
                        data = sockets[i].recv(65536)
                    except BlockingIOError:
                        break
                    for path, args in decode_all(data):
                        if path == "/Vq/Ping" and args:
                            started = pending_pings.pop((i, args[0]), None)
                            if started is not None:
                                answered[0] += 1
                                ping_rtts.append((now - started) * 1000.0)
                        elif path is not None and path.endswith("/gaindB/Relayed") and args:
                            parts = path.split("/")
                            key_sent = (int(parts[3]), int(parts[5]), round(args[0], 3))
                            started = sent_at.get(key_sent)
                            if started is not None:
                                relay_ms.append((now - started) * 1000.0)
            if time.time() >= deadline:
                return

    time.sleep(2.0)  # the engine side starts after this script
    for i in range(clients):
        send(i, "/VORNAgorvel/control/ConnectRequest", first_port + i, 50612, 40, "macOS")
        send(i, "/VORNAgorvel/control/SwitchUser", mix_of[i], "", 40)
    drain(time.time() + 2.0)

    last = {}
    messages = pings = 0
    interval = 1.0 / rate
    start = next_send = time.time()
    next_ping = start + 1.0
    turn = 0
    flood_interval = 1.0 / flood_rate if flood_rate > 0 else None
    next_flood = start
    flood_turn = 0

    def send_flood():
        peer = flood[flood_turn % len(flood)]
        port = peer.getsockname()[1]
        kind = flood_turn % 4
        # New identifiers mostly, and now and then one used before by that peer.
        ident_text = "%04x" % ((flood_turn * 7919) % 65536) if kind != 3 else "%04x" % ((flood_turn - 4 * len(flood)) % 65536 * 7919 % 65536)
        if kind == 2:
            data = encode("/Vg/Ping", port, flood_turn, ident_text)
        else:
            data = encode("/VORNAgorvel/control/ConnectRequest", port, 50612, 40, "Linux", ident_text)
        peer.sendto(data, (ENGINE, engine_port))
        flood_bytes["in"] += len(data)
        flood_bytes["messages"] += 1

    while time.time() - start < seconds:
        now = time.time()
        while flood_interval is not None and now >= next_flood:
            send_flood()
            flood_turn += 1
            next_flood += flood_interval
        if now >= next_send:
            i = turn % clients
            channel = channels_of[i][(turn // clients) % each]
            value = round(-1.0 - ((messages * 7) % 5000) / 100.0, 3)
            send(i, "/Vg/ui/%d/ch/%d/gaindB" % (mix_of[i], channel), float(value))
            last["%d/%d" % (mix_of[i], channel)] = value
            sent_at[(mix_of[i], channel, value)] = time.time()
            messages += 1
            turn += 1
            next_send += interval
        if now >= next_ping:
            for i in range(clients):
                pending_pings[(i, pings)] = time.time()
                send(i, "/Vg/Ping", first_port + i, pings)
            pings += 1
            next_ping += 1.0
        drain(min(next_send, next_ping, next_flood) if flood_interval is not None else min(next_send, next_ping))

    drain(time.time() + 2.0)

    print(json.dumps({
        "last": last,
        "messages": messages,
        "seconds": time.time() - start,
        "pings_sent": pings * clients,
        "pings_answered": answered[0],
        "ping_p99_ms": percentile(ping_rtts, 0.99),
        "relay_p99_ms": percentile(relay_ms, 0.99),
        "relays": len(relay_ms),
        "flood_messages": flood_bytes["messages"],
        "flood_bytes_in": flood_bytes["in"],
        "flood_bytes_out": flood_bytes["out"],
    }))
    sys.stdout.flush()


main()
