#!/usr/bin/env python3
"""Automations in the real kelvra, under Xvfb through WebKitWebDriver, on a table Jobs made
with kelvra-call: the pill opens the screen, which keeps Tab inside and closes on Escape; a ready-made rule is saved, a change of Status
fills in Done on by the next status poll, Ctrl+Z takes the rule's write back and then the
edit, and a date rule saved before a restart leaves its reminder under "Waiting for you".

    automations_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, end_app, fill_sign_in, kelvra_call, run_suite  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

TODAY = datetime.date.today()
TOMORROW = (TODAY + datetime.timedelta(days=1)).isoformat()
PILL = ".filter-bar .auto-pill"

STORED = """const [id, done] = arguments;
window.__KELVRA__.invoke('query_page', {req: {id, offset: 0, limit: 10}})
  .then(p => done(p.rows), e => done('error: ' + e));"""

# What the screen shows: its message, the tab names, the cards' and list's texts.
SCREEN = """const s = document.querySelector('.auto-screen');
if (!s) return null;
return {
  message: (s.querySelector('.auto-message') || {}).innerText || '',
  tabs: [...s.querySelectorAll('.auto-tabs button')].map(b => b.innerText.trim()),
  body: s.querySelector('.auto-body').innerText,
  ready: [...s.querySelectorAll('.auto-ready-one b')].map(b => b.innerText.trim()),
};"""


def button(text, within=".auto-screen"):
    return "//*[contains(@class,'%s')]//button[normalize-space(.)='%s']" % (within.strip("."), text)


class Run(suite.Run):
    def open(self):
        data = self.desk.data
        self.table = kelvra_call(self.call, data, "create_table", {
            "name": "Jobs", "columns": ["Name", "Status", "Due", "Done on"], "rows": [["Fix roof", "Open", TOMORROW, ""]]})
        kelvra_call(self.call, data, "field_set", {"def": {"table": "Jobs", "column": "Status", "kind": "choice", "options": ["Open", "Done"]}})
        kelvra_call(self.call, data, "field_set", {"def": {"table": "Jobs", "column": "Due", "kind": "date"}})
        kelvra_call(self.call, data, "field_set", {"def": {"table": "Jobs", "column": "Done on", "kind": "date"}})
        kelvra_call(self.call, data, "row_key_set", {"table": "Jobs", "column": "Name"})
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.start()

    def start(self):
        self.wd.start(self.kelvra, ["--automation"])
        wd = self.wd
        wd.find("input[type=email], .grid-view", 2 * PATIENCE)
        if wd.run("return !!document.querySelector('input[type=email]')"):
            fill_sign_in(wd)
        wd.find_ready(PILL, 2 * PATIENCE)

    def restart(self):
        end_app(self.wd, PATIENCE)
        self.start()

    def stored(self):
        return self.wd.run_async(STORED, self.table["id"])

    def screen(self):
        return self.wd.run(SCREEN)

    def pill(self):
        return self.wd.run("const p = document.querySelector(%r); return p && p.innerText.trim()" % PILL)

    def open_screen(self):
        self.wd.click_on(PILL)
        return self.wd.until(lambda: self.screen(), "the Automations screen")

    def close_screen(self):
        self.wd.click_on(button("Close"), using="xpath")
        self.wd.until(lambda: self.screen() is None, "the screen closed")


def done_on_cell(wd):
    return wd.run("const c = document.querySelectorAll('.grid-view .g-row[data-pos=\"0\"] .g-cell');"
                  "return c.length >= 4 ? c[3].innerText.trim() : ''")


def body_where(run, test, what):
    """The screen's body once test() holds for it."""
    def look():
        b = (run.screen() or {}).get("body", "")
        return b if test(b) else None
    return run.wd.until(look, what)


def save_ready_made(run, title, name):
    run.open_screen()
    # The ready-made ones come from the column kinds, read as the screen opens.
    ready = run.wd.until(lambda: title in (run.screen() or {}).get("ready", []), "“%s” offered" % title)
    check(ready, "the screen offers “%s”" % title)
    run.wd.click_on("//button[contains(@class,'auto-ready-one')][b[normalize-space(.)='%s']]" % title, using="xpath")
    run.wd.find_ready(".auto-editor")
    run.wd.click_on(button("Save"), using="xpath")
    said = "Saved \u201c%s\u201d." % name
    got = run.wd.poll(lambda: (run.screen() or {}).get("message"), said)
    check(got == said, "saving says %r (%r)" % (said, got))
    run.close_screen()


def rule_fills_in_and_undoes(run):
    save_ready_made(run, "Fill in Done on when Status becomes Done", "Done on when Done")
    wd = run.wd
    today = datetime.date.today().isoformat()  # the day of the write, not of the script's start
    ok = wd.run_async("""const [id, done] = arguments;
window.__KELVRA__.invoke('update_cell', {req: {id, rid: 1, col: 1, value: 'Done'}}).then(() => done(true), e => done('' + e));""",
                      run.table["id"])
    check(ok is True, "Status becomes Done (%r)" % (ok,))
    got = wd.poll(run.stored, [["Fix roof", "Done", TOMORROW, today]])
    check(got == [["Fix roof", "Done", TOMORROW, today]], "the rule wrote today into Done on (%r)" % (got,))
    # The grid shows dates its own way: the cell is filled once the next poll reloaded the table.
    shown = wd.until(lambda: done_on_cell(wd), "Done on filled in on screen")
    check(bool(shown), "the grid shows Done on filled in after the next poll (%r)" % (shown,))
    first = wd.find_ready(".grid-view [data-pos='0'] .g-cell")
    wd.click(first)
    for want in (["Fix roof", "Done", TOMORROW, ""], ["Fix roof", "Open", TOMORROW, ""]):
        before = run.stored()
        got = before
        for _ in range(3):  # a key can go astray on a busy machine: press again only if nothing changed
            wd.keys(WebDriver.CTRL, "z")
            got = wd.poll(run.stored, [want], timeout=PATIENCE / 3)
            if got != before:
                break
        check(got == [want], "Ctrl+Z gives %r (%r)" % (want, got))


def reminder_waits_after_restart(run):
    save_ready_made(run, "Remind me the day before Due", "The day before Due")
    run.restart()
    got = run.wd.poll(run.pill, "Automations \u00b7 1 waiting")
    check(got == "Automations \u00b7 1 waiting", "after a restart the pill says one waits (%r)" % (got,))
    run.open_screen()
    run.wd.click_on("//div[contains(@class,'auto-tabs')]//button[starts-with(normalize-space(.),'Waiting for you')]", using="xpath")
    body = body_where(run, lambda b: "Fix roof \u2014 Due is tomorrow" in b, "the reminder under Waiting for you")
    check("Fix roof \u2014 Due is tomorrow" in (body or ""), "the reminder waits (%r)" % (body,))
    run.wd.click_on(button("Done"), using="xpath")
    body = body_where(run, lambda b: b.startswith("Nothing waiting"), "nothing waiting")
    check((body or "").startswith("Nothing waiting"), "Done takes it away (%r)" % (body,))
    run.wd.click_on(button("What they did"), using="xpath")
    body = body_where(run, lambda b: "The day before Due on Jobs" in b and "Done on when Done on Jobs" in b, "both in the log")
    check("The day before Due on Jobs" in (body or "") and "Done on when Done on Jobs" in (body or ""), "the log lists both (%r)" % (body,))


INSIDE = "const s = document.querySelector('.auto-screen'); return !!s && s.contains(document.activeElement)"
TAB, SHIFT, ESCAPE = "\ue004", "\ue008", "\ue00c"


def keys_stay_in_the_dialog(run):
    """The screen takes the cursor as it opens, Tab and Shift+Tab go round inside it, and Escape closes it."""
    wd = run.wd
    run.open_screen()
    wd.until(lambda: wd.run(INSIDE), "the cursor inside the Automations screen")
    for combo in [(TAB,)] * 25 + [(SHIFT, TAB)] * 25:
        wd.keys(*combo)
        if not wd.poll(lambda: wd.run(INSIDE), True, timeout=5):
            break
    where = wd.run("const a = document.activeElement; return a ? a.outerHTML.slice(0, 80) : null")
    check(wd.run(INSIDE), "Tab and Shift+Tab keep the cursor inside the screen (%r)" % where)
    wd.keys(ESCAPE)
    wd.until(lambda: run.screen() is None, "the screen closed by Escape")
    check(True, "Escape closes the Automations screen")


def main():
    kelvra, call, fake, artifacts = sys.argv[1:5]
    return run_suite([(keys_stay_in_the_dialog, 90), (rule_fills_in_and_undoes, 150), (reminder_waits_after_restart, 150)],
                     lambda: Run(kelvra, call, fake, artifacts), artifacts, "automations", 240, total=500)


if __name__ == "__main__":
    sys.exit(main())
