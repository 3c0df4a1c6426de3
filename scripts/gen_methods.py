#!/usr/bin/env python3
"""Writes the registered commands' names into the page's method table (frontend/src/api/methods.ts) and
checks that table against them both ways.

The names come from the program itself: kelvra-commands (built with the tests) prints the registered
command table. Everything after the marker line in methods.ts is this script's; the rest is written by
hand. The script exits 1, naming each fault, when
- a method calls a command that isn't registered, or gives argument keys other than the command's;
- a registered command is neither a method nor in DIRECT (the commands the page invokes itself);
- with --check, the written part differs from what the script would write (it then changes nothing).

Usage: gen_methods.py [--check] [--commands BIN | --commands-list FILE] [--methods FILE]
  BIN defaults to build/kelvra-commands; FILE holds what BIN prints (NAME TAB KEYS a line).
"""
import argparse
import os
import re
import subprocess
import sys

MARKER = "// ---- Written by scripts/gen_methods.py from the registered commands: rerun it, don't edit below. ----"
ENTRY = re.compile(r'^\s*\[\s*"(\w+)"\s*,\s*"(\w+)"\s*,\s*\[(.*)\]\s*\]\s*,?\s*(?://.*)?$')
QUOTED = re.compile(r'"((?:\\.|[^"\\])*)"|\'((?:\\.|[^\'\\])*)\'')


def registered(lines):
    """{command: [argument key, …]} from kelvra-commands' output."""
    out = {}
    for line in lines:
        line = line.rstrip("\n")
        if not line:
            continue
        name, _, keys = line.partition("\t")
        if name.startswith("test_"):
            continue  # commands a test program declares for itself
        out[name] = [] if keys in ("", "-") else [k.strip("[]") for k in keys.split(",")]
    return out


def top_key(spec):
    """The argument key of one notation string: "a?" "a=1" "a:=1" "a@today" "a{…}" "a[]{…}" → "a"."""
    return re.split(r"[?=:@{\[]", spec, maxsplit=1)[0]


def hand_part(text):
    """methods.ts up to the marker (the whole text when it has none)."""
    i = text.find(MARKER)
    return text if i < 0 else text[:i].rstrip("\n") + "\n"


def parse_methods(text):
    """[(line, method, command, [key, …])] of METHODS, and the names in DIRECT."""
    hand = hand_part(text)
    methods = []
    inside = False
    for no, line in enumerate(hand.splitlines(), 1):
        if line.startswith("export const METHODS"):
            inside = True
            continue
        if inside and line.startswith("]"):
            inside = False
            continue
        if not inside:
            continue
        m = ENTRY.match(line)
        if m:
            specs = [a or b for a, b in QUOTED.findall(m.group(3))]
            methods.append((no, m.group(1), m.group(2), [top_key(s) for s in specs]))
        elif line.strip() and not line.strip().startswith("//"):
            methods.append((no, None, None, line.strip()))
    direct = []
    m = re.search(r"export const DIRECT = \[([^\]]*)\]", hand)
    if m:
        direct = [a or b for a, b in QUOTED.findall(m.group(1))]
    return methods, direct


def written_part(commands):
    lines = [MARKER, "// Every registered command, so a method naming another one fails the type check.",
             "export const COMMANDS = ["]
    lines += [f'  "{name}",' for name in sorted(commands)]
    lines += ["] as const;", "export type CommandName = (typeof COMMANDS)[number];"]
    return "\n".join(lines) + "\n"


def faults_of(text, commands, path):
    methods, direct = parse_methods(text)
    faults = []
    called = set()
    for no, method, command, keys in methods:
        where = f"{path}:{no}"
        if method is None:
            faults.append(f"{where}: not read as a method entry: {keys}")
            continue
        called.add(command)
        if command not in commands:
            faults.append(f"{where}: {method} calls {command}, which is not a registered command")
        elif set(keys) != set(commands[command]):
            faults.append(f"{where}: {method} gives {','.join(keys) or 'no keys'}; {command} takes "
                          f"{','.join(commands[command]) or 'none'}")
    for name in direct:
        if name not in commands:
            faults.append(f"{path}: DIRECT names {name}, which is not a registered command")
        if name in called:
            faults.append(f"{path}: {name} is both a method and in DIRECT")
    for name in sorted(set(commands) - called - set(direct)):
        faults.append(f"{path}: the registered command {name} is neither a method nor in DIRECT")
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    ap = argparse.ArgumentParser(description="Writes and checks the page's list of registered commands.")
    ap.add_argument("--check", action="store_true", help="change nothing; fail when the written part is stale")
    ap.add_argument("--commands", default=os.path.join(root, "build", "kelvra-commands"))
    ap.add_argument("--commands-list", help="a file holding what kelvra-commands prints")
    ap.add_argument("--methods", default=os.path.join(root, "frontend", "src", "api", "methods.ts"))
    args = ap.parse_args()
    if args.commands_list:
        with open(args.commands_list, encoding="utf-8") as f:
            commands = registered(f)
    else:
        if not os.path.exists(args.commands):
            print(f"gen_methods: no {args.commands}: build it first (ninja -C build kelvra-commands)")
            return 2
        out = subprocess.run([args.commands], check=True, capture_output=True, text=True).stdout
        commands = registered(out.splitlines())
    with open(args.methods, encoding="utf-8") as f:
        text = f.read()
    want = hand_part(text) + "\n" + written_part(commands)
    shown = os.path.relpath(args.methods, root) if args.methods.startswith(root) else args.methods
    faults = faults_of(text, commands, shown)
    if want != text:
        if args.check:
            faults.append(f"{shown}: its list of registered commands is not what scripts/gen_methods.py writes; rerun it")
        else:
            with open(args.methods, "w", encoding="utf-8") as f:
                f.write(want)
    for f in faults:
        print(f)
    if faults:
        print(f"gen_methods: {len(faults)} fault(s)")
        return 1
    print(f"gen_methods: {len(commands)} registered commands, every one a method or invoked directly")
    return 0


if __name__ == "__main__":
    sys.exit(main())
