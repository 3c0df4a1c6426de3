#!/usr/bin/env python3
"""Checks that the native folders keep their layers, from every #include "…" line under src/,
and that the page keeps its own, with its business apps apart.

- A file includes its own folder and lower layers only: util < duck, platform/*, assets < db
  < dispatch < store < places < subsystem folders and windows < shell < app. Subsystem folders may
  include each other as long as the folder graph has no cycle.
- The two sync backends (relay/, github/) include nothing of each other, hook headers included:
  what both need lives in places/.
- A hook header (hooks.hpp) may be included from anywhere and includes nothing of the project.
- db/ registers no command.
- A private header (*_impl.hpp, and the few listed below) is included only from its own folder.
The page's sources (frontend/src/ and its tests in frontend/tests/, .ts and .tsx) keep the same kind of
layers, from every import, export-from, import("…") and vi.mock("…") specifier. A folder of the page is a
top folder outside apps/ (the files directly in src/ count as one, on top), apps/frame/, each
apps/shared/<feature>/ and each app:
- base/ is the floor and imports nothing of the page; api/, money/, theme/ and ui/ import only base/ and
  each other; the data tool's folders import those and each other; main/ is imported by nothing but the
  page's top files;
- a file in apps/<app>/ imports apps/frame/, apps/shared/ and its own folder, never another app;
- apps/shared/ (what several apps use) imports apps/frame/ and itself, never an app; from outside a feature
  (apps/shared/<feature>/) only its index.ts is imported, but for a lazy load or a mock;
- apps/frame/ (the host) imports neither an app nor apps/shared/;
- nothing outside apps/ imports from apps/ but the main screen's one entry point, and that only
  apps/frame/ and each app's app.ts;
- the folder graph has no cycle, and no files import each other in a circle.
frontend/tests/<folder>/ is held to the app rules of src/<folder>/; the layers, the cycle and the circles
are those of src/.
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
# The page's layers by folder: base/ < api/, money/, theme/, ui/ < the data tool's folders < apps/ < main/
# < the top files. A folder imports its own layer and lower ones; the floor imports only itself.
PAGE_FLOOR = {"base": 0, "api": 1, "money": 1, "theme": 1, "ui": 1, "main": 4, ".": 5}
PAGE_TOOL = 2
PAGE_APPS = 3
# What the entry point loads besides apps/frame/ and app.ts files: the time-clock link's look runs for the
# whole window, beside every app, so the main screen starts it (by its file, so the start-up bundle holds
# only the look, not the link's screens).
ENTRY_LOADS_FOR_NOW = {"apps/shared/timeclock/useLookTimer"}
# Folders whose files may import each other in a circle: none.
CIRCLES_FOR_NOW = set()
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


def page_folder(rel):
    """The folder of the page a path relative to frontend/src/ belongs to ("." for a top file)."""
    parts = rel.split("/")
    if len(parts) == 1:
        return "."
    if parts[0] != "apps" or len(parts) == 2:
        return parts[0]
    if parts[1] == SHARED and len(parts) > 3:
        return f"apps/{SHARED}/{parts[2]}"
    return "apps/" + parts[1]


def page_rank(folder):
    if folder == "apps" or folder.startswith("apps/"):
        return PAGE_APPS
    return PAGE_FLOOR.get(folder, PAGE_TOOL)


def folder_text(folder):
    return "the page's top files" if folder == "." else folder + "/"


def face_refusal(rel, in_page, found, statement):
    """Why a file may not import this file of a shared feature (apps/shared/<feature>/), or None: from outside
    the feature (and its tests) it is used through the folder's index.ts. A lazy load or a mock names the file."""
    if not in_page or not found.endswith(PAGE_SOURCE):
        return None
    parts = in_page.split("/")
    if len(parts) < 4 or parts[:2] != ["apps", SHARED] or parts[3:] == ["index"]:
        return None
    if rel == APPS_ENTRY and in_page in ENTRY_LOADS_FOR_NOW:
        return None
    if rel.split("/")[:3] == parts[:3] or re.match(r"(?:import|vi\.)\S*\s*\(", statement):
        return None
    return f"apps/{SHARED}/{parts[2]}/ is used through its index.ts: import from the folder"


def entry_refusal(trel):
    """Why the entry point may not load a file of apps/ (relative to src/, without its ending), or None."""
    parts = trel.split("/")
    if len(parts) > 2 and parts[1] == FRAME:
        return None
    if len(parts) == 3 and parts[2] == "app" and parts[1] != SHARED:
        return None
    if trel in ENTRY_LOADS_FOR_NOW:
        return None
    return f"{APPS_ENTRY} imports from apps/ only apps/frame/ and an app's app.ts"


def resolve(target):
    """The source file an import names (a path without its ending, a file, or a folder with index), or None."""
    for ending in ("",) + PAGE_SOURCE + tuple("/index" + x for x in PAGE_SOURCE):
        if os.path.isfile(target + ending) and (target + ending).endswith(PAGE_SOURCE):
            return target + ending
    return None


def strongly_connected(graph):
    """The groups of more than one node that reach each other, each sorted (Tarjan, without recursion)."""
    index, low, on, stack, groups = {}, {}, set(), [], []
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph.get(root, ()))))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on.add(root)
        while work:
            n, it = work[-1]
            m = next(it, None)
            if m is not None:
                if m not in index:
                    index[m] = low[m] = len(index)
                    stack.append(m)
                    on.add(m)
                    work.append((m, iter(sorted(graph.get(m, ())))))
                elif m in on:
                    low[n] = min(low[n], index[m])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[n])
            if low[n] == index[n]:
                group = []
                while True:
                    m = stack.pop()
                    on.discard(m)
                    group.append(m)
                    if m == n:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def circle_through(graph, group):
    """The shortest circle from the group's first file back to it, within the group."""
    start, members = group[0], set(group)
    came = {start: None}
    queue = [start]
    for n in queue:
        for m in sorted(graph.get(n, ())):
            if m == start:
                path = [n]
                while came[path[-1]] is not None:
                    path.append(came[path[-1]])
                return path[::-1] + [start]
            if m in members and m not in came:
                came[m] = n
                queue.append(m)
    return group + [group[0]]


def check_page(page, shown_from):
    """Faults and the counts of the page's summary: files, folders, folder edges, allowed imports of apps/,
    and which allowances for now were used."""
    faults = []
    files = 0
    app_edges = 0
    folders = set()
    folder_graph = {}
    file_graph = {}
    for_now = {"entry": 0, "circles": set()}
    front = os.path.dirname(page)
    tests = os.path.join(front, "tests")
    for top, in_tests in ((page, False), (tests, True)):
        for path, rel in sources(top, PAGE_SOURCE):
            root = os.path.dirname(path)
            mine = app_folder(rel)
            files += 1
            if not in_tests:
                folders.add(page_folder(rel))
                file_graph.setdefault(rel, set())
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for no, statement, spec in page_imports(text):
                if spec.startswith("."):
                    target = os.path.normpath(os.path.join(root, spec))
                elif spec.startswith("/"):
                    target = os.path.normpath(os.path.join(front, spec.lstrip("/")))
                else:
                    continue  # a package
                where = f"{os.path.relpath(path, shown_from).replace(os.sep, '/')}:{no}: {statement}"
                found = resolve(target)
                in_page = None  # the named file relative to src/, without its ending
                if found and not os.path.relpath(found, page).startswith(".."):
                    in_page = os.path.splitext(os.path.relpath(found, page).replace(os.sep, "/"))[0]
                face = face_refusal(rel, in_page, found, statement)
                if face:
                    faults.append(f"{where}: {face}")
                theirs = None
                for base in (page, tests):
                    trel = os.path.relpath(target, base).replace(os.sep, "/")
                    if not trel.startswith("../") and trel != "..":
                        if trel.count("/") == 1 and not any(os.path.isfile(target + x) for x in ("",) + PAGE_SOURCE):
                            trel += "/index"  # "apps/crm" names the folder, not a file beside it
                        theirs = app_folder(trel)
                        break
                if theirs is not None:
                    reason = refusal(mine, theirs, rel, in_tests)
                    # The entry point's own test may reach into every app: it checks them against each other.
                    if reason is None and is_entry(rel, in_tests) and not in_tests and in_page:
                        reason = entry_refusal(in_page)
                        if reason is None and in_page in ENTRY_LOADS_FOR_NOW:
                            for_now["entry"] += 1
                    if reason:
                        faults.append(f"{where}: {reason}")
                    else:
                        app_edges += 1
                if in_tests or not in_page:
                    continue
                trel = os.path.relpath(found, page).replace(os.sep, "/")
                file_graph[rel].add(trel)
                a, b = page_folder(rel), page_folder(trel)
                if a == b:
                    continue
                folder_graph.setdefault(a, set()).add(b)
                if page_rank(b) > page_rank(a) and page_rank(b) != PAGE_APPS:  # apps/ has its own rules above
                    faults.append(f"{where}: {folder_text(a)} may not import {folder_text(b)} (a higher layer)")
    cycle = find_cycle(folder_graph)
    if cycle:
        faults.append("page folders import each other in a cycle: " + " → ".join(folder_text(f) for f in cycle))
    for group in strongly_connected(file_graph):
        homes = {page_folder(f) for f in group}
        if len(homes) == 1 and homes <= CIRCLES_FOR_NOW:
            for_now["circles"] |= homes
            continue
        circle = circle_through(file_graph, group)
        if len(homes) == 1 and homes != {"."}:
            home = next(iter(homes))
            faults.append(f"file circle in {folder_text(home)}: " + " → ".join(f[len(home) + 1:] for f in circle))
        else:
            faults.append("file circle: " + " → ".join(circle))
    allowed = []
    if for_now["circles"]:
        allowed.append("file circles in " + ", ".join(folder_text(f) for f in sorted(for_now["circles"])))
    if for_now["entry"]:
        allowed.append(f"{for_now['entry']} loads by {APPS_ENTRY} of files that are not an app.ts")
    edges = sum(len(v) for v in folder_graph.values())
    return faults, (files, len(folders), edges, app_edges, allowed)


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
        page_faults, (page_files, folders, page_edges, app_edges, for_now) = check_page(page, os.path.dirname(src))
        faults += page_faults
        line = (f"layers: page: {page_files} files, {folders} folders, {page_edges} folder edges, "
                f"{app_edges} imports of apps/ allowed, no app imports another, no cycle, no file circle")
        if for_now:
            line += " (allowed for now: " + "; ".join(for_now) + ")"
        summary.append(line)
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
