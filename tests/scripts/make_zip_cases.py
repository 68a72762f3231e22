#!/usr/bin/env python3
"""Writes the firmware package cases into FOLDER, one file per case ("<name>.zip").

    make_zip_cases.py FOLDER

Valid archives are written by python's zipfile; the broken ones are valid archives edited at
the offsets of their own records (found the way a zip reader finds them), so each breaks one
rule of the package check. Also the seeds of the package-check fuzz target.
"""

import io
import os
import random
import struct
import sys
import zipfile

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
rng = random.Random(45)


def payload(size, compressible=True):
    if compressible:
        return bytes((i * 7 + (i >> 5)) & 0xFF for i in range(size))
    return bytes(rng.getrandbits(8) for _ in range(size))


def archive(entries, method=zipfile.ZIP_DEFLATED, comment=b""):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
        z.comment = comment
    return bytearray(out.getvalue())


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek in: it then writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)

    def tell(self):
        return len(self.data)

    def seekable(self):
        return False

    def seek(self, *args):
        raise io.UnsupportedOperation("seek")


def eocd_offset(z):
    return z.rindex(b"PK\x05\x06")


def central_offsets(z):
    end = eocd_offset(z)
    count, size, offset = struct.unpack_from("<HII", z, end + 10)
    result, p = [], offset
    for _ in range(count):
        result.append(p)
        n, e, c = struct.unpack_from("<HHH", z, p + 28)
        p += 46 + n + e + c
    return result


def local_offset(z, central):
    return struct.unpack_from("<I", z, central + 42)[0]


def put(z, fmt, offset, *values):
    struct.pack_into(fmt, z, offset, *values)


cases = {}

# Valid packages.
files = [("jqz/rootfs.img", payload(300000)), ("jqz/update.sh", b"#!/bin/sh\necho update\n"),
         ("jqz/", b""), ("jqz/random.bin", payload(70000, False)), ("empty.txt", b"")]
cases["valid_deflated"] = archive(files)
cases["valid_stored"] = archive(files, zipfile.ZIP_STORED)
cases["valid_comment"] = archive(files[:2], comment=b"JQZ update package")
cases["valid_single"] = archive([("a", b"x")])

stream = Unseekable()
with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
    for name, data in files:
        with z.open(name, "w") as f:
            f.write(data)
cases["valid_descriptor"] = bytearray(stream.data)

out = io.BytesIO()
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("big.bin", "w", force_zip64=True) as f:
        f.write(payload(100000))
    z.writestr("small.txt", b"small")
cases["valid_zip64_local"] = bytearray(out.getvalue())

# A zip64 end record and locator before the classic end record, whose fields then say "see zip64".
z = archive(files[:2])
end = eocd_offset(z)
count, cd_size, cd_offset = struct.unpack_from("<HII", z, end + 10)
record = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, cd_size, cd_offset)
locator = struct.pack("<IIQI", 0x07064B50, 0, end, 1)
classic = bytearray(z[end:])
put(classic, "<HHHHII", 4, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
cases["valid_zip64_end"] = z[:end] + record + locator + classic

# Broken packages.
base = archive(files)
cases["not_zip"] = bytearray(payload(5000, False))
cases["too_short"] = bytearray(b"PK\x05\x06")
cases["empty_archive"] = archive([])
cases["truncated"] = base[: len(base) // 2]
cases["no_end_record"] = base[:-22]
cases["trailing_bytes"] = base + b"garbage after the end"
cases["prepended_bytes"] = bytearray(b"MZ stub " * 8) + base

z = bytearray(base)
put(z, "<I", eocd_offset(z) + 16, struct.unpack_from("<I", z, eocd_offset(z) + 16)[0] - 1)
cases["directory_misplaced"] = z

# The CRC changed in both records: the data no longer matches it.
z = bytearray(base)
c = central_offsets(z)[0]
crc = struct.unpack_from("<I", z, c + 16)[0] ^ 0x5A5A5A5A
put(z, "<I", c + 16, crc)
put(z, "<I", local_offset(z, c) + 14, crc)
cases["crc_wrong"] = z

# One byte of the deflated data changed.
z = bytearray(base)
c = central_offsets(z)[0]
lo = local_offset(z, c)
n, e = struct.unpack_from("<HH", z, lo + 26)
z[lo + 30 + n + e + 200] ^= 0xFF
cases["data_damaged"] = z

# The stated size (both records) above what the data unpacks to.
z = bytearray(base)
c = central_offsets(z)[0]
size = struct.unpack_from("<I", z, c + 24)[0] + 1000
put(z, "<I", c + 24, size)
put(z, "<I", local_offset(z, c) + 22, size)
cases["size_lie_larger"] = z

# A small stated size for data that unpacks far larger (a zip bomb's claim).
z = bytearray(base)
c = central_offsets(z)[0]
put(z, "<I", c + 24, 10)
put(z, "<I", local_offset(z, c) + 22, 10)
cases["bomb"] = z

# The directory states another size than the local header.
z = bytearray(base)
c = central_offsets(z)[1]
put(z, "<I", c + 24, struct.unpack_from("<I", z, c + 24)[0] + 1)
cases["local_size_mismatch"] = z

# The local header carries another name.
z = bytearray(base)
c = central_offsets(z)[1]
z[local_offset(z, c) + 30] ^= 0x20
cases["local_name_mismatch"] = z

# The local header of the second entry is not where its record says.
z = bytearray(base)
c = central_offsets(z)[1]
put(z, "<I", c + 42, local_offset(z, c) + 3)
cases["local_header_missing"] = z

# Two records of the directory point at the same entry.
z = archive([("a.bin", payload(1000)), ("b.bin", payload(1000))])
offsets = central_offsets(z)
put(z, "<I", offsets[1] + 42, local_offset(z, offsets[0]))
name_length = struct.unpack_from("<H", z, offsets[0] + 28)[0]
z[offsets[1] + 46: offsets[1] + 46 + name_length] = z[offsets[0] + 46: offsets[0] + 46 + name_length]
cases["overlapping_entries"] = z

# The first entry's data said to run into the second one.
z = archive([("a.bin", payload(1000)), ("b.bin", payload(1000))], zipfile.ZIP_STORED)
offsets = central_offsets(z)
put(z, "<II", offsets[0] + 20, 1500, 1500)
put(z, "<II", local_offset(z, offsets[0]) + 18, 1500, 1500)
cases["entry_into_next"] = z

# The last entry's data said to run into the directory.
z = archive([("a.bin", payload(1000))], zipfile.ZIP_STORED)
c = central_offsets(z)[0]
put(z, "<II", c + 20, 1040, 1040)
put(z, "<II", local_offset(z, c) + 18, 1040, 1040)
cases["entry_into_directory"] = z

# Five entries that would unpack to 4 GiB each.
z = archive([("e%d" % i, payload(2000)) for i in range(5)])
for c in central_offsets(z):
    put(z, "<I", c + 24, 0xFFFFFFF0)
    put(z, "<I", local_offset(z, c) + 22, 0xFFFFFFF0)
cases["huge_entries"] = z

z = bytearray(base)
for c in central_offsets(z):
    put(z, "<H", c + 8, struct.unpack_from("<H", z, c + 8)[0] | 1)
    lo = local_offset(z, c)
    put(z, "<H", lo + 6, struct.unpack_from("<H", z, lo + 6)[0] | 1)
cases["encrypted"] = z

cases["method_bzip2"] = archive(files[:2], zipfile.ZIP_BZIP2)

# The end record counts more entries than the directory can hold.
z = bytearray(base)
put(z, "<HH", eocd_offset(z) + 8, 0xFFFE, 0xFFFE)
cases["directory_too_short"] = z

# The end record counts fewer entries than the directory holds.
z = bytearray(base)
count = struct.unpack_from("<H", z, eocd_offset(z) + 10)[0]
put(z, "<HH", eocd_offset(z) + 8, count - 1, count - 1)
cases["directory_longer"] = z

# A record of the directory with a broken signature.
z = bytearray(base)
put(z, "<I", central_offsets(z)[2], 0x12345678)
cases["directory_damaged"] = z

# The data descriptor disagrees with the directory.
z = bytearray(cases["valid_descriptor"])
c = central_offsets(z)[1]
lo = local_offset(z, c)
n, e = struct.unpack_from("<HH", z, lo + 26)
comp = struct.unpack_from("<I", z, c + 20)[0]
descriptor = lo + 30 + n + e + comp
if z[descriptor: descriptor + 4] == b"PK\x07\x08":
    descriptor += 4
put(z, "<I", descriptor, struct.unpack_from("<I", z, descriptor)[0] ^ 1)
cases["descriptor_mismatch"] = z

for name, data in cases.items():
    with open(os.path.join(folder, name + ".zip"), "wb") as f:
        f.write(data)
