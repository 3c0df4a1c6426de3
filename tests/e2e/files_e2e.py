#!/usr/bin/env python3
"""Files into and out of the real kelvra, under Xvfb through WebKitWebDriver: a CSV given at
launch and a workbook given to a second launch open as tables with their toasts, "This table
→ Excel" writes through the real save dialog a workbook that openpyxl reads back with the
table's cells, the start card's three buttons (the open dialog among them) do their work, and
files dragged from another window open only when dropped, once each.
The files are made by the test; the dialogs are driven with X key input.

    files_e2e.py KELVRA FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys
import time

import openpyxl

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, new_workspace, run_suite  # noqa: E402
from display import PATIENCE, WebDriver, XKeys, XPointer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# A quoted comma, a non-ASCII letter, numbers, codes whose leading zeros must stay, a formula-like text.
SALES_CSV = ('Name,City,Amount,Code,Note\n'
             'Ann Lee,Oslo,2.5,007,=1+1\n'
             'Bo Chen,\u00c5re,10,042,\n'
             'Cy Ray,"Hampton, VA",-3.25,100,paid\n')

BOOK_SHEETS = [
    ("Q3", [["Item", "Qty", "Price"], ["Pens", 12, 1.5], ["Paper", 3, 4.25]]),
    ("Notes", [["Note"], ["Checked by Ana"]]),
]
BOOK_ROWS = {"Q3": [["Pens", "12", "1.5"], ["Paper", "3", "4.25"]], "Notes": [["Checked by Ana"]]}

PEOPLE_JSON = [{"Name": "Ann", "Age": 31}, {"Name": "Bo", "Age": 42}]

INVOKE = """const [cmd, args, done] = arguments;
window.__KELVRA__.invoke(cmd, args).then(v => done({ok: true, v}), e => done({ok: false, e: String(e)}));"""

TABS = "return [...document.querySelectorAll('.tabs .tab .tab-name')].map(t => t.innerText.trim())"


def xpath_text(s):
    return "'%s'" % s if "'" not in s else 'concat(%s)' % ", \"'\", ".join("'%s'" % p for p in s.split("'"))


def cell_text(v):
    """A workbook cell as the table shows it: whole numbers without ".0", an empty cell as ""."""
    if v is None:
        return ""
    if isinstance(v, float) and v.is_integer():
        return str(int(v))
    return str(v)


class Run(suite.Run):
    def __init__(self, kelvra, fake, artifacts):
        super().__init__(kelvra, None, fake, artifacts)

    def open(self):
        self.files = os.path.join(self.desk.tmp, "files")
        os.makedirs(self.files)
        self.sales = os.path.join(self.files, "sales.csv")
        with open(self.sales, "w", encoding="utf-8") as f:
            f.write(SALES_CSV)
        self.book = os.path.join(self.files, "books.xlsx")
        wb = openpyxl.Workbook()
        wb.remove(wb.active)
        for name, rows in BOOK_SHEETS:
            ws = wb.create_sheet(name)
            for r in rows:
                ws.append(r)
        wb.save(self.book)
        self.people = os.path.join(self.files, "people.json")
        with open(self.people, "w") as f:
            json.dump(PEOPLE_JSON, f)
        self.env = account_env(self.desk, self.fake)
        self.wd = WebDriver(self.desk, self.env)
        self.wd.start(self.kelvra, ["--automation", self.sales])
        self.keys = XKeys(self.desk)

    def call(self, cmd, args=None):
        r = self.wd.run_async(INVOKE, cmd, args or {})
        if not r.get("ok"):
            raise RuntimeError("%s failed: %s" % (cmd, r.get("e")))
        return r["v"]

    def table(self, name):
        """The open table called name, from the native list."""
        found = [t for t in self.call("list_datasets") if t.get("name") == name]
        return found[0] if found else None

    def rows(self, name):
        page = self.call("query_page", {"req": {"id": self.table(name)["id"], "offset": 0, "limit": 50}})
        return page["rows"]

    def toasts(self):
        return self.wd.toasts()

    def wait_toast(self, want, timeout=2 * PATIENCE):
        """Waits until the page has shown the toast want; the toasts so far."""
        self.wd.until(lambda: want in self.toasts(), "the toast %r (seen: %r)" % (want, self.toasts()), timeout, show=".toast")
        return self.toasts()

    def wait_tabs(self, names, timeout=PATIENCE):
        """Waits until the tab bar holds every name; its tabs."""
        return self.wd.until(lambda: (lambda t: t if all(n in t for n in names) else None)(self.wd.run(TABS)),
                             "the tabs %r" % (names,), timeout, show=".tabs")

    def button(self, text, within=""):
        self.wd.click_on("%s//button[starts-with(normalize-space(.), %s)]" % (within, xpath_text(text)), using="xpath")

    def menu(self, text):
        self.wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), %s)]" % xpath_text(text), using="xpath")

    def new_workspace(self, name):
        """A new, empty workspace through the workspace menu; waits for its start card."""
        wd = self.wd
        new_workspace(wd, name)
        wd.find(".start-card", 2 * PATIENCE)


def colours(png):
    out = subprocess.run(["identify", "-format", "%k", png], capture_output=True, text=True, timeout=PATIENCE)
    return int(out.stdout.strip() or 0)


def file_given_at_launch(run):
    wd = run.wd
    wd.find("input[type=email]", 2 * PATIENCE)
    wd.watch_toasts(clear=True)
    fill_sign_in(wd)
    seen = run.wait_toast("Loaded sales.csv \u2014 3 rows", 3 * PATIENCE)
    check(True, "the file given at launch opens once signed in: %r" % seen)
    check(run.wait_tabs(["sales.csv"]) == ["sales.csv"], "its table is the one tab")
    wd.until(lambda: wd.run("const t = document.querySelector('.tab.active .tab-name'); return !!t && t.innerText.trim() === 'sales.csv'"),
             "the sales.csv tab active")
    rows = run.rows("sales.csv")
    check(rows == [["Ann Lee", "Oslo", "2.5", "007", "=1+1"], ["Bo Chen", "\u00c5re", "10", "042", ""],
                   ["Cy Ray", "Hampton, VA", "-3.25", "100", "paid"]], "the table holds the file's cells (%r)" % (rows,))
    taken = run.call("take_pending_file")
    check(taken is None, "the launch file is taken once (%r)" % (taken,))


def file_given_to_a_second_launch(run):
    wd = run.wd
    wd.watch_toasts(clear=True)
    second = subprocess.run([run.kelvra, "books.xlsx"], cwd=run.files, env=run.env, timeout=2 * PATIENCE,
                            capture_output=True, text=True)
    check(second.returncode == 0, "the second launch hands the workbook over and ends with 0 (%r)" % second.stderr[-300:])
    seen = run.wait_toast("Loaded 2 sheets as tables")
    check(seen[-2:] == ["Reading workbook\u2026", "Loaded 2 sheets as tables"], "the running app opens both sheets (%r)" % seen)
    # The shell keeps the path for a page that is not listening yet; left there, the next
    # sign-in would open the workbook a second time.
    left = run.call("take_pending_file")
    check(left is None, "nothing is left pending to open again (%r)" % (left,))
    tabs = run.wait_tabs(["Q3", "Notes"])
    check(tabs == ["sales.csv", "Q3", "Notes"], "each sheet is a tab after the launch file's (%r)" % tabs)
    for name, want in BOOK_ROWS.items():
        got = run.rows(name)
        check(got == want, "the sheet %s holds its cells (%r)" % (name, got))
    wd.until(lambda: wd.run("const t = document.querySelector('.tab.active .tab-name'); return !!t && t.innerText.trim() === 'Notes'"),
             "the last sheet active")
    wd.find(".grid-view")
    wd.until(lambda: wd.run("return [...document.querySelectorAll('.grid-view .g-cell')].some(e => e.innerText.trim() === 'Checked by Ana')"),
             "the grid to draw the Notes sheet")
    path = run.shot("files-e2e-opened.png")
    deadline = time.time() + PATIENCE
    while colours(path) <= 8 and time.time() < deadline:
        time.sleep(0.5)
        path = run.shot("files-e2e-opened.png")
    check(colours(path) > 8, "a screenshot of the opened files (%s)" % path)


def table_to_excel_through_the_save_dialog(run):
    wd = run.wd
    wd.click_on("//div[@class='tabs']//*[@role='tab'][.//span[@class='tab-name' and normalize-space(.)='sales.csv']]", using="xpath")
    wd.until(lambda: wd.run("const t = document.querySelector('.tab.active .tab-name'); return !!t && t.innerText.trim() === 'sales.csv'"),
             "the sales.csv tab active")
    wd.watch_toasts(clear=True)
    out = os.path.join(run.files, "out", "sales export.xlsx")
    os.makedirs(os.path.dirname(out))
    run.button("Save", "//div[contains(@class,'topbar')]")
    run.menu("This table \u2192 Excel")
    run.keys.enter_path("Export to Excel", out)
    run.wait_toast("Exported to Excel \u2713")
    check(os.path.isfile(out), "the workbook is written where the dialog was told")
    book = openpyxl.load_workbook(out)
    names = book.sheetnames
    check(len(names) == 2 and names[1] == "_Kelvra" and book[names[1]].sheet_state == "hidden",
          "one sheet for the table, then the hidden _Kelvra (%r)" % names)
    got = [[cell_text(v) for v in r] for r in book[names[0]].iter_rows(values_only=True)]
    want = [["Name", "City", "Amount", "Code", "Note"]] + run.rows("sales.csv")
    check(got == want, "openpyxl reads the table's cells back (%r)" % (got,))
    kinds = [type(c.value).__name__ for c in book[names[0]][2]]
    check(kinds[:2] == ["str", "str"] and kinds[3:] == ["str", "str"], "codes and texts stay texts (%r)" % kinds)
    check(book[names[0]]["E2"].data_type != "f", "a text that looks like a formula is no formula")


def start_card_buttons(run):
    wd = run.wd
    run.new_workspace("Start")
    check(run.wd.run("return document.querySelector('.start-card h2').innerText.trim()") == "Drop a data file to begin",
          "an empty workspace shows the start card")
    wd.watch_toasts(clear=True)
    run.button("Open a file", "//div[contains(@class,'start-card')]")
    run.keys.enter_path("Open", run.people, location=True)
    seen = run.wait_toast("Loaded people.json \u2014 2 rows")
    check(seen[-2:] == ["Reading file\u2026", "Loaded people.json \u2014 2 rows"], "Open a file → the open dialog opens the file (%r)" % seen)
    check(run.wait_tabs(["people.json"]) == ["people.json"], "as this workspace's one tab")

    run.new_workspace("Sample")
    wd.watch_toasts(clear=True)
    run.button("Try sample data", "//div[contains(@class,'start-card')]")
    seen = run.wait_toast("Loaded sample_customers.csv \u2014 5,000 rows")
    check(seen[-2:] == ["Generating sample\u2026", "Loaded sample_customers.csv \u2014 5,000 rows"], "Try sample data loads the sample (%r)" % seen)
    check(run.wait_tabs(["sample_customers.csv"]) == ["sample_customers.csv"], "as a tab")

    run.new_workspace("Blank")
    wd.watch_toasts(clear=True)
    run.button("Start a blank table", "//div[contains(@class,'start-card')]")
    seen = run.wait_toast("Blank table created \u2014 double-click a cell to type")
    check(True, "Start a blank table makes one and says so")
    tabs = wd.until(lambda: wd.run(TABS), "a tab for the blank table")
    check(len(tabs) == 1 and wd.run("return !document.querySelector('.start-card')") and bool(wd.find(".grid-view")),
          "and shows it in place of the start card (%r)" % tabs)


class DragSource:
    """drag_source.py's window at (x, y) offering the files; carried with the display's own pointer."""

    def __init__(self, run, x, y, files):
        self.proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "drag_source.py"), str(x), str(y)] + files,
                                     env=run.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        run.desk.procs.append(self.proc)
        line = self.proc.stdout.readline().split()
        if not line or line[0] != "READY":
            raise RuntimeError("the drag source did not start (%r)" % line)
        ox, oy, w, h = map(int, line[1:5])
        self.centre = (ox + w // 2, oy + h // 2)

    def wait_ended(self):
        """The source's own word that its drag is over (dropped or let go)."""
        if self.proc.stdout.readline().strip() != "ENDED":
            raise RuntimeError("the drag source ended without its drag ending")

    def close(self):
        self.proc.terminate()
        self.proc.wait(PATIENCE)


def carry(xp, start, end, steps=16):
    (x0, y0), (x1, y1) = start, end
    for i in range(1, steps + 1):
        xp._move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, 40)


MARKED = "const c = document.querySelector('.start-card'); return !!c && c.classList.contains('drop-target')"


def drop_files(run, files, x=1080, y=720):
    """Presses on a drag source of files, carries it to the middle of the window and waits for the start
    card's mark; checks nothing opened while the button is held; lets go there."""
    wd, xp = run.wd, run.xp
    src = DragSource(run, x, y, files)
    w, h = wd.run("return [window.innerWidth, window.innerHeight]")
    (tx, ty), = xp._points((w // 3, h // 3))
    xp._move(*src.centre, 40)
    xp._button(WebDriver.LEFT, True, 60)
    carry(xp, src.centre, (tx, ty))
    wd.until(lambda: wd.run(MARKED), "the start card marked as a drop target")
    return src, (tx, ty)


def files_dropped_on_the_window(run):
    wd = run.wd
    run.xp = XPointer(run.desk, wd)
    names = ["north.csv", "south.csv", "east.csv", "west.csv", "stray.csv"]
    paths = {}
    for i, n in enumerate(names):
        paths[n] = os.path.join(run.files, n)
        with open(paths[n], "w") as f:
            f.write("k,v\n%s,%d\n" % (n, i))

    # The session's first drop: three files at once open as three tables, once each, only on the drop.
    run.new_workspace("Drops")
    wd.watch_toasts(clear=True)
    src, _ = drop_files(run, [paths[n] for n in names[:3]])
    held = wd.settle(lambda: (wd.run(TABS), len(run.toasts())), quiet=1.0)
    check(held == ([], 0), "nothing opens while the button is still held (%r)" % (held,))
    run.xp._button(WebDriver.LEFT, False)
    src.wait_ended()
    tabs = run.wait_tabs(names[:3], 2 * PATIENCE)
    tabs = wd.settle(lambda: wd.run(TABS), quiet=1.5)
    check(sorted(tabs) == sorted(names[:3]), "one drop of three files opens the three, once each (%r)" % tabs)
    src.close()

    # Carried in, then back out and let go outside: nothing opens, then or with the next drag.
    run.new_workspace("Left")
    wd.watch_toasts(clear=True)
    src, inside = drop_files(run, [paths["stray.csv"]])
    carry(run.xp, inside, src.centre)  # the pointer's place is known: the page sees no moves during a drag
    wd.until(lambda: not wd.run(MARKED), "the mark gone when the drag left the window")
    run.xp._button(WebDriver.LEFT, False)
    src.wait_ended()
    src.close()
    after = wd.settle(lambda: (wd.run(TABS), run.toasts()), quiet=1.5)
    check(after == ([], []), "a drag released outside opens nothing (%r)" % (after,))

    src, _ = drop_files(run, [paths["west.csv"]])
    run.xp._button(WebDriver.LEFT, False)
    src.wait_ended()
    run.wait_tabs(["west.csv"], 2 * PATIENCE)
    tabs = wd.settle(lambda: wd.run(TABS), quiet=1.5)
    check(tabs == ["west.csv"], "the next drop opens its own file only (%r)" % tabs)
    src.close()


TESTS = [
    (file_given_at_launch, 240),
    (file_given_to_a_second_launch, 150),
    (table_to_excel_through_the_save_dialog, 150),
    (start_card_buttons, 240),
    (files_dropped_on_the_window, 240),
]


def main(kelvra, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, fake, artifacts), artifacts, "files-e2e", start_limit=240, total=780)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:4])))
