"""OSC 1.0 messages in and out of raw datagrams, for the wire tests and load scripts that
send from a chosen address (python3-liblo cannot bind one) or read bundles and
zlib-compressed datagrams (which liblo does not inflate)."""
import struct
import zlib


def pad(data):
    return data + b"\0" * (4 - len(data) % 4)


def encode(path, *args):
    tags, data = ",", b""
    for a in args:
        if isinstance(a, bool):
            tags += "T" if a else "F"
        elif isinstance(a, int):
            tags += "i"
            data += struct.pack(">i", a)
        elif isinstance(a, float):
            tags += "f"
            data += struct.pack(">f", a)
        else:
            tags += "s"
            data += pad(a.encode())
    return pad(path.encode()) + pad(tags.encode()) + data


def read_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode(errors="replace"), (end // 4 + 1) * 4


def decode(data, out):
    """Appends {"path", "types", "args"} for every message of the datagram (blobs as their size)."""
    if data[:1] not in (b"/", b"#"):
        try:
            data = zlib.decompress(data)
        except zlib.error:
            return
    if data.startswith(b"#bundle"):
        at = 16
        while at + 4 <= len(data):
            size = struct.unpack(">i", data[at:at + 4])[0]
            decode(data[at + 4:at + 4 + size], out)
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
            size = struct.unpack(">i", data[at:at + 4])[0]; args.append(size); at += 4 + (size + 3) // 4 * 4
        elif t in "TF":
            args.append(t == "T")
    out.append({"path": path, "types": tags[1:], "args": args})
