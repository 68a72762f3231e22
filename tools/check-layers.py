#!/usr/bin/env python3
"""Refuses an include that looks up a floor: each folder of src/ sits on one floor, and a file
may include only files of its own floor or of a floor below it.

usage: check-layers.py [SOURCE_FOLDER]   (default: the src/ beside this script's folder)
       check-layers.py --self-test       (plants upward includes in a temporary tree)
Prints one line per upward include (file, line, the two floors) and exits 1 if there is one.
"""
import pathlib
import re
import sys
import tempfile

# The floors, lowest first. Folders on one floor may include each other: the processor's side
# (engine, server, hardware) is coupled by its class design; the front panel is a screen.
FLOORS = [
    ["assets"],
    ["messaging"],
    ["devices"],
    ["model"],
    ["engine", "server", "hardware"],
    ["client", "remote"],
    ["gui", "panel"],
]

FLOOR_OF = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inl"}


def folder_of(path, src):
    """The top folder of src/ that holds the path, or None for a file outside src/."""
    try:
        parts = path.resolve().relative_to(src.resolve()).parts
    except ValueError:
        return None
    return parts[0] if len(parts) > 1 else None


def floor_name(folder):
    return "/".join(FLOORS[FLOOR_OF[folder]])


def check(src):
    """Lists the upward includes of the tree, and the folders no floor names."""
    src = pathlib.Path(src)
    faults = []
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file()):
        own = folder_of(path, src)
        if own is None:
            continue
        if own not in FLOOR_OF:
            faults.append(f"{path}: the folder '{own}' has no floor in tools/check-layers.py")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            # The compiler looks beside the including file first, then below src/.
            target = next((c for c in (path.parent / name, src / name) if c.is_file()), None)
            if target is None:
                continue
            other = folder_of(target, src)
            if other is None or other not in FLOOR_OF:
                continue
            if FLOOR_OF[other] > FLOOR_OF[own]:
                faults.append(f"{path}:{number}: {floor_name(own)} includes \"{name}\" of {floor_name(other)},"
                              f" a higher floor")
    return faults


def self_test():
    """Plants one include of each kind in a small tree and checks what the check says."""
    with tempfile.TemporaryDirectory() as folder:
        src = pathlib.Path(folder) / "src"
        files = {
            "messaging/Low.h": '#pragma once\n#include "gui/toolkit/High.h"\n',      # upward: refused
            "messaging/Low.cpp": '#include "Low.h"\n#include "assets/A.h"\n',         # down and beside: fine
            "gui/toolkit/High.h": '#pragma once\n#include "messaging/Low.h"\n',      # downward: fine
            "engine/E.cpp": '#include "server/S.h"\n#include "../client/C.h"\n',      # same floor: fine; up: refused
            "server/S.h": '#include "hardware/H.h"\n',                               # same floor: fine
            "hardware/H.h": '#include <juce_core/juce_core.h>\n#include "BinaryData.h"\n',
            "client/C.h": '#include "engine/E.h"\n',
            "engine/E.h": "",
            "assets/A.h": "",
            "panel/P.cpp": '#include "gui/toolkit/High.h"\n',                        # same floor: fine
        }
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        faults = check(src)
        expected = [
            ("engine/E.cpp:2:", "engine/server/hardware includes \"../client/C.h\" of client/remote"),
            ("messaging/Low.h:2:", "messaging includes \"gui/toolkit/High.h\" of gui/panel"),
        ]
        ok = len(faults) == len(expected) and all(
            any(where in f and what in f for f in faults) for where, what in expected)
        (src / "tools").mkdir()
        (src / "tools" / "T.cpp").write_text("")
        ok = ok and any("'tools' has no floor" in f for f in check(src))
        if not ok:
            print("check-layers self-test FAILED; the check said:\n  " + "\n  ".join(faults))
            return 1
        print("check-layers self-test: the planted upward includes are refused, the others pass")
        return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    src = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src"
    faults = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the floors (lowest first): "
              + ", ".join("/".join(f) for f in FLOORS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
