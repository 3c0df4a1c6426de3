#!/usr/bin/env python3
"""The real kelvra with its real page, end to end, under Xvfb through WebKitWebDriver:
the sign-in gate against the account-service stand-in, the main screen of an empty
workspace, workspaces through the top bar's menu, and change events between two
windows. One run: one desktop, one data directory, one stand-in, one app.

    app_e2e.py KELVRA FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite import EMAIL, PASSWORD, account_env, check, run_suite, shot  # noqa: E402
from display import Desktop, WebDriver  # noqa: E402


INVOKE = """const [cmd, args, done] = arguments;
window.__KELVRA__.invoke(cmd, args).then(v => done({ok: true, v}), e => done({ok: false, e: String(e)}));"""

# Boots the page's bundle a second time in this window, into a fresh #root, with an
# observer attached first: the gate's first screen lasts only as long as auth_status,
# far too short to catch by polling. The bundle's URL gets a query so the module runs
# again; everything else (bridge, scheme, CSP) is the window's own.
REBOOT_OBSERVED = """const done = arguments[0];
const seen = [];
const note = () => { const t = document.getElementById('root').innerText; if (seen[seen.length - 1] !== t) seen.push(t); };
const old = document.getElementById('root');
const fresh = document.createElement('div');
old.id = 'old-root'; old.style.display = 'none';
old.parentNode.insertBefore(fresh, old); fresh.id = 'root';
new MutationObserver(note).observe(fresh, {subtree: true, childList: true, characterData: true});
const src = document.querySelector('script[type=module]').getAttribute('src');
const t0 = Date.now();
// A cold start on a busy machine can take seconds to parse the bundle and answer
// auth_status: wait for the sign-in screen itself, within WebDriver's 30 s for a script.
const wait = () => (seen.some(s => s.includes('Welcome back')) || Date.now() - t0 > 25000) ? done(seen) : setTimeout(wait, 50);
import(src + '?observed=1').then(wait, e => done('import failed: ' + e));"""



def colours(png):
    out = subprocess.run(["identify", "-format", "%k", png], capture_output=True, text=True, timeout=30)
    return int(out.stdout.strip() or 0)


class Run:
    def __init__(self, kelvra, fake, artifacts):
        self.kelvra, self.artifacts = kelvra, artifacts
        self.desk = Desktop()
        self.env = account_env(self.desk, fake)
        self.wd = WebDriver(self.desk, self.env)
        self.wd.start(kelvra, ["--automation"])
        self.main = self.wd.handles()[0]

    def invoke(self, cmd, args=None):
        return self.wd.run_async(INVOKE, cmd, args or {})

    def text(self, css):
        return (self.wd.text(self.wd.find(css)) or "").strip()

    def wait_text(self, css, want, timeout=10):
        deadline = time.time() + timeout
        got = None
        while time.time() < deadline:
            found = self.wd.request("POST", self.wd.s("/elements"), {"using": "css selector", "value": css})
            got = (self.wd.text(found[0][WebDriver.ELEMENT]) or "").strip() if found else None
            if got == want:
                return got
            time.sleep(0.1)
        return got

    def menu_item(self, label):
        xp = "//div[@role='menu']//button[contains(normalize-space(.), %s)]" % xpath_text(label)
        return self.wd.find(xp, using="xpath")

    def prompt(self, text, ok):
        box = self.wd.find(".dialog input")
        self.wd.clear(box)
        self.wd.type(box, text)
        self.wd.click(self.wd.find("//div[@role='dialog']//button[normalize-space(.)=%s]" % xpath_text(ok),
                                   using="xpath"))

    def workspaces(self):
        r = self.invoke("workspace_list")
        return r["v"] if r and r.get("ok") else []

    def shot(self, name):
        return shot(self.desk, self.artifacts, name)

    def close(self):
        self.desk.close()


def xpath_text(s):
    return "'%s'" % s if "'" not in s else 'concat("%s")' % s


# ---- the tests, in order; each builds on the state the one before left ----

def gate_and_sign_in_screen(run):
    wd = run.wd
    check(bool(wd.wait_for("return document.body.innerText.includes('Welcome back — sign in to keep working.')",
                           30)), "a fresh start shows the sign-in screen")
    check(wd.run("return !document.querySelector('.guard')"), "no error card")
    seen = wd.run_async(REBOOT_OBSERVED)
    check(isinstance(seen, list) and len(seen) >= 2 and "Checking your account…" in seen[0]
          and any("Welcome back — sign in to keep working." in s for s in seen[1:]),
          "the gate shows “Checking your account…”, then the sign-in screen (%r)" % (seen,))

    # A wrong password keeps the screen and says why.
    wd.type(wd.find("input[type=email]"), EMAIL)
    wd.type(wd.find("input[type=password]"), "wrong")
    wd.click(wd.find("button.primary.wide"))
    err = run.text(".signin .err")
    check(err != "" and "Welcome back" in wd.page_text() and not wd.run("return !!document.querySelector('.statusbar')"),
          "a wrong password shows an error sentence on the sign-in screen (%r)" % err)


def sign_in_reaches_main_screen(run):
    wd = run.wd
    pw = wd.find("input[type=password]")
    wd.clear(pw)
    wd.type(pw, PASSWORD)
    wd.click(wd.find("button.primary.wide"))
    wd.find(".statusbar", 20)
    check(True, "signing in against the stand-in reaches the main screen")
    check(run.text(".start-card h2") == "Drop a data file to begin", "an empty workspace shows the start card")
    check(wd.run("return !document.querySelector('.tabs')"), "no tab bar on an empty workspace")
    check(wd.run("const i = document.querySelector('.topbar input'); return !!i && i.disabled"),
          "the search field is disabled on an empty workspace")
    status = wd.run("return [...document.querySelectorAll('.statusbar > span')]"
                    ".map(s => s.innerText.trim()).filter(t => t !== '')")
    check(status == ["Ready", "Saved", "· Powered by DuckDB · v1.12.0 · build unversioned"],
          "the status bar text (%r)" % status)
    check(wd.run("return document.querySelector('.statusbar .saved').title") ==
          "Your work is written to this workspace as you make it. There is nothing to save, "
          "and nothing to lose if the app closes.", "the Saved mark explains itself")
    check(run.text(".ws-btn") == "Default", "the workspace button names the workspace")
    check(wd.run("return !document.querySelector('.guard')"), "no error card")
    path = run.shot("app-e2e-main-screen.png")
    check(colours(path) > 8, "main screen screenshot saved (%s)" % path)


def workspaces_through_the_menu(run):
    wd = run.wd
    # Create: the new workspace becomes this window's.
    wd.click(wd.find(".ws-btn"))
    wd.click(run.menu_item("New workspace…"))
    run.prompt("  Beta  ", "Create")
    check(run.wait_text(".ws-btn", "Beta") == "Beta", "New workspace… creates and shows “Beta”")
    check(run.wait_text(".toast", "Created workspace “Beta”") == "Created workspace “Beta”", "and says so")
    ws = run.workspaces()
    check([(w["name"], w["current"]) for w in ws] == [("Default", False), ("Beta", True)],
          "workspace_list has both, Beta current (%r)" % ws)

    # Switch back through the menu's list.
    wd.click(wd.find(".ws-btn"))
    wd.click(run.menu_item("○ Default"))
    check(run.wait_text(".ws-btn", "Default") == "Default", "choosing ○ Default switches back")
    check(run.text(".start-card h2") == "Drop a data file to begin", "and shows its (empty) tables")

    # Rename the current one.
    wd.click(wd.find(".ws-btn"))
    wd.click(run.menu_item("Rename current…"))
    check(wd.run("return document.querySelector('.dialog input').value") == "Default", "the prompt holds the name")
    run.prompt("Books", "Rename")
    check(run.wait_text(".ws-btn", "Books") == "Books", "Rename current… renames the shown workspace")
    ws = run.workspaces()
    check([(w["name"], w["current"]) for w in ws] == [("Books", True), ("Beta", False)],
          "the native list agrees (%r)" % ws)
    wd.click(wd.find(".ws-btn"))
    items = wd.run("return [...document.querySelectorAll('.menu .item')].map(b => b.innerText.trim())")
    check(items[:2] == ["● Books", "○ Beta"] and "Delete current…" in items, "the menu lists both (%r)" % items)
    wd.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));"
           "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return true")


def second_window_gets_changes(run):
    wd = run.wd
    beta = next(w["id"] for w in run.workspaces() if w["name"] == "Beta")
    r = run.invoke("window_open", {"label": "w-e2eside", "title": "Beta — Kelvra", "workspace": beta})
    check(r == {"ok": True, "v": None}, "window_open opens a window on Beta (%r)" % (r,))
    deadline = time.time() + 15
    while len(wd.handles()) < 2 and time.time() < deadline:
        time.sleep(0.1)
    side = next((h for h in wd.handles() if h != run.main), None)
    if not check(side is not None, "the side window is reachable"):
        return
    wd.switch_to(side)
    check(wd.wait_for("return window.__KELVRA__ && window.__KELVRA__.label") == "w-e2eside", "it knows its label")
    wd.find(".statusbar", 20)  # signed in already: the gate lets it through
    check(run.wait_text(".ws-btn", "Beta") == "Beta", "the side window shows Beta")
    wd.run("window.__got = []; window.__KELVRA__.listen('qy:changed', e => window.__got.push(e.payload)); return 1")

    # The first window moves to Beta, then renames it: the side window hears it and reloads.
    wd.switch_to(run.main)
    wd.click(wd.find(".ws-btn"))
    wd.click(run.menu_item("○ Beta"))
    check(run.wait_text(".ws-btn", "Beta") == "Beta", "the main window switches to Beta")
    time.sleep(0.5)  # the switch's own announcement goes out 150 ms later
    wd.switch_to(side)
    wd.run("window.__got = []; return 1")
    wd.switch_to(run.main)
    wd.click(wd.find(".ws-btn"))
    wd.click(run.menu_item("Rename current…"))
    run.prompt("Beta 2025", "Rename")
    check(run.wait_text(".ws-btn", "Beta 2025") == "Beta 2025", "the main window renames Beta")
    wd.switch_to(side)
    got = wd.wait_for("return window.__got.length && window.__got", 10)
    check(got == [{"from": "main", "ids": [beta], "ws": beta}],
          "the side window receives qy:changed from main (%r)" % (got,))
    check(run.wait_text(".ws-btn", "Beta 2025") == "Beta 2025", "and reloads: its workspace button follows")
    check(wd.run("return !document.querySelector('.guard')"), "no error card in the side window")
    wd.switch_to(run.main)


TESTS = [
    (gate_and_sign_in_screen, 70),
    (sign_in_reaches_main_screen, 40),
    (workspaces_through_the_menu, 40),
    (second_window_gets_changes, 50),
]


def main(kelvra, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, fake, artifacts), artifacts, "app-e2e", start_limit=60)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])))
