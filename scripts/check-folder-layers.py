#!/usr/bin/env python3
"""check-folder-layers.py ROOT TOP...: checks that no folder of ROOT/TOP includes a folder that
includes it back, so that the folders stand in floors (docs/architecture.md).

The folders are those directly below TOP, each with its subfolders, except that a windows/
folder is a folder of its own: a subsystem's windows stand above its models. Each quoted
#include of a source is resolved to a file of ROOT/TOP: next to the including file first, as
the compiler looks, else to the files whose path ends with the included path (for a bare name,
every file of that name). An include that finds nothing (Qt, the standard library, another top
folder) is left out; one that finds a file of its own folder stays inside it. One that finds
files of several other folders cannot be placed and is reported: a path that tells them apart
settles it.

Prints each circle (folders that include one another, directly or round about) with an
example include of each of its arrows, and exits 1 when there is a circle or an include it
cannot place; else exits 0.
"""
import os
import re
import sys
from collections import defaultdict

SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".inc", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """The folder a file (a path relative to the top folder) belongs to."""
    parts = path.split("/")[:-1]
    if not parts:
        return "."
    if "windows" in parts[1:]:
        return "/".join(parts[: parts.index("windows", 1) + 1])
    return parts[0]


def source_files(base):
    files = []
    for folder, _, names in os.walk(base):
        for name in names:
            if name.endswith(SOURCE_ENDINGS):
                files.append(os.path.relpath(os.path.join(folder, name), base).replace(os.sep, "/"))
    return sorted(files)


class Tree:
    """The arrows between the folders of one top folder, with the includes behind them."""

    def __init__(self, base):
        self.files = source_files(base)
        known = set(self.files)
        by_name = defaultdict(list)
        for f in self.files:
            by_name[f.rsplit("/", 1)[-1]].append(f)
        self.arrows = defaultdict(list)  # (folder, folder it includes) -> ["file includes header"]
        self.unplaced = []  # ("file includes name", [candidate folders])
        for f in self.files:
            with open(os.path.join(base, f), errors="replace") as source:
                names = [m.group(1) for m in map(INCLUDE.match, source) if m]
            for name in names:
                beside = os.path.normpath(os.path.join(os.path.dirname(f), name)).replace(os.sep, "/")
                if beside in known:
                    candidates = [beside]
                else:
                    candidates = [c for c in by_name.get(name.rsplit("/", 1)[-1], [])
                                  if c == name or c.endswith("/" + name)]
                self._place(f, name, candidates)

    def _place(self, f, name, candidates):
        own = folder_of(f)
        folders = sorted({folder_of(c) for c in candidates})
        if not folders or own in folders:
            return
        if len(folders) > 1:
            self.unplaced.append((f"{f} includes {name}", folders))
            return
        self.arrows[(own, folders[0])].append(f"{f} includes {candidates[0]}")

    def circles(self):
        """The strongly connected sets of more than one folder, each sorted, in name order."""
        following = defaultdict(set)
        for a, b in self.arrows:
            following[a].add(b)
        index, low, stack, on_stack, found = {}, {}, [], set(), []

        def visit(v):  # Tarjan's algorithm; a tree's folders are few, so recursion is enough
            index[v] = low[v] = len(index)
            stack.append(v)
            on_stack.add(v)
            for w in sorted(following[v]):
                if w not in index:
                    visit(w)
                    low[v] = min(low[v], low[w])
                elif w in on_stack:
                    low[v] = min(low[v], index[w])
            if low[v] == index[v]:
                component = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    component.append(w)
                    if w == v:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

        for v in sorted(following):
            if v not in index:
                visit(v)
        return sorted(found)


def report(top, tree):
    """Prints what is wrong in one top folder; returns whether everything is right."""
    circles = tree.circles()
    for circle in circles:
        print(f"{top}/: circle of {len(circle)} folders: {', '.join(circle)}")
        for (a, b), includes in sorted(tree.arrows.items()):
            if a in circle and b in circle:
                print(f"  {a} -> {b} ({len(includes)} includes), e.g. {includes[0]}")
    for include, folders in tree.unplaced:
        print(f"{top}/: {include}, found in several folders ({', '.join(folders)}): "
              "include it by a path that tells them apart")
    if circles or tree.unplaced:
        return False
    print(f"{top}/: {len(tree.files)} files; no folder includes one that includes it back")
    return True


def main(argv):
    if len(argv) < 3:
        print("usage: check-folder-layers.py ROOT TOP... (top folders of ROOT: app, drivers, platform)",
              file=sys.stderr)
        return 2
    root, tops = argv[1], argv[2:]
    missing = [t for t in tops if not os.path.isdir(os.path.join(root, t))]
    if missing:
        print(f"check-folder-layers: no folder {', '.join(missing)} in {root}", file=sys.stderr)
        return 2
    results = [report(top, Tree(os.path.join(root, top))) for top in tops]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
