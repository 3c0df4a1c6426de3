#!/usr/bin/env python3
"""Checks that the native folders keep their layers, from every #include "…" line under src/,
and that the page keeps its business apps apart.

- A file includes its own folder and lower layers only: util < duck, platform/*, assets < db
  < dispatch < store < places < subsystem folders and windows < shell < app. Subsystem folders may
  include each other as long as the folder graph has no cycle.
- The two sync backends (relay/, github/) include nothing of each other, hook headers included:
  what both need lives in places/.
- A hook header (hooks.hpp) may be included from anywhere and includes nothing of the project.
- db/ registers no command.
- A private header (*_impl.hpp, and the few listed below) is included only from its own folder.
The page's sources (frontend/src/ and its tests in frontend/tests/, .ts and .tsx) keep the
business apps apart, from every import, export-from, import("…") and vi.mock("…") specifier:
- a file in apps/<app>/ imports apps/frame/, apps/shared/ and its own folder, never another app;
- apps/shared/ (what several apps use) imports apps/frame/ and itself, never an app;
- apps/frame/ (the host) imports neither an app nor apps/shared/;
- nothing outside apps/ imports from apps/ but the main screen's one entry point.
frontend/tests/<folder>/ is held to the rules of src/<folder>/.
Prints each offending line and exits 1; prints a summary line (and one for the page) and exits 0
when all hold.

Usage: check_layers.py [SRC] [--page DIR]. The page defaults to the frontend/src beside SRC and is
skipped when that folder is missing; a --page given outright must exist.
"""
import argparse
import os
import re
import sys

FLOOR = {"util": 0, "duck": 1, "assets": 1, "db": 2, "dispatch": 3, "store": 4, "places": 5, "windows": 6, "shell": 7,
         "app": 8}
SUBSYSTEM = 6
# Folders that include nothing of each other, not even a hook header.
APART = [{"relay", "github"}]
# Headers meant for their own folder only, beside the *_impl.hpp ones.
PRIVATE = {"queries/page_read.hpp", "queries/view_audit.hpp",
           "import_export/csv_source.hpp", "account/state_host.hpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE = (".cpp", ".hpp", ".h", ".c")

# The page. The only file outside apps/ that may import from apps/, relative to frontend/src/.
APPS_ENTRY = "main/apps.ts"
FRAME = "frame"
# Business features several apps use: above the frame, below each app.
SHARED = "shared"
PAGE_SOURCE = (".ts", ".tsx")
_QUOTED = r'(["\'])([^"\'\n]+)\1'
# Statements start a line, so a comment line (// or a * of a block comment) never matches.
PAGE_IMPORTS = [
    re.compile(r'^[ \t]*(?:import|export)\s+(?:type\s+)?(?:[\w$]+\s*,?\s*)?(?:\*\s*as\s+[\w$]+|\*|\{[^}]*\})?'
               r'\s*from\s*' + _QUOTED, re.M),
    re.compile(r'^[ \t]*import\s*' + _QUOTED, re.M),
    re.compile(r'(?<![\w$.])(?:import|vi\.(?:mock|doMock))\s*\(\s*' + _QUOTED),
]
STRING = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|`(?:\\.|[^`\\])*`')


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


def sources(top, suffixes):
    """(path, path relative to top with /) of each source file under top, in a stable order."""
    for root, dirs, names in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d != "node_modules")
        for name in sorted(names):
            if name.endswith(suffixes):
                path = os.path.join(root, name)
                yield path, os.path.relpath(path, top).replace(os.sep, "/")


def check_native(src):
    """Faults, file count and folder edge count of the native tree."""
    faults = []
    graph = {}
    files = 0
    for path, rel in sources(src, SOURCE):
        name = os.path.basename(path)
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
            if {mod, tmod} in APART:
                faults.append(f"{where}: {mod}/ and {tmod}/ include nothing of each other")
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
    return faults, files, sum(len(v) for v in graph.values())


def in_comment_or_string(text, at):
    """Whether position `at` sits after // or inside a quote on its own line (a call named in prose)."""
    start = text.rfind("\n", 0, at) + 1
    before = STRING.sub("", text[start:at])
    if before.lstrip().startswith(("*", "/*")):
        return True
    return "//" in before or any(q in before for q in "\"'`")


def page_imports(text):
    """(line number, statement text, specifier) of each import in a page source."""
    found = {}
    for i, pattern in enumerate(PAGE_IMPORTS):
        for m in pattern.finditer(text):
            if i == 2 and in_comment_or_string(text, m.start()):
                continue
            start = m.start() + len(m.group(0)) - len(m.group(0).lstrip())
            line = text.count("\n", 0, start) + 1
            found.setdefault(m.start(2), (line, " ".join(m.group(0).split()), m.group(2)))
    return [found[k] for k in sorted(found)]


def app_folder(rel):
    """For a path relative to frontend/src/ (or frontend/tests/): None outside apps/, else the folder
    under apps/ ("" for a file directly in apps/)."""
    parts = rel.split("/")
    if parts[0] != "apps":
        return None
    return parts[1] if len(parts) > 2 else ""


def is_entry(rel, in_tests):
    if not in_tests:
        return rel == APPS_ENTRY
    stem = os.path.splitext(APPS_ENTRY)[0]
    return rel in (stem + ".test.ts", stem + ".test.tsx")


def refusal(mine, theirs, rel, in_tests):
    """Why a file in apps/<mine>/ (None outside apps/) may not import apps/<theirs>/, or None."""
    shown = f"apps/{theirs}/" if theirs else "apps/"
    if not mine:
        if is_entry(rel, in_tests):
            return None
        return f"only {APPS_ENTRY}, the main screen's entry point, imports from apps/"
    if mine == FRAME:
        if theirs == FRAME:
            return None
        return f"apps/frame/ may not import {shown} (the frame is the host: what apps share goes into apps/shared/)"
    if mine == SHARED:
        if theirs in (SHARED, FRAME):
            return None
        return f"apps/shared/ may not import {shown} (a shared feature serves every app and knows none)"
    if theirs in (mine, FRAME, SHARED):
        return None
    return f"apps/{mine}/ may not import {shown} (an app imports only apps/frame/, apps/shared/ and its own folder)"


def check_page(page, shown_from):
    """Faults, file count and count of allowed imports of apps/ in the page's sources and tests."""
    faults = []
    files = 0
    app_edges = 0
    front = os.path.dirname(page)
    tests = os.path.join(front, "tests")
    for top, in_tests in ((page, False), (tests, True)):
        for path, rel in sources(top, PAGE_SOURCE):
            root = os.path.dirname(path)
            mine = app_folder(rel)
            files += 1
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for no, statement, spec in page_imports(text):
                if spec.startswith("."):
                    target = os.path.normpath(os.path.join(root, spec))
                elif spec.startswith("/"):
                    target = os.path.normpath(os.path.join(front, spec.lstrip("/")))
                else:
                    continue  # a package
                theirs = None
                for base in (page, tests):
                    trel = os.path.relpath(target, base).replace(os.sep, "/")
                    if not trel.startswith("../") and trel != "..":
                        if trel.count("/") == 1 and not any(os.path.isfile(target + x) for x in ("",) + PAGE_SOURCE):
                            trel += "/index"  # "apps/crm" names the folder, not a file beside it
                        theirs = app_folder(trel)
                        break
                if theirs is None:
                    continue
                where = f"{os.path.relpath(path, shown_from).replace(os.sep, '/')}:{no}: {statement}"
                reason = refusal(mine, theirs, rel, in_tests)
                if reason:
                    faults.append(f"{where}: {reason}")
                else:
                    app_edges += 1
    return faults, files, app_edges


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Checks the native and page layers.")
    ap.add_argument("src", nargs="?", default=os.path.join(here, "..", "src"))
    ap.add_argument("--page", help="the page's source folder (default: frontend/src beside SRC)")
    args = ap.parse_args()
    src = os.path.abspath(args.src)
    page = os.path.abspath(args.page or os.path.join(os.path.dirname(src), "frontend", "src"))
    if args.page and not os.path.isdir(page):
        print(f"layers: no page folder at {page}")
        return 2
    faults, files, edges = check_native(src)
    summary = []
    if os.path.isdir(page):
        page_faults, page_files, app_edges = check_page(page, os.path.dirname(src))
        faults += page_faults
        summary.append(f"layers: page: {page_files} files, {app_edges} imports of apps/ allowed, "
                       "no app imports another")
    else:
        page_files = 0
    summary.append(f"layers: {files} files, {edges} folder edges, no upward include, no cycle")
    for f in faults:
        print(f)
    if faults:
        print(f"layers: {len(faults)} fault(s) in {files + page_files} files")
        return 1
    print("\n".join(summary))
    return 0

if __name__ == "__main__":
    sys.exit(main())
