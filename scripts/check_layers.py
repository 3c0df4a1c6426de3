#!/usr/bin/env python3
"""Checks that the native folders keep their layers, from every #include "…" line under src/.

- A file includes its own folder and lower layers only: util < duck, platform/*, assets < db
  < dispatch < store < subsystem folders and windows < shell < app. Subsystem folders may
  include each other as long as the folder graph has no cycle.
- A hook header (hooks.hpp) may be included from anywhere and includes nothing of the project.
- db/ registers no command.
- A private header (*_impl.hpp, and the few listed below) is included only from its own folder.
Prints each offending line and exits 1; prints one summary line and exits 0 when all hold.
"""
import os
import re
import sys

FLOOR = {"util": 0, "duck": 1, "assets": 1, "db": 2, "dispatch": 3, "store": 4, "windows": 5, "shell": 6, "app": 7}
SUBSYSTEM = 5
# Headers meant for their own folder only, beside the *_impl.hpp ones.
PRIVATE = {"editing/show.hpp", "queries/page_read.hpp", "queries/view_audit.hpp",
           "import_export/csv_source.hpp", "account/state_host.hpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE = (".cpp", ".hpp", ".h", ".c")


def module(rel):
    """The folder a path under src/ belongs to: its top folder, or platform/<adapter>."""
    parts = rel.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    return parts[0]


def rank(mod):
    if mod.startswith("platform/"):
        return 1
    return FLOOR.get(mod, SUBSYSTEM)


def find_cycle(graph):
    """One cycle of the folder graph as a list of folders, or None."""
    state = {}
    stack = []

    def visit(n):
        state[n] = 1
        stack.append(n)
        for m in sorted(graph.get(n, ())):
            if state.get(m) == 1:
                return stack[stack.index(m):] + [m]
            if m not in state:
                found = visit(m)
                if found:
                    return found
        stack.pop()
        state[n] = 2
        return None

    for n in sorted(graph):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def main():
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src"))
    faults = []
    graph = {}
    files = 0
    for root, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(SOURCE):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            mod = module(rel)
            if mod is None:
                continue
            files += 1
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if mod == "db" and "dispatch::Register" in text:
                faults.append(f"src/{rel}: db/ registers no command (commands live in their subsystem's folder)")
            for no, line in enumerate(text.splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                where = f"src/{rel}:{no}: {line.strip()}"
                if name == "hooks.hpp":
                    faults.append(f"{where}: a hook header includes only standard headers")
                    continue
                tmod = module(target)
                if tmod is None or not os.path.exists(os.path.join(src, target)):
                    continue  # not a project header (or a relative one)
                if tmod == mod:
                    continue
                if os.path.basename(target).endswith("_impl.hpp") or target in PRIVATE:
                    faults.append(f"{where}: {target} is private to {tmod}/")
                    continue
                if os.path.basename(target) == "hooks.hpp":
                    continue  # hooks may be included from anywhere and close no loop
                graph.setdefault(mod, set()).add(tmod)
                a, b = rank(mod), rank(tmod)
                if b > a or (b == a and a != SUBSYSTEM):
                    faults.append(f"{where}: {mod}/ may not include {tmod}/ (a higher or sideways layer)")
    cycle = find_cycle(graph)
    if cycle:
        faults.append("folders include each other in a cycle: " + " → ".join(cycle))
    for f in faults:
        print(f)
    if faults:
        print(f"layers: {len(faults)} fault(s) in {files} files")
        return 1
    print(f"layers: {files} files, {sum(len(v) for v in graph.values())} folder edges, no upward include, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
