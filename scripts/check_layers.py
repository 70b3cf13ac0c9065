#!/usr/bin/env python3
"""Lists every #include in src/ that points up a layer (docs/layers.txt holds the order).

Usage: scripts/check_layers.py [--prune | --allow-new]

Each upward include is printed as file:line: included-path (layer -> layer), and the exit
status is 1. Includes recorded in scripts/layers-allowed.txt (the ones the code had when the
check came in) are reported apart and do not fail the check; the list may only shrink: an
entry that no longer matches an upward include fails the check too, until --prune removes it.
A file in a folder that docs/layers.txt does not place fails the check as well.

--allow-new adds the upward includes found now to the list. It is for one case only: a file
moved to its own layer (e.g. by a merge that moved files) makes upward includes visible that
its old folder hid; say so in the commit that adds them.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
LAYERS_FILE = os.path.join(ROOT, "docs", "layers.txt")
ALLOWED_FILE = os.path.join(ROOT, "scripts", "layers-allowed.txt")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_layers():
    """Returns ({folder: rank}, [layer names]); rank 0 is the top layer."""
    folders, names = {}, []
    with open(LAYERS_FILE, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            name, _, rest = line.partition(":")
            names.append(name.strip())
            for folder in rest.split():
                folders[folder.strip("/")] = len(names) - 1
    return folders, names


def layer_of(path, folders):
    """The rank of a path relative to src/: its nearest named parent folder's layer."""
    parts = path.split("/")[:-1]
    while parts:
        rank = folders.get("/".join(parts))
        if rank is not None:
            return rank
        parts.pop()
    return None


def source_files():
    for d, _, files in os.walk(SRC):
        for name in files:
            if name.endswith((".h", ".hpp", ".cpp")):
                yield os.path.relpath(os.path.join(d, name), SRC).replace(os.sep, "/")


def read_allowed():
    allowed = set()
    if os.path.exists(ALLOWED_FILE):
        with open(ALLOWED_FILE, encoding="utf-8") as f:
            for raw in f:
                line = raw.split("#", 1)[0].strip()
                if line:
                    file, _, included = line.partition(" -> ")
                    allowed.add((file.strip(), included.strip()))
    return allowed


def main():
    prune = "--prune" in sys.argv[1:]
    allow_new = "--allow-new" in sys.argv[1:]
    folders, names = read_layers()
    files = set(source_files())
    failed = False
    upward = []  # (file, line number, included path, from rank, to rank)

    for path in sorted(files):
        rank = layer_of(path, folders)
        if rank is None:
            print(f"src/{path}: its folder has no layer in docs/layers.txt")
            failed = True
            continue
        with open(os.path.join(SRC, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                included = m.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
                target = beside if beside in files else included if included in files else None
                if target is None:
                    continue  # a generated or system header
                target_rank = layer_of(target, folders)
                if target_rank is not None and target_rank < rank:
                    upward.append((path, number, included, rank, target_rank))

    allowed = read_allowed()
    found = {(p, inc) for p, _, inc, _, _ in upward}
    new = [u for u in upward if (u[0], u[2]) not in allowed]
    known = [u for u in upward if (u[0], u[2]) in allowed]
    stale = sorted(allowed - found)

    for p, n, inc, r, t in known:
        print(f"src/{p}:{n}: {inc} ({names[r]} -> {names[t]}; allowed for now)")
    for p, n, inc, r, t in new:
        print(f"src/{p}:{n}: {inc} ({names[r]} -> {names[t]}) points up a layer")
    if new and allow_new:
        with open(ALLOWED_FILE, "a", encoding="utf-8") as f:
            for entry in sorted({(p, inc) for p, _, inc, _, _ in new}):
                f.write(f"{entry[0]} -> {entry[1]}\n")
        print(f"{len(new)} upward includes added to scripts/layers-allowed.txt")
    elif new:
        failed = True

    if stale and prune:
        with open(ALLOWED_FILE, encoding="utf-8") as f:
            lines = f.readlines()
        keep = []
        for raw in lines:
            entry = raw.split("#", 1)[0].strip()
            file, _, included = entry.partition(" -> ")
            if entry and (file.strip(), included.strip()) in stale:
                continue
            keep.append(raw)
        with open(ALLOWED_FILE, "w", encoding="utf-8") as f:
            f.writelines(keep)
        print(f"{len(stale)} entries that no longer point up removed from scripts/layers-allowed.txt")
    elif stale:
        for file, inc in stale:
            print(f"scripts/layers-allowed.txt: src/{file} -> {inc} no longer points up a layer: "
                  "remove it (scripts/check_layers.py --prune)")
        failed = True

    print(f"{len(new)} new upward includes, {len(known)} allowed for now, {len(stale)} stale allowances")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
