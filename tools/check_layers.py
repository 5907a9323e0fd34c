#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer, or when two
modules of one layer include each other (directly or through a ring).

A module is the folder that holds a file, relative to src/; its layer is the
rank of its top folder in RANKS. A lower layer that must call up
takes an interface or a callback from its caller instead of including it.
"""
import pathlib
import re
import sys

# Top folder below src/ -> rank, lowest first.
RANKS = {
    "base": 0,
    "platform": 1,
    "core": 2,
    "lsp": 2,
    "agent": 3,
    "commands": 4,
    "lib": 5,
    "agent_cli": 5,
    ".": 5,  # the programs' entry files directly in src/
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".h", ".cpp")


def module_of(rel: str) -> str:
    """The module of a path below src/: the folder that holds it."""
    return str(pathlib.PurePosixPath(rel).parent)


def rank_of(module: str):
    """The rank of a module's top folder, or None."""
    return RANKS.get(module.split("/")[0])


def source_files(src: pathlib.Path):
    """Yields (file below src/, [included paths below src/]) for every source file; only quoted
    includes that name an existing file below src/ count."""
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        yield path.relative_to(src).as_posix(), [t for t in INCLUDE.findall(text) if (src / t).is_file()]


def find_cycles(edges):
    """Strongly connected components of more than one module (Tarjan, iterative)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(sorted(component))
    return sorted(components)


def check(root: pathlib.Path):
    """The list of faults of the tree at `root`; empty when it is sound."""
    src = root / "src"
    faults = []
    module_edges = {}
    for rel, targets in source_files(src):
        own = module_of(rel)
        own_rank = rank_of(own)
        if own_rank is None:
            faults.append(f"src/{rel}: folder {own} has no layer in RANKS")
            continue
        for target in targets:
            other = module_of(target)
            other_rank = rank_of(other)
            if other_rank is None:
                continue
            if other_rank > own_rank:
                faults.append(f"src/{rel}: includes {target} ({other} is above {own})")
            elif other_rank == own_rank and other != own:
                module_edges.setdefault((own, other), f"src/{rel} includes {target}")
    for component in find_cycles(module_edges):
        members = set(component)
        links = [why for (a, b), why in sorted(module_edges.items()) if a in members and b in members]
        faults.append("cycle between " + ", ".join(component) + ": " + "; ".join(links))
    return faults


def main(argv) -> int:
    faults = check(pathlib.Path(argv[1] if len(argv) > 1 else "."))
    for line in faults:
        print(line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
