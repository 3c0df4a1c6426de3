#!/usr/bin/env python3
"""Comparing two tables in the real kelvra, under Xvfb through WebKitWebDriver: the Compare
tool counts two imported tables as they are chosen, "Show the … differences" opens the
comparison with its chips, "Differences only" hides the matching rows, "Next difference"
moves the cursor, "Use B's" takes a value into A, accepting staged rows changes A and Ctrl+Z in A gives it back,
the layout switch replaces the tab, and the comparison opens
as an editable table.

    compare_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, run_suite, shot  # noqa: E402
from display import PATIENCE, WebDriver, XPointer  # noqa: E402

COLUMNS = ["ID", "Name", "Email"]
MINE = [["1", "Ann", "ann@x.test"], ["2", "Bob", "bob@x.test"], ["3", "Cy", "cy@x.test"], ["4", "Di", "di@x.test"]]
THEIRS = [["1", "Ann", "ann@x.test"], ["2", "Bob", "bob@new.test"], ["3", "Cy", "cy@new.test"], ["5", "Ed", "ed@x.test"]]

READ_TABLE = """const [id, done] = arguments;
window.__KELVRA__.invoke('query_page', {req: {id, offset: 0, limit: 100}})
  .then(p => done(p.rows), e => done('error: ' + e));"""

GRID = """const g = document.querySelector('.grid-view');
if (!g) return null;
const heads = [...g.querySelectorAll('.g-colhead')].map(h => h.querySelector('.name').innerText.trim());
return {
  heads,
  rows: [...g.querySelectorAll('.g-row[data-pos]')].sort((a, b) => a.dataset.pos - b.dataset.pos).map(r => ({
    pos: +r.dataset.pos,
    cells: [...r.querySelectorAll('.g-cell')].slice(0, heads.length).map(c => c.innerText.trim()),
    cursor: !!r.querySelector('.g-cell.cursor'),
  })),
};"""

TEXTS = "return [...document.querySelectorAll(arguments[0])].map(e => e.innerText.trim())"


def make_table(call, data, name, rows):
    env = dict(os.environ, XDG_DATA_HOME=data)
    spec = {"name": name, "columns": COLUMNS, "rows": rows}
    out = subprocess.run([call, "create_table", json.dumps(spec)], env=env, capture_output=True, text=True, timeout=120)
    answer = json.loads(out.stdout.strip().splitlines()[-1]) if out.stdout.strip() else {"error": out.stderr}
    if "error" in answer or answer.get("rows") != len(rows):
        raise RuntimeError("create_table did not make %s: %r" % (name, answer))
    return answer


class Run(suite.Run):
    def open(self):
        self.a = make_table(self.call, self.desk.data, "Mine", MINE)
        self.b = make_table(self.call, self.desk.data, "Theirs", THEIRS)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        self.x = XPointer(self.desk, self.wd)

    def grid(self):
        return self.wd.run(GRID)

    def texts(self, css):
        return self.wd.run(TEXTS, css)

    def button(self, label):
        return "//button[normalize-space(.)='%s']" % label

    def click(self, label):
        self.wd.click_on(self.button(label), using="xpath")

    def wait(self, read, want, timeout=PATIENCE):
        return self.wd.poll(read, want, timeout)

    def stored(self, id_):
        return self.wd.run_async(READ_TABLE, id_)


def sign_in(run):
    wd = run.wd
    wd.find("input[type=email], .grid-view", 2 * PATIENCE)
    if wd.run("return !!document.querySelector('input[type=email]')"):
        fill_sign_in(wd)
    wd.find(".grid-view", 2 * PATIENCE)
    wd.watch_toasts()
    check(run.wait(lambda: bool(run.grid() and run.grid()["rows"]), True), "a table shows")


def counts_then_comparison(run):
    wd = run.wd
    # The last table made is shown; the tool starts with it as A.
    tabs = run.texts(".tab .tab-name")
    wd.click_on("//*[@role='tab'][.//span[@class='tab-name' and normalize-space(.)='Mine']]", using="xpath")
    run.click("Compare")
    foot = run.wait(lambda: (run.texts(".cmp-go") or [None])[0], "Show the 4 differences")
    check(foot == "Show the 4 differences", "the counts name the differences before anything is built (%r, tabs %r)" % (foot, tabs))
    legend = [" ".join(t.split()) for t in run.texts(".cmp-legend span")]
    check(legend == ["1 the same", "2 differ", "1 only in A", "1 only in B"], "the legend counts each kind (%r)" % (legend,))
    wd.click_on(".cmp-go")
    chips = run.wait(lambda: sorted(run.texts(".cmp-chip")), ["Differs: 2", "Match: 1", "Only in A: 1", "Only in B: 1"])
    check(chips == ["Differs: 2", "Match: 1", "Only in A: 1", "Only in B: 1"], "the comparison opens with its chips (%r)" % (chips,))
    rows = run.wait(lambda: len((run.grid() or {"rows": []})["rows"]), 5)
    check(rows == 5, "every key has its row (%r)" % (rows,))


def differences_only_and_next(run):
    wd = run.wd
    wd.click_on("//label[contains(@class,'cmp-diffs')]/input", using="xpath")
    rows = run.wait(lambda: len((run.grid() or {"rows": []})["rows"]), 4)
    check(rows == 4, "Differences only hides the matching row (%r)" % (rows,))
    run.click("Next difference")
    at = run.wait(lambda: [r["pos"] for r in (run.grid() or {"rows": []})["rows"] if r["cursor"]], [0])
    check(at == [0], "Next difference puts the cursor on the first difference (%r)" % (at,))
    run.click("Next difference")
    at = run.wait(lambda: [r["pos"] for r in (run.grid() or {"rows": []})["rows"] if r["cursor"]], [1])
    check(at == [1], "and then on the next (%r)" % (at,))


def take_a_value(run):
    wd = run.wd
    # The button sits at the end of a narrow cell, past what the cell shows, so it is pressed in the page.
    wd.find(".g-takeb")
    wd.run("document.querySelector('.g-takeb').click(); return true")
    said = "Mine now has B's Email — Undo in Mine takes it back."
    toast = wd.wait_toast(said)
    check(toast == said, "Use B's says what it did (%r)" % (toast,))
    emails = lambda: sorted(r[2] for r in (run.stored(run.a["id"]) or []))  # noqa: E731
    first = sorted(["ann@x.test", "bob@new.test", "cy@x.test", "di@x.test"])
    got = run.wait(emails, first)
    check(got in (first, sorted(["ann@x.test", "bob@x.test", "cy@new.test", "di@x.test"])), "A took one of B's values (%r)" % (got,))
    path = shot(run.desk, run.artifacts, "compare-e2e-taken.png")
    check(os.path.getsize(path) > 10_000, "screenshot saved (%s)" % path)


def accept_rows_and_undo(run):
    wd = run.wd
    # The grid follows the take: the row settled by it has left the differences.
    emails = lambda: [r["cells"][-1].replace("Use B's", "") for r in (run.grid() or {"rows": []})["rows"]]  # noqa: E731
    shown = run.wait(emails, ["cy@new.test", "", "ed@x.test"])
    check(shown == ["cy@new.test", "", "ed@x.test"], "three differences are left (%r)" % (shown,))
    num = lambda pos: wd.find('.grid-view [data-pos="%d"] .g-num' % pos)  # noqa: E731
    run.x.drag(num(0), num(2), WebDriver.RIGHT)
    staged = run.wait(lambda: len(wd.run("return [...document.querySelectorAll('.g-row.staged')]")), 3)
    check(staged == 3, "right-dragging the row numbers stages the three rows (%r)" % (staged,))
    run.click("Accept rows")
    ask = run.wait(lambda: wd.run("const d = document.querySelector('.dialog'); return d ? d.querySelector('h3').innerText : null"),
                   "Accept 3 rows from their copy?")
    check(ask == "Accept 3 rows from their copy?", "accepting asks first (%r)" % (ask,))
    wd.click_on("//div[contains(@class,'dialog')]//button[normalize-space(.)='Accept rows']", using="xpath")
    toast = wd.wait_toast("Accepted 3 rows into Mine")
    check(toast == "Accepted 3 rows into Mine", "accepting says what it did (%r)" % (toast,))
    # A row only A has stays as it is: accepting it keeps it.
    after = [["1", "Ann", "ann@x.test"], ["2", "Bob", "bob@new.test"], ["3", "Cy", "cy@new.test"], ["4", "Di", "di@x.test"], ["5", "Ed", "ed@x.test"]]
    got = run.wait(lambda: run.stored(run.a["id"]), after)
    check(got == after, "A takes B's rows: one updated, one kept, one added (%r)" % (got,))
    wd.click_on("//*[@role='tab'][.//span[@class='tab-name' and normalize-space(.)='Mine']]", using="xpath")
    wd.find('.grid-view [data-pos="0"] .g-cell')
    wd.press(wd.find('.grid-view [data-pos="0"] .g-cell'))
    wd.keys(WebDriver.CTRL, "z")
    before = [["1", "Ann", "ann@x.test"], ["2", "Bob", "bob@new.test"], ["3", "Cy", "cy@x.test"], ["4", "Di", "di@x.test"]]
    got = run.wait(lambda: run.stored(run.a["id"]), before)
    check(got == before, "Ctrl+Z in A takes the whole accept back (%r)" % (got,))
    wd.click_on("//*[@role='tab'][.//span[@class='tab-name' and contains(normalize-space(.),'⇄')]]", using="xpath")
    wd.find(".cmp-bar")


def layout_switch_and_editable(run):
    wd = run.wd
    before = run.texts(".tab .tab-name")
    run.click("⇄ Inline (A ▸ B)")
    heads = run.wait(lambda: (run.grid() or {}).get("heads"), ["ID", "In A", "In B", "Name", "Email"])
    check(heads == ["ID", "In A", "In B", "Name", "Email"], "the inline layout replaces the comparison (%r)" % (heads,))
    after = run.texts(".tab .tab-name")
    check(len(after) == len(before), "in the same number of tabs (%r → %r)" % (before, after))
    run.click("Open as editable table")
    toast = wd.wait_toast(lambda t: t.startswith("Opened as editable table"))
    check(bool(toast), "the editable copy opens (%r)" % (toast,))
    check(run.wait(lambda: bool(run.texts(".taskbar [data-group=check] button")), True), "it is an ordinary table (the task bar is back)")


TESTS = [
    (sign_in, 240),
    (counts_then_comparison, 180),
    (differences_only_and_next, 120),
    (take_a_value, 120),
    (accept_rows_and_undo, 180),
    (layout_switch_and_editable, 150),
]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "compare-e2e", start_limit=240, total=900)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
