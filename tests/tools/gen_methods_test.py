"""The page's command list check on small made-up method tables: each fault it must catch, and a table that holds."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "gen_methods.py")
COMMANDS = "a_get\t-\nb_set\tid,[note]\nwindow_open\tlabel\ntest_only\t-\n"
HEAD = "export const METHODS = [\n  // Things\n"
TAIL = "] as const;\nexport const DIRECT = [\"window_open\"] as const;\n"
GOOD = ('  ["aGet", "a_get", []],\n'
        '  ["bSet", "b_set", ["id", "note?"]],\n')

CASES = [  # (name, method rows, DIRECT line or None for the usual one, extra flags, exit, text the report must hold)
    ("holds", GOOD, None, [], 0, "3 registered commands"),
    ("written part stale", GOOD, None, ["--check", "--stale"], 1, "rerun it"),
    ("unregistered command", GOOD + '  ["cGo", "c_go", []],\n', None, [], 1,
     "cGo calls c_go, which is not a registered command"),
    ("keys differ", '  ["aGet", "a_get", []],\n  ["bSet", "b_set", ["id", "req{x}"]],\n', None, [], 1,
     "bSet gives id,req; b_set takes id,note"),
    ("command left out", '  ["aGet", "a_get", []],\n', None, [], 1,
     "the registered command b_set is neither a method nor in DIRECT"),
    ("direct unregistered", GOOD, 'export const DIRECT = ["window_open", "window_shut"] as const;\n', [], 1,
     "DIRECT names window_shut"),
    ("entry unreadable", GOOD + '  ["dGo", "d_go"\n', None, [], 1, "not read as a method entry"),
]


def main():
    bad = 0
    for name, rows, direct, flags, want, text in CASES:
        with tempfile.TemporaryDirectory() as root:
            cmds = os.path.join(root, "commands.tsv")
            with open(cmds, "w") as f:
                f.write(COMMANDS)
            methods = os.path.join(root, "methods.ts")
            tail = TAIL if direct is None else "] as const;\n" + direct
            with open(methods, "w") as f:
                f.write(HEAD + rows + tail)
            base = [sys.executable, SCRIPT, "--commands-list", cmds, "--methods", methods]
            stale = "--stale" in flags
            if not stale:
                subprocess.run(base, capture_output=True, text=True)  # writes the list
            run = subprocess.run(base + ["--check"], capture_output=True, text=True)
            out = run.stdout + run.stderr
            if run.returncode != want or text not in out:
                bad += 1
                print(f"FAIL {name}: exit {run.returncode} (wanted {want}), output:\n{out}")
            else:
                print(f"ok   {name}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
