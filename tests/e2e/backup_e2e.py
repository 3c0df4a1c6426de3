#!/usr/bin/env python3
"""The Save menu's "Back up everything" and "Restore from a backup…" in the real kelvra
under Xvfb, through the real GTK file dialogs typed into with X keys: the desk ZIP is
written, the restore brings the workspace back as "… (restored)", the toast and the
workspace button say so, and a picture of the screen is kept.

    backup_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite import account_env, check, fill_sign_in, run_suite, shot  # noqa: E402
from display import PATIENCE, Desktop, WebDriver, XKeys  # noqa: E402

SAVE = "button[title='Export, back up, and restore your data']"
WS_NAME = "const n = document.querySelector('.ws-name'); return n && n.innerText"

def make_table(call, data):
    env = dict(os.environ, XDG_DATA_HOME=data)
    spec = {"name": "Orders", "columns": ["id", "city"], "rows": [["1", "Oslo"], ["2", "Lima"]]}
    out = subprocess.run([call, "create_table", json.dumps(spec)], env=env, capture_output=True, text=True, timeout=120)
    if '"rows":2' not in out.stdout.replace(" ", ""):
        raise RuntimeError("create_table did not make the table: %r %r" % (out.stdout, out.stderr))


class Run:
    def __init__(self, kelvra, call, fake, artifacts):
        self.kelvra, self.call, self.fake, self.artifacts = kelvra, call, fake, artifacts
        self.desk = Desktop()
        self.wd = None

    def open(self):
        make_table(self.call, self.desk.data)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        fill_sign_in(self.wd)
        self.wd.find_ready(SAVE)
        self.wd.watch_toasts()
        self.keys = XKeys(self.desk)

    def menu(self, label):
        self.wd.click_on(SAVE)
        self.wd.click_on("//button[@role='menuitem'][contains(normalize-space(.), %s)]" % json.dumps(label), using="xpath")

    def shot(self, name):
        return shot(self.desk, self.artifacts, name)

    def close(self):
        self.desk.close()


def back_up_and_restore(run):
    wd, keys = run.wd, run.keys
    before = wd.wait_for(WS_NAME)
    out = os.path.join(run.desk.tmp, "saved", "my_desk.zip")
    os.makedirs(os.path.dirname(out))

    run.menu("Back up everything")
    keys.enter_path("Back up everything", out)  # over the suggested name
    toast = wd.wait_toast(lambda t: "back" in t.lower(), timeout=2 * PATIENCE)
    check(toast == "Desk backed up \u2713", "the toast says the desk is backed up (%r)" % toast)
    check(os.path.exists(out), "the ZIP is where the dialog said")
    if os.path.exists(out):
        with zipfile.ZipFile(out) as z:
            names = z.namelist()
            check(names == [before + ".xlsx", "desk.json"], "it holds the workspace and desk.json (%r)" % names)
            check(json.loads(z.read("desk.json"))["workspaces"] == [{"name": before, "file": before + ".xlsx"}],
                  "desk.json names the workspace")

    seen = len(wd.toasts())
    run.menu("Restore from a backup")
    keys.enter_path("Restore from a backup", out, location=True)
    toast = wd.wait_toast(lambda t: "restore" in t.lower(), after=seen, timeout=2 * PATIENCE)
    check(toast == "Restored 1 workspace from the Desk backup.", "the toast says what came back (%r)" % toast)
    name = wd.until(lambda: (lambda n: n if n and n != before else None)(wd.run(WS_NAME)), "the workspace button")
    check(name == before + " (restored)", "the workspace button shows the restored workspace (%r)" % name)
    tabs = wd.run("return [...document.querySelectorAll('.tab .name, .tab')].map(e => e.innerText).join(' | ')")
    check("Orders" in (tabs or ""), "its table is shown (%r)" % tabs)
    path = shot(run.desk, run.artifacts, "backup-e2e-restored.png")
    check(os.path.getsize(path) > 0, "a picture of the restored screen: %s" % path)


TESTS = [(back_up_and_restore, 360)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "backup-e2e", start_limit=240, total=420)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
