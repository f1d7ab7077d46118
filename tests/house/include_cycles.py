#!/usr/bin/env python3
"""Finds circles of includes inside each folder under the given roots.

A file and its header are one unit (Tick.h and Tick.cpp are "Tick"); a
unit that includes another of its folder, which by any way back includes
the first, is a circle. Prints each circle found and exits 1; 0 when there
is none.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def units(folder: Path):
    graph = {}
    for path in sorted(folder.iterdir()):
        if path.suffix not in (".h", ".cpp"):
            continue
        unit = path.stem
        edges = graph.setdefault(unit, set())
        for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = Path(name)
            # "folder/Name.h" or "Name.h", both of this folder.
            if target.parent in (Path("."), Path(folder.name)) and (folder / target.name).exists():
                if target.stem != unit:
                    edges.add(target.stem)
    return graph


def circles(graph):
    found, state, stack = [], {}, []

    def visit(unit):
        state[unit] = "open"
        stack.append(unit)
        for nxt in sorted(graph.get(unit, ())):
            if state.get(nxt) == "open":
                found.append(stack[stack.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[unit] = "done"

    for unit in sorted(graph):
        if unit not in state:
            visit(unit)
    return found


def main(roots):
    bad = 0
    for root in map(Path, roots):
        for folder in sorted({p.parent for p in root.rglob("*") if p.suffix in (".h", ".cpp")}):
            for circle in circles(units(folder)):
                print(f"{folder}: " + " -> ".join(circle))
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
