#!/usr/bin/env python3
"""Lists every #include in src/ that points up a layer, and every include circle between two
folders (docs/layers.txt holds the order and names the folders).

Usage: scripts/check_layers.py [--prune | --allow-new]

Each upward include is printed as file:line: included-path (layer -> layer), and the exit
status is 1. Each circle is printed with its folders and, for every folder of it that
includes another one of it directly, one such include line; it fails the check too, as
a circle within one layer also means neither folder can be understood, built or tested
without the other. Entries recorded in scripts/layers-allowed.txt (the upward includes and
circles the code had when each check came in) are reported apart and do not fail the check;
the list may only shrink: an entry that no longer matches fails the check too, until --prune
removes it (a circle that only lost folders is replaced by what is left of it). A file in a
folder that docs/layers.txt does not place fails the check as well.

--allow-new adds the upward includes and circles found now to the list. It is for one case
only: a file moved to its own layer (e.g. by a merge that moved files) makes upward includes
visible that its old folder hid; say so in the commit that adds them.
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


def folder_of(path, folders):
    """The folder a path relative to src/ counts as: its nearest parent folder named in
    docs/layers.txt, or else its top-level folder."""
    parts = path.split("/")[:-1]
    while parts:
        if "/".join(parts) in folders:
            return "/".join(parts)
        parts.pop()
    return path.split("/")[0]


def circles(edges):
    """The strongly connected sets of two or more folders in {folder: {folder: example}}."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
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
                found.append(frozenset(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return found


def source_files():
    for d, _, files in os.walk(SRC):
        for name in files:
            if name.endswith((".h", ".hpp", ".cpp")):
                yield os.path.relpath(os.path.join(d, name), SRC).replace(os.sep, "/")


def read_allowed():
    """Returns ({(file, included)}, {frozenset of folders}) from scripts/layers-allowed.txt."""
    allowed, allowed_circles = set(), set()
    if os.path.exists(ALLOWED_FILE):
        with open(ALLOWED_FILE, encoding="utf-8") as f:
            for raw in f:
                line = raw.split("#", 1)[0].strip()
                if line.startswith("circle:"):
                    allowed_circles.add(frozenset(line[len("circle:"):].split()))
                elif line:
                    file, _, included = line.partition(" -> ")
                    allowed.add((file.strip(), included.strip()))
    return allowed, allowed_circles


def circle_entry(circle):
    return "circle: " + " ".join(sorted(circle))


def print_circle(circle, edges, note):
    print(f"include circle between folders {', '.join(sorted(circle))} ({note})")
    for a in sorted(circle):
        for b in sorted(circle):
            if b in edges.get(a, {}):
                print(f"  {a} -> {b}: {edges[a][b]}")


def main():
    prune = "--prune" in sys.argv[1:]
    allow_new = "--allow-new" in sys.argv[1:]
    folders, names = read_layers()
    files = set(source_files())
    failed = False
    upward = []  # (file, line number, included path, from rank, to rank)
    edges = {}   # {folder: {included folder: the first include line between them}}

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
                source_folder, target_folder = folder_of(path, folders), folder_of(target, folders)
                if source_folder != target_folder:
                    edges.setdefault(source_folder, {}).setdefault(
                        target_folder, f"src/{path}:{number}: {included}")
                target_rank = layer_of(target, folders)
                if target_rank is not None and target_rank < rank:
                    upward.append((path, number, included, rank, target_rank))

    allowed, allowed_circles = read_allowed()
    found = {(p, inc) for p, _, inc, _, _ in upward}
    new = [u for u in upward if (u[0], u[2]) not in allowed]
    known = [u for u in upward if (u[0], u[2]) in allowed]
    stale = sorted(allowed - found)

    found_circles = circles(edges)
    new_circles = [c for c in found_circles if not any(c <= a for a in allowed_circles)]
    known_circles = [c for c in found_circles if c not in new_circles]
    # What is left of each allowed circle that no longer matches one found exactly.
    stale_circles = {a: [c for c in found_circles if c < a]
                     for a in sorted(allowed_circles, key=sorted) if a not in found_circles}

    for p, n, inc, r, t in known:
        print(f"src/{p}:{n}: {inc} ({names[r]} -> {names[t]}; allowed for now)")
    for p, n, inc, r, t in new:
        print(f"src/{p}:{n}: {inc} ({names[r]} -> {names[t]}) points up a layer")
    for c in known_circles:
        print_circle(c, edges, "allowed for now")
    for c in new_circles:
        print_circle(c, edges, "neither can be read or built without the other")
    if (new or new_circles) and allow_new:
        with open(ALLOWED_FILE, "a", encoding="utf-8") as f:
            for entry in sorted({(p, inc) for p, _, inc, _, _ in new}):
                f.write(f"{entry[0]} -> {entry[1]}\n")
            for c in new_circles:
                f.write(circle_entry(c) + "\n")
        print(f"{len(new)} upward includes and {len(new_circles)} circles added to scripts/layers-allowed.txt")
    elif new or new_circles:
        failed = True

    if (stale or stale_circles) and prune:
        with open(ALLOWED_FILE, encoding="utf-8") as f:
            lines = f.readlines()
        keep = []
        for raw in lines:
            entry = raw.split("#", 1)[0].strip()
            if entry.startswith("circle:"):
                circle = frozenset(entry[len("circle:"):].split())
                if circle in stale_circles:
                    keep.extend(circle_entry(c) + "\n" for c in stale_circles[circle])
                    continue
            else:
                file, _, included = entry.partition(" -> ")
                if entry and (file.strip(), included.strip()) in stale:
                    continue
            keep.append(raw)
        with open(ALLOWED_FILE, "w", encoding="utf-8") as f:
            f.writelines(keep)
        print(f"{len(stale) + len(stale_circles)} entries that no longer hold pruned in scripts/layers-allowed.txt")
    elif stale or stale_circles:
        for file, inc in stale:
            print(f"scripts/layers-allowed.txt: src/{file} -> {inc} no longer points up a layer: "
                  "remove it (scripts/check_layers.py --prune)")
        for circle, left in stale_circles.items():
            print(f"scripts/layers-allowed.txt: the {circle_entry(circle)} no longer closes"
                  + (f" (left of it: {'; '.join(', '.join(sorted(c)) for c in left)})" if left else "")
                  + ": update it (scripts/check_layers.py --prune)")
        failed = True

    print(f"{len(new)} new upward includes, {len(known)} allowed for now, {len(stale)} stale allowances")
    print(f"{len(new_circles)} new include circles between folders, {len(known_circles)} allowed for now, "
          f"{len(stale_circles)} stale")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
