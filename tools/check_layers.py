#!/usr/bin/env python3
"""Checks that no library under src/ includes a header of a library above it.

    tools/check_layers.py [SOURCE_DIR]

The libraries, bottom to top, in their link order (the top-level CMakeLists.txt adds
them in this order). A file belongs to the deepest folder of the list that holds it; it
may include headers of its own folder and of folders listed before it, never of one
listed after it. Headers without a folder (generated ones: page scripts, the build
token) are not checked. Prints every offending line and exits with 1 if there is one."""
import re
import sys
from pathlib import Path

LAYERS = [
    "base",
    "url",
    "access",
    "config/icon",
    "config/access",
    "config",
    "desktop",
    "links",
    "launch/marker",
    "launch",
    "launch/completion",
    "protocol",
    "command_args",
    "app",
    "bridge",
    "commands",
    "shell",
    "main",
]
RANK = {layer: rank for rank, layer in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    """The deepest listed folder that holds `path` (relative to src/), or None."""
    parts = Path(path).parts[:-1]
    for depth in range(len(parts), 0, -1):
        folder = "/".join(parts[:depth])
        if folder in RANK:
            return folder
    return None


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    src = root / "src"
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".cpp", ".h"):
            continue
        relative = file.relative_to(src).as_posix()
        own = layer_of(relative)
        if own is None:
            faults.append(f"src/{relative}: in no folder of the layer list")
            continue
        for number, line in enumerate(file.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            included = layer_of(match.group(1))
            if included is None:
                faults.append(f"src/{relative}:{number}: includes {match.group(1)}, "
                              "in no folder of the layer list")
            elif RANK[included] > RANK[own]:
                faults.append(f"src/{relative}:{number}: {own} includes {match.group(1)} "
                              f"of {included}, a library above it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
