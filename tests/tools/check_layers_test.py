"""The layer check on small made-up trees: each fault it must catch, and a tree that holds."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check_layers.py")

# The page half of a tree that holds: apps import the frame, their own folder and shared page
# folders; the entry point and its test import apps; imports named in comments and strings are none.
PAGE_HOLDS = {
    "frontend/src/apps/frame/records.ts": 'import { centsOf } from "../../money/cents";\n',
    "frontend/src/apps/crm/Contacts.tsx": (
        'import { useState } from "react";\n'
        'import {\n  recordOf, // one helper\n  type Shape,\n} from "../frame/records";\n'
        'import { centsOf } from "../../money/cents";\n'
        'import * as api from "../../api/bridge";\n'
        'export { rule } from "./rules";\n'
        '// import { s } from "../sales/app";\n'
        '/**\n * import { s } from "../sales/app";\n */\n'
        'const hint = \'see import("../sales/app")\'; // or import("../sales/app")\n'
        'const text = `import("../sales/app")`;\n'
        'const lazy = () => import("../frame/records");\n'),
    "frontend/src/apps/sales/app.ts": 'export const sales = 1;\n',
    "frontend/src/apps/crm/app.ts": 'export { crm } from "./Contacts";\n',
    "frontend/src/main/apps.ts": ('import { crm } from "../apps/crm/app";\nexport * from "../apps/sales/app";\n'
                                  'const load = () => import("../apps/frame/records");\n'),
    "frontend/src/main/MainScreen.tsx": 'import { Grid } from "../grid/Grid";\nimport { apps } from "./apps";\n',
    "frontend/src/App.tsx": 'import { MainScreen } from "./main/MainScreen";\nimport { Icon } from "./ui/icons";\n',
    "frontend/src/grid/Grid.tsx": ('import { centsOf } from "../money/cents";\nimport type { H } from "./types";\n'
                                   'import { Icon } from "../ui/icons";\n'),
    "frontend/src/grid/types.ts": 'import type { T } from "../base/table";\n',
    "frontend/src/ui/icons.tsx": 'import type { T } from "../base/table";\nimport { centsOf } from "../money/cents";\n',
    "frontend/src/money/cents.ts": 'import { UI_LOCALE } from "../base/locale";\n',
    "frontend/src/base/table.ts": 'import { UI_LOCALE } from "./locale";\n',
    "frontend/src/base/locale.ts": "",
    "frontend/tests/grid/grid.test.ts": 'import { MainScreen } from "../../src/main/MainScreen";\n',
    "frontend/tests/apps/crm/contacts.test.ts": (
        'import { recordOf } from "../../../src/apps/frame/records";\n'
        'import "../../../src/apps/crm/Contacts";\n'
        'vi.mock("../../../src/api/bridge");\n'),
    "frontend/tests/main/apps.test.ts": 'import { sales } from "../../src/apps/sales/app";\n',
}

CASES = [  # (name, {path: text}, expected exit, text the report must hold)
    ("holds", {"src/db/a.hpp": '#include "util/x.hpp"\n', "src/util/x.hpp": "",
               "src/editing/e.cpp": '#include "db/a.hpp"\n#include "fields/f.hpp"\n#include "team/hooks.hpp"\n',
               "src/fields/f.hpp": "", "src/team/hooks.hpp": "#include <string>\n"}, 0, "no cycle"),
    ("upward", {"src/db/a.cpp": '#include "store/s.hpp"\n', "src/store/s.hpp": ""}, 1, "db/ may not include store/"),
    ("sideways floor", {"src/duck/d.cpp": '#include "assets/a.hpp"\n', "src/assets/a.hpp": ""}, 1,
     "duck/ may not include assets/"),
    ("cycle", {"src/editing/e.cpp": '#include "fields/f.hpp"\n', "src/fields/f.hpp": '#include "editing/e.hpp"\n',
               "src/editing/e.hpp": ""}, 1, "cycle: editing → fields → editing"),
    ("below places", {"src/places/p.cpp": '#include "versions/v.hpp"\n', "src/versions/v.hpp": ""}, 1,
     "places/ may not include versions/"),
    ("backends apart", {"src/github/g.cpp": '#include "relay/hooks.hpp"\n', "src/relay/hooks.hpp": ""}, 1,
     "github/ and relay/ include nothing of each other"),
    ("hook includes project", {"src/team/hooks.hpp": '#include "db/a.hpp"\n', "src/db/a.hpp": ""}, 1,
     "only standard headers"),
    ("private", {"src/shell/shell_impl.hpp": "", "src/app/main.cpp": '#include "shell/shell_impl.hpp"\n'}, 1,
     "private to shell/"),
    ("db registers", {"src/db/c.cpp": "const dispatch::Register r{{}};\n"}, 1, "db/ registers no command"),
    ("page holds", PAGE_HOLDS, 0, "layers: page: 16 files, 9 folders, 15 folder edges, 10 imports of apps/ allowed, "
     "no app imports another, no cycle, no file circle"),
    ("app imports app", {"frontend/src/apps/crm/a.ts": 'import { s } from "../sales/s";\n'}, 1,
     'frontend/src/apps/crm/a.ts:1: import { s } from "../sales/s": apps/crm/ may not import apps/sales/'),
    ("app imports app, over lines", {"frontend/src/apps/crm/a.ts": '\nimport {\n  s,\n} from "../sales/s";\n'}, 1,
     'a.ts:2: import { s, } from "../sales/s": apps/crm/ may not import apps/sales/'),
    ("app re-exports app", {"frontend/src/apps/crm/a.ts": "export * from '../sales/s';\n"}, 1,
     "apps/crm/ may not import apps/sales/"),
    ("app imports app's folder", {"frontend/src/apps/crm/a.ts": 'import { s } from "../sales";\n',
                                   "frontend/src/apps/sales/index.ts": ""}, 1, "apps/crm/ may not import apps/sales/"),
    ("app loads app", {"frontend/src/apps/crm/a.ts": 'const m = await import("../../apps/sales/s");\n'}, 1,
     "apps/crm/ may not import apps/sales/"),
    ("app imports app from the root", {"frontend/src/apps/crm/a.ts": 'import "/src/apps/sales/s";\n'}, 1,
     "apps/crm/ may not import apps/sales/"),
    ("frame imports app", {"frontend/src/apps/frame/f.ts": 'import type { C } from "../crm/c";\n'}, 1,
     "apps/frame/ may not import apps/crm/"),
    ("screen imports app", {"frontend/src/grid/Grid.tsx": 'import { c } from "../apps/crm/c";\n'}, 1,
     "Grid.tsx:1: import { c } from \"../apps/crm/c\": only main/apps.ts"),
    ("loose file in apps/ imports app", {"frontend/src/apps/glue.ts": 'export { c } from "./crm/c";\n'}, 1,
     "only main/apps.ts"),
    ("app test imports app", {"frontend/tests/apps/crm/c.test.ts": 'import { s } from "../../../src/apps/sales/s";\n'},
     1, "apps/crm/ may not import apps/sales/"),
    ("screen test mocks app", {"frontend/tests/grid/g.test.ts": 'vi.mock("../../src/apps/crm/c", () => ({}));\n'}, 1,
     "only main/apps.ts"),
    ("entry loads an app's screen", {"frontend/src/main/apps.ts": 'const l = () => import("../apps/crm/Contacts");\n',
                                     "frontend/src/apps/crm/Contacts.tsx": ""}, 1,
     "main/apps.ts:1: import(\"../apps/crm/Contacts\": main/apps.ts imports from apps/ only apps/frame/ and an app's app.ts"),
    ("entry loads a shared feature", {"frontend/src/main/apps.ts": 'export * from "../apps/shared/papers";\n',
                                      "frontend/src/apps/shared/papers/index.ts": ""}, 1, "only apps/frame/ and an app's app.ts"),
    ("floor imports up", {"frontend/src/base/table.ts": 'import { Icon } from "../ui/icons";\n',
                          "frontend/src/ui/icons.tsx": ""}, 1, "base/table.ts:1: import { Icon } from \"../ui/icons\": "
     "base/ may not import ui/ (a higher layer)"),
    ("beside the floor imports a tool", {"frontend/src/ui/modalKeys.ts": 'import { isTab } from "../grid/shortcuts";\n',
                                         "frontend/src/grid/shortcuts.ts": ""}, 1, "ui/ may not import grid/"),
    ("tool imports main", {"frontend/src/tabs/copies.ts": 'import type { O } from "../main/useOverlays";\n',
                           "frontend/src/main/useOverlays.ts": ""}, 1, "tabs/ may not import main/"),
    ("app imports main", {"frontend/src/apps/crm/a.ts": 'import { fmt } from "../../main/search";\n',
                          "frontend/src/main/search.ts": ""}, 1, "apps/crm/ may not import main/"),
    ("main imports the top files", {"frontend/src/main/Feedback.tsx": 'import { BUILD } from "../settings";\n',
                                    "frontend/src/settings.ts": ""}, 1, "main/ may not import the page's top files"),
    ("folder cycle", {"frontend/src/grid/Grid.tsx": 'import { prefs } from "../views/prefs";\n',
                      "frontend/src/views/prefs.ts": 'import type { GridLink } from "../grid/types";\n',
                      "frontend/src/grid/types.ts": ""}, 1,
     "page folders import each other in a cycle: grid/ → views/ → grid/"),
    ("shared features in a cycle", {"frontend/src/apps/shared/papers/p.ts": 'import { r } from "../render";\n',
                                    "frontend/src/apps/shared/render/index.ts": 'export * from "../papers/q";\n',
                                    "frontend/src/apps/shared/papers/q.ts": ""}, 1,
     "cycle: apps/shared/papers/ → apps/shared/render/ → apps/shared/papers/"),
    ("app imports a shared feature's file", {"frontend/src/apps/crm/a.ts": 'import { q } from "../shared/papers/q";\n',
                                             "frontend/src/apps/shared/papers/q.ts": ""}, 1,
     "apps/shared/papers/ is used through its index.ts"),
    ("a shared feature's face, its own files and tests, a lazy load", {
        "frontend/src/apps/shared/papers/index.ts": 'export * from "./q";\n',
        "frontend/src/apps/shared/papers/q.ts": 'import { r } from "./r";\n',
        "frontend/src/apps/shared/papers/r.ts": "",
        "frontend/src/apps/crm/a.ts": 'import { q } from "../shared/papers";\nconst r = () => import("../shared/papers/r");\n',
        "frontend/tests/apps/shared/papers/r.test.ts": 'import { r } from "../../../../src/apps/shared/papers/r";\n',
        "frontend/tests/apps/crm/a.test.ts": 'vi.mock("../../../src/apps/shared/papers/r", () => ({}));\n'}, 0,
     "no file circle"),
    ("file circle", {"frontend/src/grid/Grid.tsx": 'import { run } from "./actions";\nimport { t } from "./text";\n',
                     "frontend/src/grid/actions.ts": 'import type { GridHandle } from "./Grid";\n',
                     "frontend/src/grid/text.ts": ""}, 1, "file circle in grid/: Grid.tsx → actions.ts → Grid.tsx"),
    ("file circle, lazily and in a subfolder", {
        "frontend/src/workbench/tidy/a.ts": 'const b = () => import("./b");\n',
        "frontend/src/workbench/tidy/b.ts": 'export { c } from "../c";\n',
        "frontend/src/workbench/c.ts": 'import "./tidy/a";\n'}, 1,
     "file circle in workbench/: c.ts → tidy/a.ts → tidy/b.ts → c.ts"),
    ("file circle across folders", {"frontend/src/team/a.ts": 'import { b } from "../tabs/b";\n',
                                    "frontend/src/tabs/b.ts": 'import { a } from "../team/a";\n'}, 1,
     "file circle: tabs/b.ts → team/a.ts → tabs/b.ts"),
]


def main():
    bad = 0
    for name, files, want, text in CASES:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src"))
            if any(p.startswith("frontend/") for p in files):
                os.makedirs(os.path.join(root, "frontend", "src"), exist_ok=True)
            for path, body in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(body)
            r = subprocess.run([sys.executable, SCRIPT, os.path.join(root, "src")], capture_output=True, text=True)
            if r.returncode != want or text not in r.stdout:
                bad += 1
                print(f"FAIL {name}: exit {r.returncode} (want {want}), output:\n{r.stdout}{r.stderr}")
            else:
                print(f"ok   {name}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
