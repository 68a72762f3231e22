"""OSC 1.0 messages in and out of raw datagrams, for the wire tests and load scripts that
send from a chosen address (python3-liblo cannot bind one) or read bundles and
zlib-compressed datagrams (which liblo does not inflate)."""
import os
import select
import socket
import struct
import time
import zlib


def pad(data):
    return data + b"\0" * (4 - len(data) % 4)


def encode(path, *args):
    tags, data = ",", b""
    for a in args:
        if isinstance(a, bool):
            tags += "T" if a else "F"
        elif isinstance(a, int) and not -2 ** 31 <= a < 2 ** 31:
            tags += "h"
            data += struct.pack(">q", a)
        elif isinstance(a, int):
            tags += "i"
            data += struct.pack(">i", a)
        elif isinstance(a, float):
            tags += "f"
            data += struct.pack(">f", a)
        elif isinstance(a, bytes):
            tags += "b"
            data += struct.pack(">i", len(a)) + a + b"\0" * ((4 - len(a) % 4) % 4)
        else:
            tags += "s"
            data += pad(a.encode())
    return pad(path.encode()) + pad(tags.encode()) + data


def read_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode(errors="replace"), (end // 4 + 1) * 4


def decode(data, out, blobs=False):
    """Appends {"path", "types", "args"} for every message of the datagram (blobs as their size,
    or as their bytes when blobs is set)."""
    if data[:1] not in (b"/", b"#"):
        try:
            data = zlib.decompress(data)
        except zlib.error:
            return
    if data.startswith(b"#bundle"):
        at = 16
        while at + 4 <= len(data):
            size = struct.unpack(">i", data[at:at + 4])[0]
            decode(data[at + 4:at + 4 + size], out, blobs)
            at += 4 + size
        return
    path, at = read_string(data, 0)
    tags, at = read_string(data, at)
    args = []
    for t in tags[1:]:
        if t == "i":
            args.append(struct.unpack(">i", data[at:at + 4])[0]); at += 4
        elif t == "h":
            args.append(struct.unpack(">q", data[at:at + 8])[0]); at += 8
        elif t == "f":
            args.append(struct.unpack(">f", data[at:at + 4])[0]); at += 4
        elif t == "s":
            s, at = read_string(data, at); args.append(s)
        elif t == "b":
            size = struct.unpack(">i", data[at:at + 4])[0]
            args.append(bytes(data[at + 4:at + 4 + size]) if blobs else size)
            at += 4 + (size + 3) // 4 * 4
        elif t in "TF":
            args.append(t == "T")
    out.append({"path": path, "types": tags[1:], "args": args})


def liblo_arguments(arguments):
    """[type, value] pairs as python3-liblo's send takes them: bools bare, others typed."""
    result = []
    for kind, *value in arguments:
        result.append(kind == "T" if kind in ("T", "F") else (kind, value[0]))
    return result


def listen(clients, seconds, describe, done=None, blobs=False):
    """Reads the datagrams of every client ({"socket", "received"}) for up to seconds, or
    until done() holds, appending describe(message) for each decoded message."""
    end = time.time() + seconds
    while time.time() < end and not (done and done()):
        sockets = [c["socket"] for c in clients.values()]
        ready, _, _ = select.select(sockets, [], [], 0.02)
        for client in clients.values():
            if client["socket"] in ready:
                data = client["socket"].recv(200000)
                messages = []
                decode(data, messages, blobs)
                client["received"].extend(describe(m) for m in messages)


APP_VERSION = 50612


def join_mix(engine, receive, own_port, ident, done, mix=1, mode=40, seconds=5.0, resend=0.2):
    """The start of every mix client of the tests: announces the client to the engine as
    "vorna:app" (its first message under "/VORNAgorvel") and switches it to a mix, repeating
    both every `resend` seconds until done() holds (usually: "/VORNAapp/control/SwitchedUser"
    has come) or the time is up. engine is the engine's python3-liblo Address, or a function
    send(path, *args) for a client that sends from its own socket; receive() reads what has
    arrived, waiting a moment at most. Returns whether done() holds."""
    if callable(engine):
        send = engine
    else:
        import liblo

        def send(path, *args):
            liblo.send(engine, path, *args)
    end = time.time() + seconds
    next_send = 0.0
    while not done() and time.time() < end:
        if time.time() >= next_send:
            send("/VORNAgorvel/control/ConnectRequest", own_port, APP_VERSION, mode, "Linux", ident)
            send("/VORNAgorvel/control/SwitchUser", mix, "", mode, ident)
            next_send = time.time() + resend
        receive()
    return bool(done())


def bind_receiver(own_port):
    """A plain UDP socket on 127.0.0.1:own_port that waits 20 ms at most for a datagram (for
    clients that read compressed datagrams, which liblo does not inflate)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", own_port))
    sock.settimeout(0.02)
    return sock


def read_datagram(sock, size=400000):
    """The messages of the next datagram of a bound receiver; none when its wait runs out."""
    messages = []
    try:
        decode(sock.recv(size), messages)
    except socket.timeout:
        pass
    return messages


def send_on_go(go_file, seconds, receive, send):
    """Receives for up to seconds; once go_file exists, calls send() and receives one more
    second. Returns whether it sent."""
    sent = False
    end = time.time() + seconds
    while time.time() < end:
        receive()
        if not sent and os.path.exists(go_file):
            send()
            sent = True
            end = min(end, time.time() + 1.0)
    return sent
