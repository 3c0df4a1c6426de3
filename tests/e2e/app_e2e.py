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
import suite  # noqa: E402
from suite import EMAIL, PASSWORD, account_env, check, run_suite  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402


INVOKE = """const [cmd, args, done] = arguments;
window.__KELVRA__.invoke(cmd, args).then(v => done({ok: true, v}), e => done({ok: false, e: String(e)}));"""

# Boots the page's bundle a second time in this window, into a fresh #root, with an
# observer attached first: the gate's first screen lasts only as long as auth_status,
# far too short to catch by polling. The bundle's URL gets a query so the module runs
# again; everything else (bridge, scheme, CSP) is the window's own.
REBOOT_OBSERVED = """const [ms, done] = arguments;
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
// auth_status: wait for the sign-in screen itself, within WebDriver's limit for a script.
const wait = () => (seen.some(s => s.includes('Welcome back')) || Date.now() - t0 > ms) ? done(seen) : setTimeout(wait, 50);
import(src + '?observed=1').then(wait, e => done('import failed: ' + e));"""



def colours(png):
    out = subprocess.run(["identify", "-format", "%k", png], capture_output=True, text=True, timeout=30)
    return int(out.stdout.strip() or 0)


class Run(suite.Run):
    def __init__(self, kelvra, fake, artifacts):
        super().__init__(kelvra, None, fake, artifacts)

    def open(self):
        self.env = account_env(self.desk, self.fake)
        self.wd = WebDriver(self.desk, self.env)
        self.wd.start(self.kelvra, ["--automation"])
        self.main = self.wd.handles()[0]

    def invoke(self, cmd, args=None):
        return self.wd.run_async(INVOKE, cmd, args or {})

    def read_text(self, css):
        """The shown text of the first element matching css, or None while there is none."""
        found = self.wd.request("POST", self.wd.s("/elements"), {"using": "css selector", "value": css})
        try:
            return (self.wd.text(found[0][WebDriver.ELEMENT]) or "").strip() if found else None
        except RuntimeError:  # redrawn between finding and reading
            return None

    def text(self, css):
        """The element's text once it has some."""
        return self.wd.until(lambda: self.read_text(css), "text in " + css, show=css)

    def wait_text(self, css, want, timeout=PATIENCE):
        return self.wd.poll(lambda: self.read_text(css), want, timeout, every=0.1)

    def menu_item(self, label):
        """Clicks the open menu's item whose text holds label."""
        xp = "//div[@role='menu']//button[contains(normalize-space(.), %s)]" % xpath_text(label)
        self.wd.click_on(xp, using="xpath")

    def open_menu(self):
        """Clicks the workspace button and waits for its menu."""
        self.wd.click_on(".ws-btn")
        self.wd.find("div[role=menu]")

    def prompt(self, text, ok):
        box = self.wd.find_ready(".dialog input")
        # Typing replaces the selected text: a cleared box of a controlled input can get its
        # old text back from a render that comes between the clearing and the keys.
        self.wd.until(lambda: self.wd.run("const b = arguments[0]; b.focus(); b.select();"
                                          "return document.activeElement === b && b.selectionEnd - b.selectionStart === b.value.length",
                                          {WebDriver.ELEMENT: box}), "the prompt's text selected")
        self.wd.type(box, text)
        self.wd.click_on("//div[@role='dialog']//button[normalize-space(.)=%s]" % xpath_text(ok), using="xpath")

    def workspaces(self):
        r = self.invoke("workspace_list")
        return r["v"] if r and r.get("ok") else []

    def wait_workspaces(self, want):
        """The native workspace list as (name, current) pairs, once it is want or at the deadline."""
        return self.wd.poll(lambda: [(w["name"], w["current"]) for w in self.workspaces()], want, every=0.2)


def xpath_text(s):
    return "'%s'" % s if "'" not in s else 'concat("%s")' % s


# ---- the tests, in order; each builds on the state the one before left ----

def gate_and_sign_in_screen(run):
    wd = run.wd
    check(bool(wd.wait_for("return document.body.innerText.includes('Welcome back — sign in to keep working.')",
                           2 * PATIENCE)), "a fresh start shows the sign-in screen")
    check(wd.run("return !document.querySelector('.guard')"), "no error card")
    seen = wd.run_async(REBOOT_OBSERVED, WebDriver.SCRIPT_MS - 30_000)
    check(isinstance(seen, list) and len(seen) >= 2 and "Checking your account…" in seen[0]
          and any("Welcome back — sign in to keep working." in s for s in seen[1:]),
          "the gate shows “Checking your account…”, then the sign-in screen (%r)" % (seen,))

    # A wrong password keeps the screen and says why.
    wd.type_on("input[type=email]", EMAIL)
    wd.type_on("input[type=password]", "wrong")
    wd.click_on("button.primary.wide")
    err = run.text(".signin .err")
    check(err != "" and "Welcome back" in wd.page_text() and not wd.run("return !!document.querySelector('.statusbar')"),
          "a wrong password shows an error sentence on the sign-in screen (%r)" % err)


def sign_in_reaches_main_screen(run):
    wd = run.wd
    pw = wd.find_ready("input[type=password]")
    wd.clear(pw)
    wd.type(pw, PASSWORD)
    wd.click_on("button.primary.wide")  # waits out the busy button of the wrong password's answer
    wd.find(".statusbar", 2 * PATIENCE)
    check(True, "signing in against the stand-in reaches the main screen")
    card = run.wait_text(".start-card h2", "Drop a data file to begin")
    check(card == "Drop a data file to begin", "an empty workspace shows the start card (%r)" % card)
    check(wd.run("return !document.querySelector('.tabs')"), "no tab bar on an empty workspace")
    check(wd.poll(lambda: wd.run("const i = document.querySelector('.topbar input'); return !!i && i.disabled"), True),
          "the search field is disabled on an empty workspace")
    want = ["Ready", "Saved", "· Powered by DuckDB · v1.12.0 · build unversioned"]
    status = wd.poll(lambda: wd.run("return [...document.querySelectorAll('.statusbar > span')]"
                                    ".map(s => s.innerText.trim()).filter(t => t !== '')"), want)
    check(status == want, "the status bar text (%r)" % status)
    check(wd.run("return document.querySelector('.statusbar .saved').title") ==
          "Your work is written to this workspace as you make it. There is nothing to save, "
          "and nothing to lose if the app closes.", "the Saved mark explains itself")
    check(run.wait_text(".ws-btn", "Default") == "Default", "the workspace button names the workspace")
    check(wd.run("return !document.querySelector('.guard')"), "no error card")
    # The screen is drawn a moment after the page has it: look again until it shows.
    path = run.shot("app-e2e-main-screen.png")
    deadline = time.time() + PATIENCE
    while colours(path) <= 8 and time.time() < deadline:
        time.sleep(0.5)
        path = run.shot("app-e2e-main-screen.png")
    check(colours(path) > 8, "main screen screenshot saved (%s)" % path)


def workspaces_through_the_menu(run):
    wd = run.wd
    wd.watch_toasts()
    # Create: the new workspace becomes this window's.
    run.open_menu()
    run.menu_item("New workspace…")
    run.prompt("  Beta  ", "Create")
    check(run.wait_text(".ws-btn", "Beta") == "Beta", "New workspace… creates and shows “Beta”")
    check(wd.wait_toast("Created workspace “Beta”") == "Created workspace “Beta”", "and says so")
    ws = run.wait_workspaces([("Default", False), ("Beta", True)])
    check(ws == [("Default", False), ("Beta", True)], "workspace_list has both, Beta current (%r)" % ws)

    # Switch back through the menu's list.
    run.open_menu()
    run.menu_item("○ Default")
    check(run.wait_text(".ws-btn", "Default") == "Default", "choosing ○ Default switches back")
    card = run.wait_text(".start-card h2", "Drop a data file to begin")
    check(card == "Drop a data file to begin", "and shows its (empty) tables (%r)" % card)

    # Rename the current one.
    run.open_menu()
    run.menu_item("Rename current…")
    wd.find_ready(".dialog input")
    name = wd.poll(lambda: wd.run("const i = document.querySelector('.dialog input'); return i && i.value"), "Default")
    check(name == "Default", "the prompt holds the name (%r)" % name)
    run.prompt("Books", "Rename")
    check(run.wait_text(".ws-btn", "Books") == "Books", "Rename current… renames the shown workspace")
    ws = run.wait_workspaces([("Books", True), ("Beta", False)])
    check(ws == [("Books", True), ("Beta", False)], "the native list agrees (%r)" % ws)
    run.open_menu()
    items = []
    deadline = time.time() + PATIENCE
    while time.time() < deadline:
        items = wd.run("return [...document.querySelectorAll('.menu .item')].map(b => b.innerText.trim())")
        if items[:2] == ["● Books", "○ Beta"] and "Delete current…" in items:
            break
        time.sleep(0.1)
    check(items[:2] == ["● Books", "○ Beta"] and "Delete current…" in items, "the menu lists both (%r)" % items)
    wd.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'}));"
           "window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return true")
    wd.poll(lambda: wd.run("return !document.querySelector('.menu')"), True)  # closed before the next test clicks


def second_window_gets_changes(run):
    wd = run.wd
    beta = next(w["id"] for w in run.workspaces() if w["name"] == "Beta")
    r = run.invoke("window_open", {"label": "w-e2eside", "title": "Beta — Kelvra", "workspace": beta})
    check(r == {"ok": True, "v": None}, "window_open opens a window on Beta (%r)" % (r,))
    handles = wd.poll(lambda: len(wd.handles()), 2, 2 * PATIENCE, every=0.1)
    side = next((h for h in wd.handles() if h != run.main), None)
    if not check(side is not None, "the side window is reachable (%r handles)" % handles):
        return
    wd.switch_to(side)
    # A new window starts a page of its own: on a busy machine that takes a while.
    check(wd.wait_for("return window.__KELVRA__ && window.__KELVRA__.label", 2 * PATIENCE) == "w-e2eside",
          "it knows its label")
    wd.find(".statusbar", 2 * PATIENCE)  # signed in already: the gate lets it through
    check(run.wait_text(".ws-btn", "Beta") == "Beta", "the side window shows Beta")
    wd.run("window.__got = []; window.__KELVRA__.listen('qy:changed', e => window.__got.push(e.payload)); return 1")

    # The first window moves to Beta, then renames it: the side window hears it and reloads.
    wd.switch_to(run.main)
    run.open_menu()
    run.menu_item("○ Beta")
    check(run.wait_text(".ws-btn", "Beta") == "Beta", "the main window switches to Beta")
    # The switch's own announcement goes out 150 ms later, and later still on a busy
    # machine: the side window hears it (and nothing more for a moment) before the rename.
    wd.switch_to(side)
    wd.poll(lambda: wd.run("return window.__got.length > 0"), True, PATIENCE / 2, every=0.1)
    wd.settle(lambda: wd.run("return window.__got.length"), quiet=0.5, timeout=PATIENCE / 2)
    wd.run("window.__got = []; return 1")
    wd.switch_to(run.main)
    run.open_menu()
    run.menu_item("Rename current…")
    run.prompt("Beta 2025", "Rename")
    check(run.wait_text(".ws-btn", "Beta 2025") == "Beta 2025", "the main window renames Beta")
    wd.switch_to(side)
    got = wd.wait_for("return window.__got.length && window.__got")
    check(got == [{"from": "main", "ids": [beta], "ws": beta}],
          "the side window receives qy:changed from main (%r)" % (got,))
    check(run.wait_text(".ws-btn", "Beta 2025") == "Beta 2025", "and reloads: its workspace button follows")
    check(wd.run("return !document.querySelector('.guard')"), "no error card in the side window")
    wd.switch_to(run.main)


# Each limit leaves room for the test's slowest wait on a busy machine (CI runs the
# display tests beside the build); the whole script stays well inside its CTest TIMEOUT.
TESTS = [
    (gate_and_sign_in_screen, 240),
    (sign_in_reaches_main_screen, 180),
    (workspaces_through_the_menu, 180),
    (second_window_gets_changes, 240),
]


def main(kelvra, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, fake, artifacts), artifacts, "app-e2e", start_limit=240, total=360)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])))
