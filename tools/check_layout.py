#!/usr/bin/env python3
"""Fails when the sources under src/ leave their layout, naming each fault: a
folder holding more than a quarter of src/'s lines, a file over 600 lines, an
include cycle among files or among folders, an include of a floor above its
own, a folder on no floor or without its README.md. Changes nothing.

    tools/check_layout.py [SRC]

SRC is the src/ beside tools/ unless named. Lines are those of the .cpp, .h,
.js and .css files. An include is a #include "..." of a file under SRC, found
beside the including file or from SRC, as the compiler finds it.

For the cycles among files, a header and the sources that implement it (x.h
with x.cpp, x_posix.cpp and x_windows.cpp) are one node: two .cpp files that
include each other's headers are a cycle, as they are to whoever reads them.
"""
import os
import re
import sys
from collections import deque

# Known exceptions, each until the rework of its room lands; the lead takes a
# line off when it lands. A line that is no longer needed is itself a fault, so
# the list stays true.
KNOWN_LONG = {
}
KNOWN_INCLUDES = {
}
KNOWN_NO_README = {
}

# The floors, each with the floors right beneath it: a file may include its own
# folder and any floor below its own, nothing else. Below output/, the tree has
# common/ over scenery/ and console/, and both of those over platform/. The
# files at the top of src/ (main.cpp) may include any floor; nothing includes
# them.
FLOORS = {
    "commandline": ["runs"],
    "editor": ["runs"],
    "runs": ["edits", "listings"],
    "edits": ["plans", "output"],
    "listings": ["pictures", "output"],
    "plans": ["output"],
    "pictures": ["output"],
    "output": ["common"],
    "common": ["scenery", "console"],
    "console": ["platform"],
    "scenery": ["platform"],
    "platform": [],
}

SYSTEMS = ("posix", "windows")
MOST_LINES = 600
# The page's script is one piece that the page holds whole.
LONG_ALLOWED = {"src/pictures/map_page.js"}
COUNTED = (".cpp", ".h", ".js", ".css")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def below(floor):
    """Every floor under floor, however far down."""
    found, todo = set(), list(FLOORS[floor])
    while todo:
        under = todo.pop()
        if under not in found:
            found.add(under)
            todo.extend(FLOORS[under])
    return found


def against_floors(upper, lower):
    """Whether a file of floor upper may not include one of floor lower."""
    if lower == "":
        return True
    return upper not in ("", lower) and upper in FLOORS and lower not in below(upper)


def graph_of(edges):
    graph = {}
    for (start, end) in edges:
        graph.setdefault(start, set()).add(end)
        graph.setdefault(end, set())
    return graph


def system_of(path):
    """The system whose build alone holds path, or None."""
    for system in SYSTEMS:
        if path.endswith(f"_{system}.cpp"):
            return system
    return None


def folder_of(path):
    """The floor of src/FOLDER/...; "" for a file at the top of src/."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else ""


def node_of(path, headers):
    """The cycle check's node: the header's path without src/ and extension,
    which its .cpp and its per-system .cpp files join."""
    stem, ext = os.path.splitext(path[len("src/"):])
    if ext == ".cpp":
        for system in ("_posix", "_windows"):
            if stem.endswith(system) and stem[: -len(system)] + ".h" in headers:
                return stem[: -len(system)]
    return stem


def strongly_connected(graph):
    """The knots of graph (node -> set of nodes) with more than one node, by
    Tarjan's algorithm without recursion."""
    index, low, on_stack, stack, knots, counter = {}, {}, set(), [], [], [0]
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, successors = work[-1]
            advanced = False
            for succ in successors:
                if succ not in index:
                    index[succ] = low[succ] = counter[0]
                    counter[0] += 1
                    stack.append(succ)
                    on_stack.add(succ)
                    work.append((succ, iter(sorted(graph.get(succ, ())))))
                    advanced = True
                    break
                if succ in on_stack:
                    low[node] = min(low[node], index[succ])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                knot = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    knot.append(member)
                    if member == node:
                        break
                if len(knot) > 1:
                    knots.append(sorted(knot))
    return knots


def shortest_cycle(graph, knot):
    """A shortest cycle through the first node of knot, inside knot."""
    start, inside = knot[0], set(knot)
    came_from, todo = {start: None}, deque([start])
    while todo:
        node = todo.popleft()
        for succ in sorted(graph[node]):
            if succ == start:
                path = [node]
                while came_from[path[-1]] is not None:
                    path.append(came_from[path[-1]])
                return [start] + list(reversed(path))[1:] + [start]
            if succ in inside and succ not in came_from:
                came_from[succ] = node
                todo.append(succ)
    return knot + [start]


def cycle_faults(kind, edges, name):
    """One fault per knot of edges ((from, to) -> the includes that make the
    edge), with a shortest cycle and the includes along it."""
    graph = graph_of(edges)
    faults = []
    for knot in strongly_connected(graph):
        cycle = shortest_cycle(graph, knot)
        steps = [edges[(a, b)][0] for a, b in zip(cycle, cycle[1:])]
        text = f"include cycle among {kind}: {' -> '.join(name(n) for n in cycle)} ({'; '.join(steps)})"
        if len(knot) > len(cycle) - 1:
            text += f"; the knot holds {', '.join(name(n) for n in knot)}"
        faults.append(text)
    return faults


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        if len(argv) == 2 and argv[1] in ("-h", "--help"):
            print("usage: tools/check_layout.py [SRC]")
            print("Fails when the sources under SRC (src/) leave their floors, sizes or cycles.")
            return 0
        print("usage: tools/check_layout.py [SRC]", file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    if not os.path.isdir(root):
        print(f"check_layout.py: {root} is no folder", file=sys.stderr)
        return 2
    faults, known = [], []

    floor_knots = strongly_connected({floor: set(under) for floor, under in FLOORS.items()})
    missing = {under for unders in FLOORS.values() for under in unders} - FLOORS.keys()
    if floor_knots or missing:
        print(f"check_layout.py: FLOORS is no ladder: {floor_knots or sorted(missing)}", file=sys.stderr)
        return 2

    # Every counted file, as src/..., with its lines.
    lines = {}
    for folder, subfolders, names in os.walk(root):
        subfolders.sort()
        for file_name in names:
            if file_name.endswith(COUNTED):
                full = os.path.join(folder, file_name)
                path = "src/" + os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, "rb") as stream:
                    lines[path] = stream.read().count(b"\n")
    total = sum(lines.values())

    folders = sorted({folder_of(path) for path in lines} - {""})
    for folder in folders:
        if folder not in FLOORS:
            faults.append(f"src/{folder}/ is on no floor: give it one in FLOORS in tools/check_layout.py")
        readme = os.path.isfile(os.path.join(root, folder, "README.md"))
        if f"src/{folder}" in KNOWN_NO_README:
            if readme:
                faults.append(f"src/{folder}/ has its README.md now: take it off KNOWN_NO_README")
            else:
                known.append(f"src/{folder}/ has no README.md: {KNOWN_NO_README[f'src/{folder}']}")
        elif not readme:
            faults.append(f"src/{folder}/ has no README.md saying its job and what it may include")
        held = sum(count for path, count in lines.items() if folder_of(path) == folder)
        if held * 4 > total:
            faults.append(f"src/{folder}/ holds {held} of src/'s {total} lines ({100 * held / total:.0f} %), "
                          "more than a quarter")

    for path, count in sorted(lines.items()):
        if path in LONG_ALLOWED or count <= MOST_LINES:
            if path in KNOWN_LONG:
                faults.append(f"{path} has {count} lines now: take it off KNOWN_LONG")
        elif path in KNOWN_LONG:
            known.append(f"{path} has {count} lines: {KNOWN_LONG[path]}")
        else:
            faults.append(f"{path} has {count} lines, more than {MOST_LINES}")
    for path in sorted(KNOWN_LONG.keys() - lines.keys()):
        faults.append(f"{path} is gone: take it off KNOWN_LONG")

    # The includes, each as (including file, included file), both src/...
    includes = []
    for path in sorted(lines):
        if not path.endswith((".cpp", ".h")):
            continue
        with open(os.path.join(root, path[len("src/"):]), encoding="utf-8", errors="replace") as stream:
            for number, line in enumerate(stream, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                named = match.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), named)).replace(os.sep, "/")
                from_src = os.path.normpath(os.path.join("src", named)).replace(os.sep, "/")
                target = beside if beside in lines else from_src if from_src in lines else None
                if target is None:
                    faults.append(f"{path}:{number} includes \"{named}\", which is no file under src/")
                else:
                    includes.append((path, target, named))

    headers = {path[len("src/"):] for path in lines if path.endswith(".h")}
    for path, target, named in includes:
        if f"{path} -> {named}" in KNOWN_INCLUDES:
            continue
        upper, lower = folder_of(path), folder_of(target)
        if lower == "":
            faults.append(f"{path} includes {named}: nothing includes the files at the top of src/")
        elif against_floors(upper, lower):
            allowed = ", ".join(f"{floor}/" for floor in sorted(below(upper)))
            faults.append(f"{path} includes {named}: {upper}/ may include only its own folder and "
                          f"{allowed or 'nothing else'}")

    def edges_of(system, with_known):
        """The edges among files and among folders in one system's build, each
        with the includes that make it: a file of the other system is not in it."""
        files, folders = {}, {}
        for path, target, named in includes:
            if system_of(path) not in (None, system):
                continue
            if not with_known and f"{path} -> {named}" in KNOWN_INCLUDES:
                continue
            step = f"{path} includes {named}"
            source, sink = node_of(path, headers), node_of(target, headers)
            upper, lower = folder_of(path), folder_of(target)
            if source != sink:
                files.setdefault((source, sink), []).append(step)
            if upper != lower and "" not in (upper, lower):
                folders.setdefault((upper, lower), []).append(step)
        return files, folders

    found = {}
    for system in SYSTEMS:
        file_edges, folder_edges = edges_of(system, with_known=False)
        for text in cycle_faults("files", file_edges, lambda node: node) + cycle_faults(
                "folders", folder_edges, lambda node: f"{node}/"):
            found.setdefault(text, []).append(system)
    for text, systems in found.items():
        faults.append(text if len(systems) == len(SYSTEMS) else f"{text} (in the {systems[0]} build)")

    # An excepted include is still needed while it is against the floors or on
    # a cycle that it closes.
    present = {f"{path} -> {named}": (path, target) for path, target, named in includes}
    file_knots, folder_knots = [], []
    for system in SYSTEMS:
        file_edges, folder_edges = edges_of(system, with_known=True)
        file_knots += [set(knot) for knot in strongly_connected(graph_of(file_edges))]
        folder_knots += [set(knot) for knot in strongly_connected(graph_of(folder_edges))]
    for key, reason in sorted(KNOWN_INCLUDES.items()):
        if key not in present:
            faults.append(f"{key.replace(' -> ', ' includes ')} no longer: take it off KNOWN_INCLUDES")
            continue
        path, target = present[key]
        upper, lower = folder_of(path), folder_of(target)
        source, sink = node_of(path, headers), node_of(target, headers)
        on_cycle = any({source, sink} <= knot for knot in file_knots) or any(
            {upper, lower} <= knot for knot in folder_knots)
        if against_floors(upper, lower) or on_cycle:
            known.append(f"{key.replace(' -> ', ' includes ')}: {reason}")
        else:
            faults.append(f"{key.replace(' -> ', ' includes ')}, which breaks no rule now: take it off KNOWN_INCLUDES")

    for note in known:
        print(f"check_layout.py: known exception: {note}")
    sys.stdout.flush()
    for fault in faults:
        print(f"check_layout.py: {fault}", file=sys.stderr)
    if faults:
        print(f"check_layout.py: {len(faults)} faults in the layout of {root}", file=sys.stderr)
        return 1
    held = {folder: sum(count for path, count in lines.items() if folder_of(path) == folder) for folder in folders}
    held[""] = 0
    biggest = max(folders, key=held.get, default="")
    print(f"check_layout.py: the layout holds: {total} lines in {len(lines)} files, the most in src/{biggest}/ "
          f"({held[biggest]}, {100 * held[biggest] / max(total, 1):.0f} %); {len(known)} known exceptions left")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
