#!/usr/bin/env python3
"""The grid's mouse gestures in the real kelvra, under Xvfb through WebKitWebDriver with
W3C pointer actions (and X pointer input for the right button, see XPointer), so
WebKit's own event order is what the page sees: right-dragging
row numbers stages rows (and swallows the menu of the release), the staged rows are
deleted and come back, left-dragging a row number moves the row, left-dragging a header
reorders the columns for good without sorting, and header clicks cycle the sort.

    mouse_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, end_app, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WebDriver, XPointer  # noqa: E402

ROWS = 10
COLUMNS = ["id", "name", "amount"]


def row_of(i):
    # Amounts fall as the rows go down, so a sort by amount turns the table over.
    return ["%d" % i, "Item %d" % i, "%d.50" % (100 - i)]


# Every command the page sends, with the sort of page reads, recorded where each
# call is serialised for the shell (the bridge object itself is frozen).
RECORD_CALLS = """if (!window.__calls) {
  window.__calls = [];
  const plain = JSON.stringify;
  JSON.stringify = function (v, ...rest) {
    if (v && typeof v === 'object' && v.kind === 'invoke' && typeof v.cmd === 'string') {
      const req = v.args && v.args.req;
      window.__calls.push({cmd: v.cmd, sort: req && req.sort_dir ? {col: req.sort_col, dir: req.sort_dir} : null});
    }
    return plain.call(this, v, ...rest);
  };
}
window.__calls.length = 0;
return true;"""

# The table as the native side has it, in view order.
READ_TABLE = """const [id, done] = arguments;
window.__KELVRA__.invoke('query_page', {req: {id, offset: 0, limit: 100}})
  .then(p => done(p.rows), e => done('error: ' + e));"""

# What the grid draws: the shown column names, the sort marks, and each drawn row's
# number, cells and marks, in screen order.
GRID = """const g = document.querySelector('.grid-view');
if (!g) return null;
const heads = [...g.querySelectorAll('.g-colhead')].filter(h => !h.classList.contains('pv-ghost-h'));
return {
  heads: heads.map(h => h.querySelector('.name').innerText.trim()),
  marks: heads.map(h => /▲/.test(h.innerText) ? 'asc' : /▼/.test(h.innerText) ? 'desc' : ''),
  rows: [...g.querySelectorAll('.g-row[data-pos]')].sort((a, b) => a.dataset.pos - b.dataset.pos).map(r => ({
    pos: +r.dataset.pos,
    num: r.querySelector('.g-num').innerText.trim(),
    cells: [...r.querySelectorAll('.g-cell')].slice(0, heads.length).map(c => c.innerText.trim()),
    staged: r.classList.contains('staged'),
  })),
};"""


def make_table(call, data):
    env = dict(os.environ, XDG_DATA_HOME=data)
    spec = {"name": "Small", "columns": COLUMNS, "rows": [row_of(i) for i in range(1, ROWS + 1)]}
    out = subprocess.run([call, "create_table", json.dumps(spec)], env=env, capture_output=True, text=True, timeout=120)
    answer = json.loads(out.stdout.strip().splitlines()[-1]) if out.stdout.strip() else {"error": out.stderr}
    if "error" in answer or answer.get("rows") != ROWS:
        raise RuntimeError("create_table did not make the table: %r" % (answer,))
    return answer


class Run(suite.Run):
    def open(self):
        self.table = make_table(self.call, self.desk.data)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        self.x = XPointer(self.desk, self.wd)

    def restart(self):
        """Ends the app and starts it again on the same data folder."""
        end_app(self.wd, PATIENCE)
        self.wd.start(self.kelvra, ["--automation"])

    def grid(self):
        return self.wd.run(GRID)

    def heads(self):
        return (self.grid() or {}).get("heads")

    def marks(self):
        return (self.grid() or {}).get("marks")

    def first_cells(self):
        rows = (self.grid() or {}).get("rows")
        return rows[0]["cells"] if rows else None

    def names(self):
        """The name column of the drawn rows, wherever the layout shows it."""
        g = self.grid()
        if not g or "name" not in g["heads"]:
            return None
        c = g["heads"].index("name")
        return [r["cells"][c] for r in g["rows"]]

    def wait(self, read, want, timeout=PATIENCE):
        return self.wd.poll(read, want, timeout)

    def stored(self):
        return self.wd.run_async(READ_TABLE, self.table["id"])

    def num(self, pos):
        return self.wd.find('.grid-view [data-pos="%d"] .g-num' % pos)

    def head(self, name):
        return self.wd.find("//div[contains(@class,'g-colhead')][span[@class='name' and normalize-space(.)='%s']]" % name,
                            using="xpath")

    def looked_long_enough(self, seconds):
        """Gives the page time to show something it should not (a menu, a sort): it must have
        handled the input first, which on a busy machine takes longer than the pause itself."""
        self.wd.idle()
        time.sleep(seconds)
        self.wd.idle()

    def menu(self):
        return self.wd.run("const m = document.querySelector('.menu');"
                           "return m ? [...m.querySelectorAll('.item')].map(b => b.innerText.trim()) : null")


def names_of(*ids):
    return ["Item %d" % i for i in ids]


def rows_of(*ids):
    return [row_of(i) for i in ids]


def sign_in(run, timeout=2 * PATIENCE):
    """Signs in when the app asks, and waits for the table's first row."""
    wd = run.wd
    wd.find("input[type=email], .grid-view", timeout)
    if wd.run("return !!document.querySelector('input[type=email]')"):
        fill_sign_in(wd)
    wd.find(".grid-view", timeout)
    return run.wait(lambda: (run.names() or [None])[0], "Item 1")


def table_shows(run):
    check(sign_in(run) == "Item 1", "the table shows its first row")
    check(run.names() == names_of(*range(1, ROWS + 1)), "all ten rows are drawn in order (%r)" % (run.names(),))


def right_drag_stages_and_deletes(run):
    wd = run.wd
    wd.run(RECORD_CALLS)
    staged = lambda: [r["pos"] for r in (run.grid() or {"rows": []})["rows"] if r["staged"]]  # noqa: E731
    # The second drag starts with rows staged, so a menu that came with its press
    # would offer the staging's choices instead of being dropped.
    for a, b in ((5, 6), (1, 3)):
        run.x.drag(run.num(a), run.num(b), WebDriver.RIGHT)
        got = run.wait(staged, list(range(a, b + 1)))
        check(got == list(range(a, b + 1)), "right-dragging row numbers %d to %d stages those rows (%r)" % (a + 1, b + 1, got))
        run.looked_long_enough(0.5)  # a menu the press or release brought would be open by now
        check(run.menu() is None, "and opens no menu (%r)" % (run.menu(),))
    check([c["cmd"] for c in wd.run("return window.__calls.slice()") if c["cmd"] == "delete_rows"] == [],
          "staging deletes nothing yet")

    run.x.press(run.num(2), WebDriver.RIGHT)
    items = run.wait(run.menu, ["Delete staged rows", "Clear staging"])
    check(items == ["Delete staged rows", "Clear staging"], "a right-click on a row number offers only the staging's two choices (%r)" % (items,))
    if items is None:
        return
    wd.click_on("//div[contains(@class,'menu')]//button[normalize-space(.)='Delete staged rows']", using="xpath")
    ask = wd.run_async("""const [ms, done] = arguments;
const t0 = Date.now();
(function look() {
  const d = document.querySelector('.dialog');
  if (d) return done({title: d.querySelector('h3').innerText, body: (d.querySelector('p') || {}).innerText || '',
                      buttons: [...d.querySelectorAll('button')].map(b => b.innerText.trim())});
  if (Date.now() - t0 > ms) return done(null);
  setTimeout(look, 50);
})();""", 1000 * PATIENCE)
    check(bool(ask) and ask["title"] == "Delete 3 rows?"
          and ask["body"] == "This removes 3 rows from the table. You can undo it afterward."
          and ask["buttons"] == ["Cancel", "Delete rows"],
          "deleting asks first (%r)" % (ask,))
    check(run.stored() == rows_of(*range(1, ROWS + 1)), "nothing is deleted before the answer")
    if not ask:
        return
    wd.click_on("//div[contains(@class,'dialog')]//button[normalize-space(.)='Delete rows']", using="xpath")
    left = rows_of(1, 5, 6, 7, 8, 9, 10)
    got = run.wait(run.stored, left)
    check(got == left, "exactly rows 2 to 4 are deleted (%r)" % (got,))
    shown = run.wait(run.names, names_of(1, 5, 6, 7, 8, 9, 10))
    check(shown == names_of(1, 5, 6, 7, 8, 9, 10), "the grid shows the rows that are left (%r)" % (shown,))
    left_staged = run.wait(lambda: any(r["staged"] for r in (run.grid() or {"rows": []})["rows"]), False)
    check(not left_staged, "nothing stays staged")

    wd.keys(WebDriver.CTRL, "z")
    got = run.wait(run.stored, rows_of(*range(1, ROWS + 1)))
    check(got == rows_of(*range(1, ROWS + 1)), "Ctrl+Z brings the three rows back in their places (%r)" % (got,))
    shown = run.wait(run.names, names_of(*range(1, ROWS + 1)))
    check(shown == names_of(*range(1, ROWS + 1)), "and the grid shows them (%r)" % (shown,))


def left_drag_moves_a_row(run):
    wd = run.wd
    wd.run(RECORD_CALLS)
    wd.drag(run.num(4), run.num(7), WebDriver.LEFT)
    want = [1, 2, 3, 4, 6, 7, 8, 5, 9, 10]
    got = run.wait(run.stored, rows_of(*want))
    check(got == rows_of(*want), "row 5 dragged onto row 8 lands just after it (%r)" % ([r[0] for r in got or []],))
    shown = run.wait(run.names, names_of(*want))
    check(shown == names_of(*want), "and the grid shows the new order (%r)" % (shown,))
    cmds = [c["cmd"] for c in wd.run("return window.__calls.slice()")]
    check(cmds.count("move_rows") == 1, "one move_rows for the drag (%r)" % (cmds,))
    # The click that ends the drag selects nothing.
    check(wd.run("return document.querySelectorAll('.grid-view .g-num.sel').length") == 0, "the drop selects no row")


def header_drag_reorders_columns(run):
    wd = run.wd
    wd.run(RECORD_CALLS)
    wd.drag(run.head("id"), run.head("amount"), WebDriver.LEFT)
    heads = run.wait(run.heads, ["name", "amount", "id"])
    check(heads == ["name", "amount", "id"], "the first header dragged onto the third goes after it (%r)" % (heads,))
    # On a busy machine the headers can be drawn in their new order a moment before the cells.
    first = run.wait(run.first_cells, ["Item 1", "99.50", "1"])
    check(first == ["Item 1", "99.50", "1"], "the cells follow their headers (%r)" % (first,))
    run.looked_long_enough(0.3)  # a sort the release started would have asked for its rows by now
    g = run.grid()
    check(g["marks"] == ["", "", ""], "the drop sorts nothing (%r)" % (g["marks"],))
    calls = wd.run("return window.__calls.slice()")
    check(not any(c["sort"] for c in calls), "no sorted page read (%r)" % (calls,))
    check([r["cells"][0] for r in g["rows"]] == names_of(1, 2, 3, 4, 6, 7, 8, 5, 9, 10), "the rows keep their order")
    check("grid_prefs_set" in [c["cmd"] for c in calls], "the new order is stored (%r)" % ([c["cmd"] for c in calls],))

    wd.run("window.__before_restart = true; return true")
    run.restart()
    check(sign_in(run) == "Item 1", "after a restart the table shows again")
    check(wd.run("return window.__before_restart === undefined"), "in a new page")
    heads = run.wait(run.heads, ["name", "amount", "id"])
    check(heads == ["name", "amount", "id"], "and keeps the new column order (%r)" % (heads,))
    first = run.wait(run.first_cells, ["Item 1", "99.50", "1"])
    check(first == ["Item 1", "99.50", "1"], "with the cells under their headers (%r)" % (first,))


def header_clicks_cycle_the_sort(run):
    wd = run.wd
    table_order = names_of(1, 2, 3, 4, 6, 7, 8, 5, 9, 10)
    steps = [("asc", ["", "asc", ""], names_of(*range(10, 0, -1))),
             ("desc", ["", "desc", ""], names_of(*range(1, 11))),
             (None, ["", "", ""], table_order)]
    for dir_, marks, rows in steps:
        wd.run(RECORD_CALLS)
        wd.press(run.head("amount"))
        got = run.wait(run.marks, marks)
        check(got == marks, "a click on amount's header marks the sort %s (%r)" % (dir_ or "none", got))
        shown = run.wait(run.names, rows)
        check(shown == rows, "and the rows follow it (%r)" % (shown,))
        sorts = [c["sort"] for c in wd.run("return window.__calls.slice()") if c["cmd"] == "query_page"]
        check(bool(sorts) and all((s or {}).get("dir") == dir_ for s in sorts),
              "the page reads ask for that sort (%r)" % (sorts,))
    path = run.shot("mouse-e2e-sorted.png")
    check(os.path.getsize(path) > 10_000, "screenshot saved (%s)" % path)


# Each limit leaves room for the test's slowest wait on a busy machine (CI runs the
# display tests beside the build); the whole script stays well inside its CTest TIMEOUT.
TESTS = [
    (table_shows, 180),
    (right_drag_stages_and_deletes, 150),
    (left_drag_moves_a_row, 90),
    (header_drag_reorders_columns, 300),
    (header_clicks_cycle_the_sort, 150),
]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "mouse-e2e", start_limit=240, total=360)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
