#!/usr/bin/env python3
"""The grid in the real kelvra, end to end, under Xvfb through WebKitWebDriver: a
table of a million rows shows, Ctrl+G jumps to a row with one page read, a
cell edited with the mouse and keyboard comes back with Ctrl+Z, and a search filters
the grid (its time from the first key printed beside the bare count and page read). The table is made
with kelvra-call in the data directory before the app starts.

    grid_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

ROWS = 1_000_000

# The page's bridge object is frozen, so the calls are counted where every one of them
# is serialised for the shell. Only command names are kept (with the window of a page
# read and the size, place and snapshot flag of a pasted block).
COUNT_CALLS = """if (!window.__calls) {
  window.__calls = [];
  const plain = JSON.stringify;
  JSON.stringify = function (v, ...rest) {
    if (v && typeof v === 'object' && v.kind === 'invoke' && typeof v.cmd === 'string') {
      const req = v.args && v.args.req;
      window.__calls.push(
        v.cmd === 'query_page' ? v.cmd + ' ' + req.offset + '+' + req.limit
        : v.cmd === 'paste_block' ? v.cmd + ' ' + req.rows.length + ' @' + req.at_row + (req.snapshot ? ' snapshot' : '')
        : v.cmd);
    } else if (v && typeof v === 'object' && v.kind === 'shell' && typeof v.service === 'string') {
      window.__calls.push('shell ' + v.service);
    }
    return plain.call(this, v, ...rest);
  };
}
window.__calls.length = 0;
return true;"""

# The text of row number `pos` (0-based), column c, if it is drawn and inside the grid's viewport.
CELL = """const [pos, c] = arguments;
const g = document.querySelector('.grid-view');
const row = g && g.querySelector('[data-pos="' + pos + '"]');
if (!row) return null;
const cells = row.querySelectorAll('.g-cell');
const box = row.getBoundingClientRect(), port = g.getBoundingClientRect();
const seen = box.top >= port.top && box.bottom <= port.bottom;
return {num: row.querySelector('.g-num').innerText.trim(), text: cells[c] ? cells[c].innerText.trim() : null, seen};"""

# Where the cursor is: its row number (0-based) and column (0 is the first data column).
CURSOR = """const c = document.querySelector('.grid-view .g-cell.cursor');
const row = c && c.closest('[data-pos]');
return row ? [+row.dataset.pos, [...row.querySelectorAll('.g-cell')].indexOf(c)] : null;"""

# Notes when row `pos` first shows `want` in column c on screen, by this window's clock.
WATCH_CELL = """const [pos, c, want] = arguments;
window.__shownAt = null;
if (window.__cellWatch) window.__cellWatch.disconnect();
const look = () => {
  const g = document.querySelector('.grid-view');
  const row = g && g.querySelector('[data-pos="' + pos + '"]');
  const cell = row && row.querySelectorAll('.g-cell')[c];
  if (!cell || cell.innerText.trim() !== want) return;
  const box = row.getBoundingClientRect(), port = g.getBoundingClientRect();
  if (box.top >= port.top && box.bottom <= port.bottom && window.__shownAt === null) window.__shownAt = Date.now();
};
window.__cellWatch = new MutationObserver(look);
window.__cellWatch.observe(document.body, {childList: true, subtree: true, characterData: true});
return true;"""

# Waits in the page, so no polling from the test competes with the page's work.
WAIT_SHOWN = """const [ms, done] = arguments;
const t0 = Date.now();
(function look() { if (window.__shownAt !== null || Date.now() - t0 > ms) done(window.__shownAt); else setTimeout(look, 20); })();"""

# Notes when Enter goes down in the cell editor, by this window's clock.
WATCH_ENTER = """window.__enterAt = null;
if (!window.__enterWatch) {
  window.__enterWatch = true;
  document.addEventListener('keydown', e => {
    if (e.key === 'Enter' && e.target.classList && e.target.classList.contains('g-editor')) window.__enterAt = Date.now();
  }, true);
}
return true;"""


# The bare work of a search: the count over every column, then the first page, timed in the page.
BARE_SEARCH = """const [id, text, done] = arguments;
const inv = (c, a) => window.__KELVRA__.invoke(c, a);
(async () => {
  const t0 = performance.now();
  const n = await inv('count_rows', {req: {id, filter: text, conds: [], diffs_only: false}});
  const t1 = performance.now();
  await inv('query_page', {req: {id, offset: 0, limit: 100, filter: text, conds: [], diffs_only: false}});
  return [n, t1 - t0, performance.now() - t1];
})().then(done, e => done('error: ' + e));"""

# Notes, by the page's clock, the search box's first key and the first frame whose grid
# holds exactly the n matching rows.
WATCH_SEARCH = """const [text, n] = arguments;
window.__firstKey = null;
window.__lastKey = null;
window.__filtered = null;
document.querySelector('.search-box').addEventListener('keydown', () => {
  if (window.__filtered !== null) return;
  window.__lastKey = performance.now();
  if (window.__firstKey === null) window.__firstKey = window.__lastKey;
}, true);
const look = () => {
  const g = document.querySelector('.grid-view');
  const row = p => g && g.querySelector('.g-row[data-pos="' + p + '"]');
  if (window.__firstKey !== null && row(0) && row(n - 1) && !row(n)
      && row(0).innerText.includes(text) && row(n - 1).innerText.includes(text)) window.__filtered = performance.now();
  else requestAnimationFrame(look);
};
requestAnimationFrame(look);
return true;"""


def name_of(i):
    return "Item %d" % i


def make_table(call, desk):
    """A table of ROWS rows made in the data directory's workspace."""
    args = os.path.join(desk.tmp, "big.json")
    with open(args, "w") as f:
        # The same text json.dumps makes of each row, in half the time: on a busy machine
        # making the table is most of the start.
        rows = ('["%d", "%s", "%d.%02d"]' % (i, name_of(i), i % 1000, i % 100) for i in range(1, ROWS + 1))
        f.write('{"name": "Big", "columns": ["id", "name", "amount"], "rows": [')
        f.write(",".join(rows))
        f.write("]}")
    env = dict(os.environ, XDG_DATA_HOME=desk.data)
    out = subprocess.run([call, "create_table", "@" + args], env=env, capture_output=True, text=True, timeout=400)
    answer = json.loads(out.stdout.strip().splitlines()[-1]) if out.stdout.strip() else {"error": out.stderr}
    if "error" in answer or answer.get("rows") != ROWS:
        raise RuntimeError("create_table did not make the table: %r" % (answer,))
    os.remove(args)
    money = subprocess.run([call, "field_set", json.dumps({"def": {"table": "Big", "column": "amount", "kind": "money"}})],
                           env=env, capture_output=True, text=True, timeout=120)
    if "error" in money.stdout or money.returncode != 0:
        raise RuntimeError("field_set did not make amount a money column: %s %s" % (money.stdout, money.stderr))
    return answer


class Run(suite.Run):
    def open(self):
        t0 = time.time()
        self.table = make_table(self.call, self.desk)
        print("   (the table made in %.1f s)" % (time.time() - t0), flush=True)
        env = account_env(self.desk, self.fake)
        self.wd = WebDriver(self.desk, env)
        self.wd.start(self.kelvra, ["--automation"])

    def cell(self, pos, c):
        return self.wd.run(CELL, pos, c)

    def wait_cell(self, pos, c, want, timeout=PATIENCE):
        deadline = time.time() + timeout
        got = None
        while time.time() < deadline:
            got = self.cell(pos, c)
            if got and got["text"] == want and got["seen"]:
                return got
            time.sleep(0.05)
        return got

    def shows(self, pos, c, want, timeout=PATIENCE):
        """True once the cell shows want on screen."""
        got = self.wait_cell(pos, c, want, timeout)
        return bool(got) and got["text"] == want and got["seen"]

    def showing(self, pos, c, want, timeout=PATIENCE):
        """Waits until the cell shows want on screen, and fails saying what it showed."""
        got = self.wait_cell(pos, c, want, timeout)
        if not (got and got["text"] == want and got["seen"]):
            raise self.wd.timed_out("row %d to show %r in column %d" % (pos + 1, want, c), timeout, got)

    def cursor(self):
        return self.wd.run(CURSOR)

    def quiet(self, seconds=1.0):
        """Waits until this window's page has sent no command for a while: what an input
        before started (reads, totals) is done."""
        wd = self.wd
        wd.run(COUNT_CALLS)
        wd.settle(lambda: wd.run("return window.__calls.length"), quiet=seconds)

    def cursor_on(self, pos, c=None, timeout=PATIENCE):
        """Waits until the cursor sits on row pos (and column c): keys act from there."""
        self.wd.until(lambda: (lambda at: at and at[0] == pos and (c is None or at[1] == c))(self.cursor()),
                      "the cursor on row %d%s" % (pos + 1, "" if c is None else ", column %d" % c), timeout)

    def click_cell(self, pos, nth):
        """Clicks a cell (nth child of its row: the row number is the first) once its row has
        loaded, and waits for the cursor to land on it."""
        self.wd.until(lambda: (self.cell(pos, nth - 2) or {}).get("text") not in (None, ""),
                      "row %d to load" % (pos + 1))
        self.wd.click_on('.grid-view [data-pos="%d"] .g-cell:nth-child(%d)' % (pos, nth))
        self.cursor_on(pos, nth - 2)

    def go_to_row(self, number):
        """Ctrl+G, the row number and Enter."""
        wd = self.wd
        wd.keys(WebDriver.CTRL, "g")
        wd.type_on(".dialog input", "%d" % number + WebDriver.ENTER)

    def edit(self, pos, text):
        """Opens the editor on row pos's name with a double-click and types text over its value."""
        wd = self.wd
        css = '.grid-view [data-pos="%d"] .g-cell:nth-child(3)' % pos
        editor = wd.double_click_until(css, lambda: (wd.request("POST", wd.s("/elements"), {
            "using": "css selector", "value": ".grid-view .g-editor"}) or [{}])[0].get(WebDriver.ELEMENT),
            "the cell editor")
        value = wd.run("return document.querySelector('.g-editor').value")
        # Select the old text with keys: WebDriver's clear would leave the editor, which saves.
        wd.focused(".grid-view .g-editor")
        wd.keys(WebDriver.CTRL, "a")
        wd.until(lambda: wd.run("const e = document.querySelector('.g-editor');"
                                "return !!e && e.selectionStart === 0 && e.selectionEnd === e.value.length"),
                 "the editor's text selected", show=".g-editor")
        wd.type(editor, text + WebDriver.ENTER)
        return value


def sign_in(run):
    """Signs in on the first screen and waits for the grid."""
    wd = run.wd
    wd.find("input[type=email]", 2 * PATIENCE)
    fill_sign_in(wd)
    wd.find(".grid-view", 2 * PATIENCE)


def big_table_shows(run):
    wd = run.wd
    sign_in(run)
    first = run.wait_cell(0, 1, name_of(1))
    check(bool(first) and first["text"] == name_of(1) and first["num"] == "1",
          "the million-row table shows its first row (%r)" % (first,))
    check(wd.run("return !document.querySelector('.guard')"), "no error card")
    heads = wd.run("return [...document.querySelectorAll('.g-header .g-cell')].map(e => e.innerText.trim())")
    check(heads[:3] == ["id", "name", "amount"] or all(h.startswith(n) for h, n in zip(heads, ["id", "name", "amount"])),
          "the column heads name the columns (%r)" % (heads,))


def jump_with_ctrl_g(run):
    wd = run.wd
    run.click_cell(2, 3)
    wd.run(COUNT_CALLS)
    wd.keys(WebDriver.CTRL, "g")
    box = wd.find_ready(".dialog input")
    title = wd.run("return document.querySelector('.dialog h3').innerText")
    check(title.replace(",", "") == "Go to row (1–1000000)", "Ctrl+G asks which row (%r)" % title)
    wd.type(box, "500001" + WebDriver.ENTER)
    got = run.wait_cell(500_000, 1, name_of(500_001))
    check(bool(got) and got["num"].replace(",", "") == "500001" and got["text"] == name_of(500_001),
          "row 500,001 shows in the grid (%r)" % (got,))
    # Anything a late scroll would still ask for: the calls once none came for a second.
    calls = wd.settle(lambda: wd.run("return window.__calls.slice()"), quiet=1.0)
    check(sum(c.startswith("query_page") for c in calls) == 1, "exactly one query_page for the jump (%r)" % (calls,))
    cursor = wd.poll(lambda: (run.cursor() or [None])[0], 500_000)
    check(cursor == 500_000, "the cursor sits on the row jumped to (%r)" % (cursor,))


# Every key the page heard, and where the focus went after it.
WATCH_KEYS = """window.__keys = [];
document.addEventListener('keydown', e => window.__keys.push(e.key + (e.shiftKey ? '+shift' : '')), true);
return true;"""


def tab_and_page_keys(run):
    """Tab and Shift+Tab move the cursor along the row and keep the grid; PgDn moves it down a page."""
    wd = run.wd
    tab, shift, page_down = "\ue004", "\ue008", "\ue00f"
    run.go_to_row(500_004)
    run.cursor_on(500_003)
    run.click_cell(500_003, 3)
    wd.run(WATCH_KEYS)
    wd.keys(tab)
    run.cursor_on(500_003, 2)
    wd.keys(shift, tab)
    run.cursor_on(500_003, 1)
    inside = wd.run("const a = document.activeElement; return !a || a === document.body || !!a.closest('.grid-view')")
    check(inside, "Shift+Tab moves the cursor back and the grid keeps the keys (%r)" % wd.run("return window.__keys"))
    wd.keys(page_down)
    wd.until(lambda: (run.cursor() or [0])[0] > 500_010, "the cursor a page further down")
    at = run.cursor()
    check(at[1] == 1, "PgDn moves the cursor down a page in its column (%r)" % (at,))


def edit_and_undo(run):
    wd = run.wd
    # A double-click on a row still loading opens nothing: the row must show first.
    run.showing(500_003, 1, name_of(500_004))
    value = run.edit(500_003, "Edited by hand")
    check(value == name_of(500_004), "double-click opens the editor on the cell's value (%r)" % value)
    got = run.wait_cell(500_003, 1, "Edited by hand")
    check(bool(got) and got["text"] == "Edited by hand", "Enter saves and the grid shows the new value (%r)" % (got,))
    # The grid shows the value before the native side has it; read until it is stored.
    read = """const done = arguments[0];
window.__KELVRA__.invoke('query_page', {req: {id: arguments[1], offset: 500003, limit: 1}})
  .then(p => done(JSON.stringify(p)), e => done('error: ' + e));""".replace("arguments[1]", json.dumps(run.table["id"]))
    deadline = time.time() + PATIENCE
    stored = wd.run_async(read)
    while "Edited by hand" not in (stored or "") and time.time() < deadline:
        time.sleep(0.2)
        stored = wd.run_async(read)
    check("Edited by hand" in (stored or ""), "the new value is stored (%s)" % (stored or "")[:200])
    path = run.shot("grid-e2e-edited.png")
    check(os.path.getsize(path) > 10_000, "grid screenshot saved (%s)" % path)
    wd.keys(WebDriver.CTRL, "z")
    got = run.wait_cell(500_003, 1, name_of(500_004))
    check(bool(got) and got["text"] == name_of(500_004), "Ctrl+Z puts the old value back (%r)" % (got,))


def second_window_follows(run):
    wd = run.wd
    main = wd.handles()[0]
    ws = wd.run_async("""const done = arguments[0];
window.__KELVRA__.invoke('workspace_list', {}).then(l => done(l.find(w => w.current).id), e => done(null));""")
    opened = wd.run_async("""const [ws, done] = arguments;
window.__KELVRA__.invoke('window_open', {label: 'w-gridside', title: 'Side', workspace: ws})
  .then(() => done(true), e => done(String(e)));""", ws)
    check(opened is True, "a second window opens on the workspace (%r)" % (opened,))
    side = next(h for h in wd.wait_handles(2) if h != main)
    wd.switch_to(side)
    # A window on the whole workspace shows its last table; one given no tables asks which.
    # A new window starts a page of its own: on a busy machine that takes a while.
    wd.find(".grid-view, .picker", 2 * PATIENCE)
    if wd.run("return !!document.querySelector('.picker')"):
        wd.click_on("//div[contains(@class,'picker')]//button[starts-with(normalize-space(.), 'Big')]", using="xpath")
    wd.find(".grid-view")
    run.showing(0, 1, name_of(1))
    run.click_cell(1, 3)
    run.go_to_row(500_001)
    check(run.shows(500_003, 1, name_of(500_004)), "the second window shows row 500,004")
    # The second is the app's: both windows are done with what came before (the jump's
    # reads, the totals), and the time is taken by the pages' clocks, from Enter in the
    # first window to the edit drawn in the second, while the test only waits.
    run.quiet()
    wd.run(WATCH_CELL, 500_003, 1, "Seen over there")

    wd.switch_to(main)
    run.showing(500_003, 1, name_of(500_004))
    run.quiet()
    wd.run(WATCH_ENTER)
    run.edit(500_003, "Seen over there")
    saved = time.time()
    enter_at = wd.run("return window.__enterAt")
    wd.switch_to(side)
    wd.run_async(WAIT_SHOWN, 1000 * PATIENCE)
    got = run.wait_cell(500_003, 1, "Seen over there")
    seen = time.time() - saved
    shown_at = wd.run("window.__cellWatch.disconnect(); return window.__shownAt")
    took = (shown_at - enter_at) / 1000 if shown_at and enter_at else None
    # How soon is a figure, printed beside its 1 s target, not a check: a loaded machine
    # stretches it without anything being wrong.
    check(bool(got) and got["text"] == "Seen over there" and took is not None,
          "the second window shows the edit (%r)" % (got,))
    print("   figure: the edit was drawn in the second window %s after Enter, by the pages' clocks "
          "(target 1 s; the test saw it %.2f s after the keys went)"
          % ("%.2f s" % took if took is not None else "never", seen), flush=True)

    wd.keys(WebDriver.CTRL, "z")
    check(run.shows(500_003, 1, name_of(500_004)), "Ctrl+Z in the second window undoes it there")
    wd.switch_to(main)
    check(run.shows(500_003, 1, name_of(500_004)), "and in the first window")
    path = run.shot("grid-e2e-two-windows.png")
    check(os.path.getsize(path) > 10_000, "two-window screenshot saved (%s)" % path)


def fill_down_two_columns(run):
    wd = run.wd
    up, right, shift, end = "\ue013", "\ue014", "\ue008", "\ue010"
    run.click_cell(500_003, 3)
    wd.keys(WebDriver.CTRL, end)
    check(run.shows(ROWS - 1, 1, name_of(ROWS)), "Ctrl+End shows the last row")
    # Each key acts from where the one before left the cursor: wait for it to land.
    run.cursor_on(ROWS - 1, 1)
    wd.keys(up)
    run.cursor_on(ROWS - 2, 1)
    wd.keys(up)
    run.cursor_on(ROWS - 3, 1)
    wd.keys(shift, right)
    wd.until(lambda: wd.run("const r = document.querySelector('.grid-view [data-pos=\"%d\"]');"
                            "return !!r && r.querySelectorAll('.g-cell.cursor, .g-cell.cellsel').length === 2" % (ROWS - 3)),
             "name and amount of row %d selected" % (ROWS - 2))
    wd.keys(WebDriver.CTRL, "d")
    top = ROWS - 2  # 1-based number of the row copied from
    want = [name_of(top), "%d.%02d" % (top % 1000, top % 100)]
    read = """const [id, done] = [arguments[0], arguments[1]];
window.__KELVRA__.invoke('query_page', {req: {id, offset: %d, limit: 3}}).then(p => done(p.rows), e => done(String(e)));""" % (ROWS - 3)
    deadline = time.time() + PATIENCE
    rows = None
    while time.time() < deadline:
        rows = wd.run_async(read, run.table["id"])
        if isinstance(rows, list) and [r[1:] for r in rows] == [want] * 3:
            break
        time.sleep(0.2)
    check(isinstance(rows, list) and [r[1:] for r in rows] == [want] * 3,
          "Ctrl+D copies both columns of the row into the rows below it (%r)" % (rows,))
    check(run.shows(ROWS - 1, 2, want[1]), "and the grid shows it")
    wd.keys(WebDriver.CTRL, "z")
    check(run.shows(ROWS - 1, 1, name_of(ROWS)), "one Ctrl+Z takes the fill back")


# The table as the native side has it: its row count and the rows at some positions.
READ_BACK = """const [id, spans, done] = arguments;
Promise.all([window.__KELVRA__.invoke('count_rows', {req: {id}}),
             ...spans.map(([offset, limit]) => window.__KELVRA__.invoke('query_page', {req: {id, offset, limit}}))])
  .then(([n, ...pages]) => done({count: n, rows: pages.map(p => p.rows)}), e => done(String(e)));"""

# Every progress text and toast the main screen shows, in order, however briefly.
WATCH_PROGRESS = """window.__progress = [];
window.__toasts = [];
if (window.__progressWatch) window.__progressWatch.disconnect();
window.__progressWatch = new MutationObserver(() => {
  const p = document.querySelector('.paste-progress');
  const t = p ? p.innerText.trim() : null;
  if (t && window.__progress[window.__progress.length - 1] !== t) window.__progress.push(t);
  const toast = document.querySelector('.toast');
  const said = toast ? toast.innerText.trim() : null;
  if (said && window.__toasts[window.__toasts.length - 1] !== said) window.__toasts.push(said);
});
window.__progressWatch.observe(document.body, {childList: true, subtree: true, characterData: true});
return true;"""

PASTED = 25_000


def short(v):
    return repr(v)[:300]


def pasted_row(i):
    return ["P%d" % i, "Pasted %d" % i, "%d.25" % (i % 1000)]


def paste_25000_rows_in_blocks(run):
    wd = run.wd
    at = ROWS - 10_000  # overwrites the last 10,000 rows and adds 15,000 past the end
    spans = [[at - 1, 3], [ROWS - 3, 3]]
    before = wd.run_async(READ_BACK, run.table["id"], spans)
    check(isinstance(before, dict) and before["count"] == ROWS, "the table has its rows before the paste (%s)" % short(before))

    # The text goes on the display's clipboard through the shell, as a copy in another app would put it.
    text = "\n".join("\t".join(pasted_row(i)) for i in range(1, PASTED + 1)) + "\n"
    put = wd.run_async("""const [text, done] = arguments;
window.__KELVRA__.shell('clipboard:write_text', {text}).then(() => done(true), e => done(String(e)));""", text)
    check(put is True, "the clipboard holds the text (%r)" % (put,))

    run.go_to_row(at + 1)
    check(run.shows(at, 1, name_of(at + 1)), "the grid shows row %d" % (at + 1))
    # A click on the id cell makes it the paste's corner.
    run.click_cell(at, 2)
    wd.run(COUNT_CALLS)
    wd.run(WATCH_PROGRESS)
    wd.keys(WebDriver.CTRL, "v")
    said = re.compile("Pasted 25[^0-9]?000 rows \u2713")
    deadline = time.time() + 2 * PATIENCE
    toasts = []
    while time.time() < deadline and not any(said.fullmatch(t) for t in toasts):
        time.sleep(0.1)
        toasts = wd.run("return window.__toasts.slice()")
    check(any(said.fullmatch(t) for t in toasts), "the page says “Pasted 25,000 rows ✓” (%r)" % (toasts,))
    check(wd.poll(lambda: wd.run("return !document.querySelector('.paste-progress')"), True),
          "the progress is gone once the paste is through")

    calls = wd.run("return window.__calls.slice()")
    blocks = [c for c in calls if c.startswith("paste_block")]
    want = ["paste_block 10000 @%d snapshot" % at, "paste_block 10000 @%d" % (at + 10_000), "paste_block 5000 @%d" % (at + 20_000)]
    check(blocks == want, "three blocks of 10,000, 10,000 and 5,000 rows, the snapshot on the first (%r)" % (blocks,))
    check("shell clipboard:read_text" in calls, "the page read the shell's clipboard (%r)" % ([c for c in calls if c.startswith("shell")],))
    seen = wd.run("return window.__progress.slice()")
    shown = []
    for t in seen:
        m = re.fullmatch(r"Pasting ([\d,.\s\u202f\xa0]+) / ([\d,.\s\u202f\xa0]+) rows\u2026", t)
        shown.append(m and (int(re.sub(r"\D", "", m.group(1))), int(re.sub(r"\D", "", m.group(2)))))
    check(len(shown) > 0 and all(x and x[1] == PASTED and x[0] in (0, 10_000, 20_000, 25_000) for x in shown)
          and [x[0] for x in shown] == sorted(x[0] for x in shown),
          "the progress counts the rows up to 25,000 (%r)" % (seen,))

    after = wd.run_async(READ_BACK, run.table["id"], [[at, 1], [at + PASTED - 1, 2]])
    check(isinstance(after, dict) and after["count"] == at + PASTED
          and after["rows"] == [[pasted_row(1)], [pasted_row(PASTED)]],
          "the table holds the 25,000 rows from row %d on (%s)" % (at + 1, short(after)))
    got = run.wait_cell(at, 1, pasted_row(1)[1])
    check(bool(got) and got["text"] == pasted_row(1)[1] and got["seen"], "the grid still shows row %d, now the first pasted row (%r)" % (at + 1, got))

    wd.keys(WebDriver.CTRL, "z")
    got = run.wait_cell(at, 1, name_of(at + 1))
    check(bool(got) and got["text"] == name_of(at + 1) and got["seen"], "one Ctrl+Z puts row %d back in the grid (%r)" % (at + 1, got))
    undone = None
    deadline = time.time() + PATIENCE
    while time.time() < deadline:
        undone = wd.run_async(READ_BACK, run.table["id"], spans)
        if undone == before:
            break
        time.sleep(0.2)
    check(undone == before, "and the table is as it was before the paste (%s)" % short(undone))
    wd.run("window.__progressWatch.disconnect(); return true")


def money_total_to_the_cent(run):
    wd = run.wd
    # amount is i % 1000 + (i % 100) / 100 for i in 1..1,000,000.
    want = "499995000.00"
    deadline = time.time() + PATIENCE
    got = None
    while time.time() < deadline:
        got = wd.run("const t = document.querySelectorAll('.g-totals .g-cell')[2]; return t ? t.innerText : null")
        if got and got.replace(",", "").replace("\u202f", "").replace("\xa0", "").strip().endswith(want):
            break
        time.sleep(0.2)
    # The caption stands over the figure: only the figure's end is compared.
    check(bool(got) and got.replace(",", "").replace("\u202f", "").replace("\xa0", "").strip().endswith(want),
          "the money column's total is to the cent (%r)" % (got,))


def search_speed(run):
    """A search on the million rows, from its first key to the filtered grid. Its time is
    printed against the bare count and page read, not asserted: the machine may be shared."""
    wd = run.wd
    text = "Item 43210"
    table = run.table["id"]
    bare = wd.run_async(BARE_SEARCH, table, text)  # also warms what both read
    check(isinstance(bare, list) and bare[0] > 0, "the bare count finds the rows (%r)" % (bare,))
    n = bare[0]
    wd.run(WATCH_SEARCH, text, n)
    wd.type_on(".search-box", text)
    wd.until(lambda: wd.run("return window.__filtered"), "the grid filtered to the %d rows with %r" % (n, text), 3 * PATIENCE)
    took, after_last = wd.run("return [window.__filtered - window.__firstKey, window.__filtered - window.__lastKey]")
    again = wd.run_async(BARE_SEARCH, table, text)
    count, page = (bare[1] + again[1]) / 2, (bare[2] + again[2]) / 2
    check(True, "the search shows its %d rows" % n)
    print("   search on a million rows: %.0f ms from the first key to the filtered grid, %.0f ms from the last"
          " (%d keys, a 200 ms settle); bare count %.0f ms + page %.0f ms; ratio %.2f from the first key, %.2f from the last"
          % (took, after_last, len(text), count, page, took / max(1.0, count + page), after_last / max(1.0, count + page)),
          flush=True)
    wd.keys("\ue00c")


# Each limit leaves room for the test's slowest wait on a busy machine (CI runs the
# display tests beside the build); the whole script stays well inside its CTest TIMEOUT.
TESTS = [
    (big_table_shows, 180),
    (jump_with_ctrl_g, 120),
    (edit_and_undo, 150),
    (money_total_to_the_cent, 90),
    (second_window_follows, 240),
    (fill_down_two_columns, 150),
    (tab_and_page_keys, 90),
    (paste_25000_rows_in_blocks, 240),
    (search_speed, 120),
]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "grid-e2e", start_limit=450, total=870)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
