#!/usr/bin/env python3
"""The program's layers include downwards only: app -> operations -> ui ->
engine, with the window layout (interface) beside the interface's rooms and
the dialogs (Fl_Nice) below them all. No include cycle inside a layer, and
the engine reaches no toolkit header and nothing of src/ outside its own
folder, even through other headers: the compiler lists what each engine
file really reads.

    layers_test.py SOURCE_DIR CXX
"""
import os
import re
import subprocess
import sys

source_dir, cxx = sys.argv[1], sys.argv[2]
src = os.path.join(source_dir, "src")
morcel = os.path.join(src, "morcel")

# What each place may include of the project's own headers, by prefix.
ALLOWED = {
    "engine": ["engine/"],
    "ui": ["engine/", "ui/", "interface.h", "Fl_Nice.h"],
    "operations": ["engine/", "ui/", "operations/", "interface.h", "Fl_Nice.h"],
    "app": ["engine/", "ui/", "operations/", "app/", "interface.h", "Fl_Nice.h"],
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)

faults = []
graph = {}  # header or source, as "layer/name", to the project files it includes


def project_includes(path, layer):
    """The project files a file includes, named as "layer/name"."""
    found = []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for kind, name in INCLUDE.findall(text):
        where = os.path.relpath(path, source_dir)
        if kind == "<":
            if layer == "engine" and name.startswith("FL/"):
                faults.append(f"{where}: the engine includes the toolkit's <{name}>")
            continue
        if ".." in name.split("/"):
            faults.append(f'{where}: "{name}" climbs out of its folder')
            continue
        # The engine's own files include each other by bare name.
        full = f"{layer}/{name}" if layer == "engine" and "/" not in name else name
        if not any(full.startswith(a) or full == a for a in ALLOWED[layer]):
            faults.append(f'{where}: "{name}" is of a layer {layer} may not include')
        found.append(full)
    return found


for layer in ALLOWED:
    folder = os.path.join(morcel, layer)
    for entry in sorted(os.listdir(folder)):
        if entry.endswith((".h", ".cxx")):
            graph[f"{layer}/{entry}"] = project_includes(os.path.join(folder, entry), layer)

# Cycles among the headers.
state = {}


def visit(node, path):
    state[node] = "open"
    for nxt in graph.get(node, []):
        if state.get(nxt) == "open":
            faults.append("include cycle: " + " -> ".join(path + [node, nxt]))
        elif nxt in graph and nxt not in state:
            visit(nxt, path + [node])
    state[node] = "done"


for node in graph:
    if node not in state:
        visit(node, [])

# What the compiler reads for each engine file, with the engine's own flags
# (no include folder at all).
engine = os.path.join(morcel, "engine")
for entry in sorted(os.listdir(engine)):
    if not entry.endswith(".cxx"):
        continue
    run = subprocess.run([cxx, "-std=c++17", "-M", os.path.join(engine, entry)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        faults.append(f"src/morcel/engine/{entry} does not build on its own: {run.stderr.strip()}")
        continue
    for dep in run.stdout.replace("\\\n", " ").split()[1:]:
        full = os.path.realpath(os.path.join(engine, dep) if not os.path.isabs(dep) else dep)
        if "/FL/" in full or (full.startswith(os.path.realpath(src) + os.sep) and
                              not full.startswith(os.path.realpath(engine) + os.sep)):
            faults.append(f"src/morcel/engine/{entry} reads {dep}")

for fault in faults:
    print(fault)
print(f"{len(graph)} files, {len(faults)} faults")
sys.exit(1 if faults else 0)
