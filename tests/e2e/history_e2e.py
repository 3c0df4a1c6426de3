#!/usr/bin/env python3
"""Versions of a workspace in the real kelvra under Xvfb, through WebKitWebDriver: the task
bar's Tools → History opens the panel, a version is saved, an edited cell comes back with
"Revert to this", a branch is made and edited, switching back to "main" shows main's cell,
the tab group's band stays drawn around its tables through the revert and the switch, and
after the app is started again the branch, its versions and the branches (the reverted
version under one of its own) are still there; switching to a new workspace lists its own versions.

    history_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, end_app, fill_sign_in, kelvra_call, new_workspace, run_suite  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

PANEL = "//aside[@data-panel='history']"

# The text of the city cell of the table's first row, as the grid draws it.
CITY = """const g = document.querySelector('.grid-view');
if (!g) return null;
const heads = [...g.querySelectorAll('.g-colhead')].map(h => h.querySelector('.name').innerText.trim());
const row = g.querySelector('.g-row[data-pos="0"]');
if (!row) return null;
const c = [...row.querySelectorAll('.g-cell')][heads.indexOf('city')];
return c ? c.innerText.trim() : null;"""

# Where the city cell of the first row is on screen: a point inside it.
CITY_AT = """const g = document.querySelector('.grid-view');
const heads = [...g.querySelectorAll('.g-colhead')].map(h => h.querySelector('.name').innerText.trim());
const c = [...g.querySelector('.g-row[data-pos="0"]').querySelectorAll('.g-cell')][heads.indexOf('city')];
const r = c.getBoundingClientRect();
return [Math.round(r.left + 12), Math.round(r.top + r.height / 2)];"""

# React hears a select's change through the value setter and a bubbling event.
CHOOSE_BRANCH = """const s = document.querySelector('aside[data-panel="history"] .history-branch select');
if (!s) return 'no select';
const before = s.value;
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, arguments[0]);
if (s.value !== arguments[0]) return 'not taken: ' + before + ' -> ' + s.value;
s.dispatchEvent(new Event('change', {bubbles: true}));
return 'sent';"""

STATE = """const done = arguments[0];
window.__KELVRA__.invoke('vcs_state', {}).then(s => done(s), e => done('error: ' + e));"""


def make_tables(call, data):
    """Orders and Clients, both in the tab group "Team"."""
    ids = [kelvra_call(call, data, "create_table", spec)["id"] for spec in (
        {"name": "Orders", "columns": ["id", "city"], "rows": [["1", "Oslo"], ["2", "Lima"]]},
        {"name": "Clients", "columns": ["id", "name"], "rows": [["1", "Ann"]]})]
    band = kelvra_call(call, data, "tab_group_create", {"name": "Team"})
    for i in ids:
        kelvra_call(call, data, "tab_group_move", {"table": i, "group": band})


# The tabs inside the tab group's band, as drawn.
BAND = """const b = document.querySelector('.tab-run.banded');
return b ? [...b.querySelectorAll('.tab .tab-name')].map(n => n.innerText.trim()).sort() : null"""
BANDED = ["Clients", "Orders"]


class Run(suite.Run):
    def open(self):
        make_tables(self.call, self.desk.data)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.start()

    def start(self):
        wd = self.wd
        wd.start(self.kelvra, ["--automation"])
        wd.find("input[type=email], .grid-view", 2 * PATIENCE)
        if wd.run("return !!document.querySelector('input[type=email]')"):
            fill_sign_in(wd)
        wd.find(".grid-view", 2 * PATIENCE)
        wd.watch_toasts()
        self.taken = 0
        self.show_orders()

    def show_orders(self):
        """Makes Orders the active tab, again if a click went astray, and waits for its grid."""
        wd = self.wd
        tab = "//span[@role='tab'][span[@class='tab-name' and normalize-space(.)='Orders']]"

        def shown():
            if wd.run(CITY) is not None:
                return True
            if wd.run("const a = document.querySelector('.tab.active .tab-name'); return a ? a.innerText.trim() : null") != "Orders":
                wd.click_on(tab, using="xpath")
            return False
        wd.until(shown, "the Orders table shown", 2 * PATIENCE)

    def band(self, when):
        got = self.wd.until(lambda: (lambda b: b if b == BANDED else None)(self.wd.run(BAND)),
                            "the tab group's band around both tables " + when, show=".tabs")
        return check(got == BANDED, "the tab group's band is drawn around both tables %s" % when)

    def restart(self):
        """Ends the app through its WebDriver session and starts it again on the same data."""
        end_app(self.wd, PATIENCE)
        self.start()

    def city(self):
        return self.wd.run(CITY)

    def toast(self, want):
        """Waits for a toast shown after the last one taken. The version commands run while the
        window stays live, so this deadline counts their whole time on a loaded machine."""
        def seen():
            toasts = self.wd.toasts()
            return want in toasts[self.taken:] and toasts
        toasts = self.wd.until(seen, "the toast %s (after %r)" % (want, (self.wd.toasts())[:self.taken]), 3 * PATIENCE)
        self.taken = len(toasts)
        return True

    def in_panel(self, label):
        self.wd.click_on("%s//button[normalize-space(.)=%s]" % (PANEL, json.dumps(label)), using="xpath")

    def edit_city(self, text):
        wd = self.wd
        x, y = wd.run(CITY_AT)
        wd.press((x, y))
        wd.idle()
        wd.until(lambda: wd.run("return !!document.querySelector('.grid-view .g-cell.cursor')"), "the cursor on a cell")
        wd.keys(WebDriver.ENTER)
        wd.find(".grid-view .g-editor")
        wd.until(lambda: wd.run("const e = document.activeElement; if (!e || !e.classList.contains('g-editor')) return false;"
                                "e.select(); return e.selectionEnd - e.selectionStart === e.value.length"),
                 "the editor's text selected")
        for ch in text:
            wd.keys(ch)
        wd.keys(WebDriver.ENTER)
        return wd.poll(self.city, text)

    def save(self, message, toast=False):
        """Saves a version; its id once the list shows it. The toast is looked for only when
        asked: the same text twice in a row is one toast on screen."""
        self.wd.type_on("aside[data-panel='history'] input[placeholder='What changed?']", message)
        self.in_panel("Save")
        if toast:
            self.toast("Version saved \u2713")
        return self.wd.until(lambda: (lambda v: v if v else None)(self.wd.run(
            "const l = [...document.querySelectorAll('aside[data-panel=\"history\"] [data-version]')];"
            "const v = l.find(e => e.querySelector('.history-message').innerText.startsWith(arguments[0]));"
            "return v ? v.dataset.version : null", message)), "the version " + message + " in the list")


def save_edit_revert(run):
    wd = run.wd
    run.band("at the start")
    wd.click_on("//div[@class='taskbar']//button[starts-with(normalize-space(.), 'Tools')]", using="xpath")
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'History')]", using="xpath")
    wd.find("aside[data-panel='history']")
    check(True, "Tools \u2192 History opens the panel")
    first = run.save("first", toast=True)
    check(True, "saving \u201cfirst\u201d says \u201cVersion saved \u2713\u201d")
    check(run.edit_city("Rome") == "Rome", "the cell is edited")
    run.second = run.save("second")
    wd.click_on("%s//li[@data-version=%s]//button" % (PANEL, json.dumps(first)), using="xpath")
    run.toast("Reverted to that version")
    check(wd.poll(run.city, "Oslo") == "Oslo", "reverting to \u201cfirst\u201d shows the old cell (%r)" % run.city())
    run.band("after the revert")


def branch_and_switch(run):
    wd = run.wd
    wd.type_on("aside[data-panel='history'] input[placeholder='New branch name\u2026']", " dev ")
    run.in_panel("Branch")
    run.toast("Created branch \u201cdev\u201d")
    check(True, "a branch \u201cdev\u201d is made")
    check(run.edit_city("Paris") == "Paris", "the cell is edited on dev")
    run.save("on dev")
    wd.until(lambda: wd.run(CHOOSE_BRANCH, "main") == "sent", "main chosen among the branches")
    run.toast("Switched to \u201cmain\u201d")
    check(wd.poll(run.city, "Oslo") == "Oslo", "main shows its own cell again (%r)" % run.city())
    run.band("after the switch")


def kept_after_restart(run):
    wd = run.wd
    run.restart()
    check(wd.poll(run.city, "Oslo") == "Oslo", "after a restart the cell is main's (%r)" % run.city())
    run.band("after a restart")
    state = wd.run_async(STATE)
    ok = isinstance(state, dict)
    check(ok and state.get("branch") == "main", "the branch is still main (%r)" % (state if not ok else state.get("branch")))
    # main's head is "first" again: "second" is off its line since the revert.
    messages = [c.get("message") for c in state.get("commits", [])] if ok else []
    check(messages == ["first"], "main's line of versions is kept (%r)" % messages)
    heads = {b.get("name"): b.get("head") for b in state.get("branches", [])} if ok else {}
    # The revert left "second" behind; it keeps a branch of its own, so it can still be reached.
    kept = "main at %s" % getattr(run, "second", "?")
    check(sorted(heads) == sorted(["dev", "main", kept]) and heads["main"] == state.get("head") and heads["dev"] not in (None, heads["main"])
          and heads.get(kept) == getattr(run, "second", None),
          "the branches are kept, dev at its own version and the reverted one under %r (%r)" % (kept, heads))
    path = run.shot("history-e2e-restarted.png")
    check(os.path.getsize(path) > 0, "a picture of the screen after the restart: %s" % path)


VERSIONS = """return [...document.querySelectorAll("aside[data-panel='history'] [data-version] .history-message")].map(m => m.innerText.trim())"""


def after_a_workspace_switch(run):
    """The panel stays open across a switch: it lists the new workspace's versions, and the old list's buttons go."""
    wd = run.wd
    if not wd.run("return !!document.querySelector(\"aside[data-panel='history']\")"):
        wd.click_on("//div[@class='taskbar']//button[starts-with(normalize-space(.), 'Tools')]", using="xpath")
        wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'History')]", using="xpath")
    wd.until(lambda: (lambda v: v if v and v[0].startswith("first") else None)(wd.run(VERSIONS)), "Default's versions in the panel", 2 * PATIENCE)
    new_workspace(wd, "Stock")
    empty = wd.until(lambda: wd.run("const p = document.querySelector(\"aside[data-panel='history'] .note\"); return p && p.innerText.includes('No versions yet') ? p.innerText : null"),
                     "the new workspace's empty history", 2 * PATIENCE)
    check(empty is not None and wd.run(VERSIONS) == [], "after the switch the panel lists Stock's versions: none (%r)" % wd.run(VERSIONS))
    check(wd.run("return document.querySelectorAll(\"aside[data-panel='history'] [data-version] button\").length") == 0,
          "no “Revert to this” is left from Default's list")
    wd.click_on(".ws-btn")
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'Default')]", using="xpath")
    back = wd.until(lambda: (lambda v: v if v and v[0].startswith("first") else None)(wd.run(VERSIONS)), "Default's versions again", 2 * PATIENCE)
    check(back[0].startswith("first"), "switching back lists Default's versions again (%r)" % back)


TESTS = [(save_edit_revert, 240), (branch_and_switch, 180), (kept_after_restart, 240), (after_a_workspace_switch, 120)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "history-e2e", start_limit=240, total=840)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
