#!/usr/bin/env python3
"""The filter bar, saved views, the board and the calendar in the real kelvra on a
million-row table, under Xvfb through WebKitWebDriver: a condition's count, a saved
view that survives a restart, a card dragged between stacks and an entry dragged to
another day, each undone with Ctrl+Z.

    views_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import datetime
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, end_app, fill_sign_in, run_suite, shot  # noqa: E402
from display import PATIENCE, WaitTimeout, WebDriver  # noqa: E402

ROWS = 1_000_000
STATUSES = ["Open", "Doing", "Done", "Held"]
TODAY = datetime.date.today()


def due_of(i):
    # Dates within a fortnight of today, every 97th row without one.
    return "" if i % 97 == 0 else (TODAY + datetime.timedelta(days=i % 29 - 14)).isoformat()


def make_table(call, desk):
    args = os.path.join(desk.tmp, "work.json")
    with open(args, "w") as f:
        rows = ('["Item %d", "%s", "%s", "%d.%02d"]' % (i, STATUSES[i % 4], due_of(i), i % 1000, i % 100) for i in range(ROWS))
        f.write('{"name": "Work", "columns": ["name", "status", "due", "amount"], "rows": [')
        f.write(",".join(rows))
        f.write("]}")
    env = dict(os.environ, XDG_DATA_HOME=desk.data)
    out = subprocess.run([call, "create_table", "@" + args], env=env, capture_output=True, text=True, timeout=600)
    answer = json.loads(out.stdout.strip().splitlines()[-1]) if out.stdout.strip() else {"error": out.stderr}
    if "error" in answer or answer.get("rows") != ROWS:
        raise RuntimeError("create_table did not make the table: %r" % (answer,))
    os.remove(args)
    for d in ({"table": "Work", "column": "status", "kind": "choice", "options": STATUSES},
              {"table": "Work", "column": "due", "kind": "date"},
              {"table": "Work", "column": "amount", "kind": "money"}):
        got = subprocess.run([call, "field_set", json.dumps({"def": d})], env=env, capture_output=True, text=True, timeout=120)
        if "error" in got.stdout or got.returncode != 0:
            raise RuntimeError("field_set %s failed: %s %s" % (d["column"], got.stdout, got.stderr))
    return answer


# Sets a drop-down the way a user's pick does, so React sees the change.
PICK = """const [sel, value] = arguments;
const el = typeof sel === 'string' ? document.querySelector(sel) : sel;
if (!el) return false;
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, value);
el.dispatchEvent(new Event('change', {bubbles: true}));
return el.value === value;"""

BAR = """const b = document.querySelector('.filter-bar');
if (!b) return null;
const flat = (e) => e ? e.innerText.replace(/\s+/g, ' ').trim() : '';
const pill = [...b.querySelectorAll('.pill')];
return {
  view: flat(pill.find(p => p.innerText.startsWith('View:'))),
  count: flat(b.querySelector('.pill.count')),
  conds: [...b.querySelectorAll('.pill.cond')].map(p => flat(p).replace('✕', '').trim()),
};"""

GRID = """const g = document.querySelector('.grid-view');
if (!g) return null;
const heads = [...g.querySelectorAll('.g-colhead')].filter(h => !h.classList.contains('pv-ghost-h'));
return {
  heads: heads.map(h => h.querySelector('.name').innerText.trim()),
  marks: heads.map(h => /▲/.test(h.innerText) ? 'asc' : /▼/.test(h.innerText) ? 'desc' : ''),
  rows: [...g.querySelectorAll('.g-row[data-pos]')].filter(r => r.querySelector('.g-num'))
    .map(r => [...r.querySelectorAll('.g-cell')].slice(0, heads.length).map(c => c.innerText.trim())),
};"""

READ_ROW = """const [id, name, done] = arguments;
window.__KELVRA__.invoke('query_page', {req: {id, offset: 0, limit: 5, filter: name}})
  .then(p => done(p.rows.filter(r => r[0] === name)), e => done('error: ' + e));"""

TOAST = "const t = document.querySelector('.toast'); return t ? t.innerText : null;"


class Run(suite.Run):
    def open(self):
        t0 = time.time()
        self.table = make_table(self.call, self.desk)
        print("   (the table made in %.1f s)" % (time.time() - t0), flush=True)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])

    def restart(self):
        end_app(self.wd, 2 * PATIENCE)
        self.wd.start(self.kelvra, ["--automation"])

    def bar(self):
        return self.wd.run(BAR) or {}

    def grid(self):
        return self.wd.run(GRID) or {}

    def wait(self, read, want, timeout=PATIENCE):
        return self.wd.poll(read, want, timeout)

    def button(self, text, within=""):
        return "%s//button[normalize-space(.)='%s']" % (within, text)

    def click(self, text, within=""):
        self.wd.click_on(self.button(text, within), using="xpath")

    def menu_pick(self, text):
        self.wd.click_on("//div[contains(@class,'menu')]//button[contains(normalize-space(.),'%s')]" % text, using="xpath")

    def pick(self, sel, value):
        return self.wd.until(lambda: self.wd.run(PICK, sel, value), "the choice %r in %s" % (value, sel))

    def toast(self, want):
        try:
            got, self.taken = self.wd.toast_since(lambda t: t == want, getattr(self, "taken", 0), "the toast %r" % want)
        except WaitTimeout:
            return self.wd.run(TOAST)
        return got

    def add_filter(self, column, op, value, press=True):
        self.click("Filter", "//div[contains(@class,'filter-bar')]")
        self.wd.find(".filter-pop select")
        self.pick(".filter-pop select", column)
        self.pick(".filter-pop select[aria-label=Operation]", op)
        if value is not None:
            el = self.wd.find_ready(".filter-pop [aria-label=Value]")
            if self.wd.run("return arguments[0].tagName", {WebDriver.ELEMENT: el}) == "SELECT":
                self.pick(".filter-pop select[aria-label=Value]", value)
            else:
                self.wd.type(el, value)
        if press:
            self.click("Add filter")

    def shot(self, name):
        path = shot(self.desk, self.artifacts, name)
        check(os.path.getsize(path) > 10_000, "screenshot saved (%s)" % path)
        return path


def sign_in(run, timeout=3 * PATIENCE):
    wd = run.wd
    wd.find("input[type=email], .filter-bar", timeout)
    if wd.run("return !!document.querySelector('input[type=email]')"):
        fill_sign_in(wd)
    wd.find(".filter-bar", timeout)
    return run.wait(lambda: (run.grid().get("rows") or [[None]])[0][0], "Item 0", timeout)


def opens(run):
    check(sign_in(run) == "Item 0", "the table shows its first row under the filter bar")
    check(run.bar().get("view") == "View: All rows", "with no view in use (%r)" % (run.bar(),))


def conditions_count(run):
    run.add_filter("status", "is", "Done")
    got = run.wait(lambda: run.bar().get("count"), "250,000 of 1,000,000 rows", 3 * PATIENCE)
    check(got == "250,000 of 1,000,000 rows", "status is Done leaves a quarter (%r)" % (got,))
    statuses = run.wait(lambda: sorted({r[1] for r in run.grid().get("rows") or []}), ["Done"])
    check(statuses == ["Done"], "the grid shows only Done rows (%r)" % (statuses,))
    run.add_filter("amount", "at_least", "990")
    got = run.wait(lambda: run.bar().get("count"), "3,000 of 1,000,000 rows", 3 * PATIENCE)
    check(got == "3,000 of 1,000,000 rows", "a second condition narrows it (%r)" % (got,))
    run.shot("views-e2e-filtered.png")
    run.click("Clear", "//div[contains(@class,'filter-bar')]")
    got = run.wait(lambda: (run.bar().get("view"), run.bar().get("count")), ("View: All rows", ""))
    check(got == ("View: All rows", ""), "Clear shows every row again (%r)" % (got,))


def saved_view_survives_restart(run):
    wd = run.wd
    run.add_filter("status", "is", "Done")
    run.wait(lambda: run.bar().get("count"), "250,000 of 1,000,000 rows", 3 * PATIENCE)
    wd.press(wd.find("//div[contains(@class,'g-colhead')][span[@class='name' and normalize-space(.)='amount']]", using="xpath"))
    marks = run.wait(lambda: run.grid().get("marks"), ["", "", "", "asc"])
    check(marks == ["", "", "", "asc"], "amount is sorted (%r)" % (marks,))
    wd.click_on("//button[starts-with(normalize-space(.),'Columns')]", using="xpath")
    wd.click_on("//div[contains(@class,'column-list')]//li[span[@class='name' and normalize-space(.)='Due']]//button", using="xpath")
    heads = run.wait(lambda: run.grid().get("heads"), ["name", "status", "amount"])
    check(heads == ["name", "status", "amount"], "due is hidden (%r)" % (heads,))
    wd.keys("\ue00c")  # Escape closes the list
    wd.click_on("//button[starts-with(normalize-space(.),'View:')]", using="xpath")
    run.menu_pick("Save as a view…")
    wd.type_on(".dialog input", "Done work")
    run.click("Save", "//div[contains(@class,'dialog')]")
    got = run.toast("Saved the view “Done work”")
    check(got == "Saved the view “Done work”", "the view is saved (%r)" % (got,))
    check(run.wait(lambda: run.bar().get("view"), "View: Done work") == "View: Done work", "and is the one in use")
    wd.click_on("//button[starts-with(normalize-space(.),'Columns')]", using="xpath")
    run.click("Show every column", "//div[contains(@class,'column-list')]")
    check(run.wait(lambda: run.grid().get("heads"), ["name", "status", "due", "amount"]) == ["name", "status", "due", "amount"],
          "every column shows again")

    run.restart()
    check(sign_in(run) == "Item 0", "after a restart the table shows again")
    check(run.bar().get("view") == "View: All rows", "with nothing filtered (%r)" % (run.bar(),))
    wd.click_on("//button[starts-with(normalize-space(.),'View:')]", using="xpath")
    run.menu_pick("Done work")
    got = run.wait(lambda: run.bar().get("count"), "250,000 of 1,000,000 rows", 3 * PATIENCE)
    check(got == "250,000 of 1,000,000 rows", "picking the view brings its condition back (%r)" % (got,))
    heads = run.wait(lambda: run.grid().get("heads"), ["name", "status", "amount"])
    check(heads == ["name", "status", "amount"], "and its hidden column (%r)" % (heads,))
    marks = run.wait(lambda: run.grid().get("marks"), ["", "", "asc"])
    check(marks == ["", "", "asc"], "and its sort (%r)" % (marks,))
    run.shot("views-e2e-saved-view.png")
    wd.click_on("//button[starts-with(normalize-space(.),'View:')]", using="xpath")
    run.menu_pick("Delete the view")
    got = run.toast("Deleted the view “Done work”. The rows are untouched.")
    check(got == "Deleted the view “Done work”. The rows are untouched.", "the view is deleted (%r)" % (got,))
    run.click("Clear", "//div[contains(@class,'filter-bar')]")
    wd.click_on("//button[starts-with(normalize-space(.),'Columns')]", using="xpath")
    run.click("Show every column", "//div[contains(@class,'column-list')]")
    wd.keys("\ue00c")


def stacks(run):
    return run.wd.run("return [...document.querySelectorAll('.board .stack')].map(s => s.getAttribute('aria-label'))")


def search_for(run, text, shown):
    """Types a search and waits until the view shows only what matches it: on a busy machine
    the keys arrive slowly, and a shorter text's result can stand for seconds."""
    wd = run.wd
    wd.type_on(".search-box", text)
    wd.keys("\ue00c")  # Escape: the search's result list would lie over the view
    settled = ("const t = [...document.querySelectorAll(%s)].map(e => e.textContent.trim());"
               "return t.length > 0 && t.every(x => x.includes(%s))") % (json.dumps(shown), json.dumps(text))
    got = run.wait(lambda: wd.run(settled), True, 3 * PATIENCE)
    check(got is True, "the view shows only what matches %r" % text)


def clear_search(run):
    """Empties the search box, again if a key went astray, so the next view starts unfiltered."""
    wd = run.wd
    value = "return document.querySelector('.search-box').value"

    def emptied():
        if wd.run(value):
            wd.run("const i = document.querySelector('.search-box'); i.focus(); i.select(); return true")
            wd.keys("\ue003")
        return wd.run(value)
    got = run.wait(emptied, "", PATIENCE)
    check(got == "", "the search box is empty again (%r)" % (got,))
    wd.keys("\ue00c")


def board_drag(run):
    wd = run.wd
    run.click("Board", "//span[contains(@class,'mode-tabs')]")
    wd.click_on("//button[starts-with(normalize-space(.),'Stacked by')]", using="xpath")
    run.menu_pick("status")
    want = STATUSES + ["(no status)"]
    got = run.wait(lambda: stacks(run), want, 3 * PATIENCE)
    check(got == want, "one stack per status and the blank one (%r)" % (got,))
    cards = run.wait(lambda: wd.run("return document.querySelectorAll('.board .card').length"), 2000, 3 * PATIENCE)
    check(cards == 2000, "2,000 cards (%r)" % (cards,))
    note = "Showing the first 2,000 rows — filter the board to see the rest."
    check(note in wd.run("return document.querySelector('.board').innerText"), "with the note")
    run.shot("views-e2e-board.png")
    search_for(run, "Item 12345", ".board .card b")
    card = "//section[@aria-label='Doing']//div[contains(@class,'card')][b[normalize-space(.)='Item 12345']]"
    wd.find(card, 3 * PATIENCE, using="xpath")
    wd.drag(wd.find(card, using="xpath"), wd.find("//section[@aria-label='Done']", using="xpath"), steps=10)
    stored = lambda: run.wd.run_async(READ_ROW, run.table["id"], "Item 12345")  # noqa: E731
    got = run.wait(stored, [["Item 12345", "Done", due_of(12345), "345.45"]])
    check(got == [["Item 12345", "Done", due_of(12345), "345.45"]], "the dragged card's status is Done (%r)" % (got,))
    wd.find("//section[@aria-label='Done']//div[contains(@class,'card')][b[normalize-space(.)='Item 12345']]", using="xpath")
    wd.keys(WebDriver.CTRL, "z")
    got = run.wait(stored, [["Item 12345", "Doing", due_of(12345), "345.45"]])
    check(got == [["Item 12345", "Doing", due_of(12345), "345.45"]], "Ctrl+Z gives it back its status (%r)" % (got,))
    clear_search(run)


def calendar_drag(run):
    wd = run.wd
    clear_search(run)
    run.click("Calendar", "//span[contains(@class,'mode-tabs')]")
    wd.click_on("//button[starts-with(normalize-space(.),'By')]", using="xpath")
    run.menu_pick("due")
    first = TODAY.replace(day=1)
    sunday = first - datetime.timedelta(days=(first.weekday() + 1) % 7)
    got = run.wait(lambda: wd.run("const d = document.querySelector('.calendar .day'); return d && d.dataset.day"), sunday.isoformat(),
                   3 * PATIENCE)
    check(got == sunday.isoformat(), "the weeks start on the Sunday on or before the 1st (%r)" % (got,))
    today = TODAY.isoformat()
    cell = lambda: wd.run("const c = document.querySelector('[data-day=\"%s\"]');"  # noqa: E731
                          "return c && [c.querySelectorAll('.entry').length, (c.querySelector('.more') || {}).innerText || '']" % today)
    got = run.wait(lambda: (cell() or [0])[0], 4, 3 * PATIENCE)
    check(got == 4, "four entries on today (%r)" % (cell(),))
    check((cell() or ["", ""])[1].startswith("+") and " more on " in cell()[1], "and how many more (%r)" % (cell(),))
    note = "Showing the first 3,000 this month — filter to see the rest."
    check(note in wd.run("return document.querySelector('.calendar').innerText"), "the month says it shows only 3,000")
    run.shot("views-e2e-calendar.png")
    # The item and the day it goes to come from the days the month shows: near a month's end a
    # fixed distance from today can fall outside it. The two days share a week's row (weeks start
    # on Sunday), so both are on screen together.
    shown = set(wd.run("return [...document.querySelectorAll('.calendar .day')].map(d => d.dataset.day)"))
    same_row = lambda d, t: (d.weekday() + 1) % 7 + (t - d).days in range(7)  # noqa: E731
    day, target = next((d, t) for d, t in ((TODAY + datetime.timedelta(days=o), TODAY + datetime.timedelta(days=o + s))
                                           for o in (6, -6, 5, -5, 4, -4, 3, -3) for s in (1, -1))
                       if d.isoformat() in shown and t.isoformat() in shown and same_row(d, t))
    i = 12325 + (day - TODAY).days + 14  # due_of(i) is day, and i is no 97th row
    name = "Item %d" % i
    row = lambda due: [[name, STATUSES[i % 4], due, "%d.%02d" % (i % 1000, i % 100)]]  # noqa: E731
    search_for(run, name, ".calendar .entry")
    entry = "//div[@data-day='%s']//button[contains(@class,'entry') and normalize-space(.)='%s']" % (day.isoformat(), name)
    wd.find(entry, 3 * PATIENCE, using="xpath")
    # The month's last row can sit below the window's fold: scroll to it as a person would.
    wd.run("arguments[0].scrollIntoView({block: 'center'}); return true", {WebDriver.ELEMENT: wd.find(entry, using="xpath")})
    wd.drag(wd.find(entry, using="xpath"), wd.find("//div[@data-day='%s']" % target.isoformat(), using="xpath"), steps=10)
    stored = lambda: run.wd.run_async(READ_ROW, run.table["id"], name)  # noqa: E731
    got = run.wait(stored, row(target.isoformat()))
    check(got == row(target.isoformat()), "the dragged entry's date moves (%r)" % (got,))
    wd.keys(WebDriver.CTRL, "z")
    got = run.wait(stored, row(day.isoformat()))
    check(got == row(day.isoformat()), "Ctrl+Z puts it back (%r)" % (got,))


TESTS = [
    (opens, 300),
    (conditions_count, 300),
    (saved_view_survives_restart, 480),
    (board_drag, 300),
    (calendar_drag, 300),
]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "views-e2e", start_limit=600, total=1500)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
