#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

Layers, lowest first: base, platform, core (with lsp), agent, commands, shell
(lib, the GTK layers and the programs). A lower layer that must call up takes
an interface or a callback from its caller instead of including it.
"""
import pathlib
import re
import sys

RANKS = {"base": 0, "platform": 1, "core": 2, "lsp": 2, "agent": 3, "commands": 4,
         "lib": 5, "agent_cli": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(rel: pathlib.PurePosixPath):
    parts = rel.parts
    if parts[0] != "src" or len(parts) < 3:
        return None
    if parts[1] == "platform" and parts[2] == "gtk":
        return ("gtk", 5)
    return (parts[1], RANKS.get(parts[1]))


def main(root: str) -> int:
    top = pathlib.Path(root)
    bad = []
    for path in sorted((top / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = pathlib.PurePosixPath(path.relative_to(top).as_posix())
        own = layer_of(rel)
        if own is None or own[1] is None:
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target_layer = layer_of(pathlib.PurePosixPath("src/" + target))
            if target_layer is None or target_layer[1] is None:
                continue
            if target_layer[1] > own[1] or (target_layer[0] == "gtk" and own[0] not in ("gtk", "lib")):
                bad.append(f"{rel}: includes {target} ({target_layer[0]} is above {own[0]})")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
