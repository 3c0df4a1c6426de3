"""The layer check on small made-up trees: each fault it must catch, and a tree that holds."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check_layers.py")

CASES = [  # (name, {path: text}, expected exit, text the report must hold)
    ("holds", {"db/a.hpp": '#include "util/x.hpp"\n', "util/x.hpp": "",
               "editing/e.cpp": '#include "db/a.hpp"\n#include "fields/f.hpp"\n#include "team/hooks.hpp"\n',
               "fields/f.hpp": "", "team/hooks.hpp": "#include <string>\n"}, 0, "no cycle"),
    ("upward", {"db/a.cpp": '#include "store/s.hpp"\n', "store/s.hpp": ""}, 1, "db/ may not include store/"),
    ("sideways floor", {"duck/d.cpp": '#include "assets/a.hpp"\n', "assets/a.hpp": ""}, 1, "duck/ may not include assets/"),
    ("cycle", {"editing/e.cpp": '#include "fields/f.hpp"\n', "fields/f.hpp": '#include "editing/e.hpp"\n',
               "editing/e.hpp": ""}, 1, "cycle: editing → fields → editing"),
    ("hook includes project", {"team/hooks.hpp": '#include "db/a.hpp"\n', "db/a.hpp": ""}, 1, "only standard headers"),
    ("private", {"shell/shell_impl.hpp": "", "app/main.cpp": '#include "shell/shell_impl.hpp"\n'}, 1, "private to shell/"),
    ("db registers", {"db/c.cpp": "const dispatch::Register r{{}};\n"}, 1, "db/ registers no command"),
]


def main():
    bad = 0
    for name, files, want, text in CASES:
        with tempfile.TemporaryDirectory() as root:
            for path, body in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(body)
            r = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
            if r.returncode != want or text not in r.stdout:
                bad += 1
                print(f"FAIL {name}: exit {r.returncode} (want {want}), output:\n{r.stdout}")
            else:
                print(f"ok   {name}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
