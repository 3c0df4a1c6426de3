#!/usr/bin/env python3
"""The main screen at the window sizes people use (1,100 x 740 and 900 x 600), in the real
kelvra under Xvfb: the top bar fits (compact when it must) and tabbing through it never
scrolls the page sideways; resizing a column never sorts; the totals row under a table taller
than the window is whole, clear of the scroll bar and the rulers, and its menu fits in the
window with every choice clickable; the cell editor covers its cell, shows every line of its
value and brings a cut-off cell wholly into view; the task bar has its groups in order, with undo
and redo that are off while there is nothing to take back or do again; cells draw their spaces
as stored, and the column numbers' band never lies over a cell's value. One app start for all of it.

    screen_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

SIZES = [(1100, 740), (900, 600)]
ROWS = 60
COLUMNS = ["id", "city", "amount", "note", "qty", "region", "code"]
NOTE = "first line\nsecond line"
# Notes whose spaces must show as stored: leading, trailing and doubled.
SPACED = {2: "  Alice Martin ", 3: "Bob  Chen"}


def row_of(i):
    note = NOTE if i == 1 else SPACED.get(i, "note %d" % i)
    return ["%d" % i, "City %d" % (i % 7), "%d.25" % (i * 3), note, "%d" % i, "R%d" % (i % 3), "C%d" % i]


# Commands the page sends, with the sort of page reads.
RECORD_CALLS = """if (!window.__calls) {
  window.__calls = [];
  const plain = JSON.stringify;
  JSON.stringify = function (v, ...rest) {
    if (v && typeof v === 'object' && v.kind === 'invoke' && typeof v.cmd === 'string') {
      const req = v.args && v.args.req;
      window.__calls.push({cmd: v.cmd, sort: req && req.sort_dir ? req.sort_dir : null});
    }
    return plain.call(this, v, ...rest);
  };
}
window.__calls.length = 0;
return true;"""

# The page's own scroll offsets: all must stay 0.
PAGE_SCROLL = """const r = document.getElementById('root'), s = document.scrollingElement;
return [s ? s.scrollLeft : 0, s ? s.scrollTop : 0, document.body.scrollLeft, r ? r.scrollLeft : 0, r ? r.scrollTop : 0];"""

# Every control of the top bar with its box.
TOP_CONTROLS = """const bar = document.querySelector('.topbar');
if (!bar) return null;
return {compact: bar.classList.contains('is-compact'), w: innerWidth,
  controls: [...bar.querySelectorAll('button, input')].map(e => { const r = e.getBoundingClientRect();
    return {what: (e.title || e.innerText || e.placeholder || e.className).trim().slice(0, 40), left: r.left, right: r.right, w: r.width}; })};"""

# The totals row, its cells, the rulers, the scroll bar's room.
TOTALS = """const g = document.querySelector('.grid-view'), row = g && g.querySelector('.g-totals');
if (!row) return null;
const box = e => { const r = e.getBoundingClientRect(); return {l: r.left, t: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height}; };
const heads = [...g.querySelectorAll('.g-header .g-colhead .name')].map(n => n.innerText.trim());
const cells = [...row.querySelectorAll('.g-cell.total')];
const cell = name => cells[heads.indexOf(name)];
const at = name => { const c = cell(name); if (!c) return null; const s = c.querySelector('small'), b = c.querySelector('b');
  const cs = s && getComputedStyle(s), bs = b && getComputedStyle(b);
  return {box: box(c), caption: s ? s.innerText : '', value: b ? b.innerText : '',
          small: s ? [cs.fontSize, cs.textTransform, box(s).b] : null, bold: b ? [bs.fontSize, bs.fontWeight, box(b).t] : null}; };
const vr = g.getBoundingClientRect();
return {row: box(row), view: {l: vr.left, t: vr.top, r: vr.left + g.clientWidth, b: vr.top + g.clientHeight, outerB: vr.bottom},
  amount: at('amount'), qty: at('qty'),
  colRuler: [...document.querySelectorAll('.g-ruler-cols span')].map(box),
  rowRuler: [...document.querySelectorAll('.g-ruler-rows span')].map(box)};"""

# The grid's foot when scrolled to the end: the last row's bottom, the column ruler's band,
# its background and any drawn value a column number covers.
RULER_FOOT = """const g = document.querySelector('.grid-view');
const last = g.querySelector('.g-row[data-pos="' + arguments[0] + '"]');
if (!last) return null;
const band = document.querySelector('.g-ruler-cols'), totals = g.querySelector('.g-totals');
const box = e => { const r = e.getBoundingClientRect(); return {l: r.left, t: r.top, r: r.right, b: r.bottom}; };
const meets = (a, b) => a.l < b.r && b.l < a.r && a.t < b.b - 0.5 && b.t < a.b - 0.5;
const bg = band ? getComputedStyle(band).backgroundColor : '';
const m = bg.match(/rgba?\\(([^)]*)\\)/), parts = m ? m[1].split(',').map(Number) : [];
const marks = band ? [...band.querySelectorAll('span')].map(box) : [];
const values = [...g.querySelectorAll('.g-row[data-pos] .g-text')].map(box);
return {last: last.getBoundingClientRect().bottom, band: band ? box(band) : null, totals: totals ? totals.getBoundingClientRect().top : null,
  bg, alpha: parts.length === 4 ? parts[3] : (parts.length === 3 ? 1 : null),
  over: marks.filter(k => values.some(v => meets(k, v))).length};"""


def make_table(call, data):
    env = dict(os.environ, XDG_DATA_HOME=data)
    spec = {"name": "Orders", "columns": COLUMNS, "rows": [row_of(i) for i in range(1, ROWS + 1)]}
    out = subprocess.run([call, "create_table", json.dumps(spec)], env=env, capture_output=True, text=True, timeout=120)
    answer = json.loads(out.stdout.strip().splitlines()[-1]) if out.stdout.strip() else {"error": out.stderr}
    if "error" in answer or answer.get("rows") != ROWS:
        raise RuntimeError("create_table did not make the table: %r" % (answer,))


class Run(suite.Run):
    def open(self):
        make_table(self.call, self.desk.data)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])

    def size(self, w, h):
        """Sizes the window and waits until the page has the new size."""
        wd = self.wd
        wd.request("POST", wd.s("/window/rect"), {"width": w, "height": h})
        got = wd.until(lambda: (lambda s: s if s == [w, h] else None)(wd.run("return [innerWidth, innerHeight]")),
                       "a %dx%d page" % (w, h))
        wd.idle()
        return got


def sizes(test):
    """Runs test(run, w, h) at each window size."""
    def at_each(run):
        for w, h in SIZES:
            print("   at %dx%d" % (w, h), flush=True)
            run.size(w, h)
            test(run, w, h)
    at_each.__name__ = test.__name__
    return at_each


def table_shows(run):
    wd = run.wd
    wd.find("input[type=email], .grid-view", 2 * PATIENCE)
    if wd.run("return !!document.querySelector('input[type=email]')"):
        fill_sign_in(wd)
    wd.find(".grid-view .g-row[data-pos='0']", 2 * PATIENCE)
    check(True, "the table shows")


# The task bar's groups with their labels and buttons, and the two undo buttons' state.
TASK_BAR = """const bar = document.querySelector('.taskbar');
if (!bar) return null;
const b = id => bar.querySelector('button[data-task="' + id + '"]');
return {groups: [...bar.querySelectorAll('.tb-group')].map(g => [(g.querySelector('.tb-label') || {textContent: ''}).textContent.trim(),
          [...g.querySelectorAll('button')].map(x => x.innerText.trim())]),
  undo: b('undo') ? [b('undo').disabled, b('undo').title] : null, redo: b('redo') ? [b('redo').disabled, b('redo').title] : null};"""

# The drawn text of the city and note cells of row `pos`.
ROW_TEXT = """const g = document.querySelector('.grid-view');
const heads = [...g.querySelectorAll('.g-header .g-colhead .name')].map(n => n.innerText.trim());
const row = g.querySelector('.g-row[data-pos="' + arguments[0] + '"]');
if (!row) return null;
const cells = row.querySelectorAll('.g-cell');
const text = name => { const c = cells[heads.indexOf(name)]; return c ? c.innerText.replace(/\\n$/, '') : null; };
return {city: text('city'), note: text('note')};"""


def undo_state(run):
    t = run.wd.run(TASK_BAR)
    return (t["undo"][0], t["redo"][0]) if t and t["undo"] and t["redo"] else None


def task_bar_and_spaces(run):
    wd = run.wd
    t = wd.until(lambda: wd.run(TASK_BAR), "the task bar")
    check(t["groups"] == [["Get data in", ["Open", "Add \u25be", "Combine"]], ["History & sync", ["Tools \u25be"]],
                          ["", ["Undo (Ctrl+Z)", "Use the first row as headings", "Redo (Ctrl+Y)"]],
                          ["Tidy up", ["Clean \u25be", "Transform \u25be", "Find"]], ["Check", ["Compare", "Bulk Lookup"]],
                          ["", ["Plugins \u25be"]]],
          "the task bar has its groups in order: Get data in, History & sync, the undo cluster, Tidy up, Check, "
          "then the apps' Plugins menu (%r)" % (t["groups"],))
    check(t["undo"][1] and t["redo"][1], "undo and redo say what they put back (%r, %r)" % (t["undo"][1], t["redo"][1]))
    check(undo_state(run) == (True, True), "with nothing done yet, undo and redo are both off (%r)" % (undo_state(run),))
    wd.click_on(".taskbar button[data-task='add']")
    items = wd.until(lambda: wd.run("const m = document.querySelector('[role=menu]');"
                                    "return m && [...m.querySelectorAll('button')].map(b => b.innerText.trim())"), "the Add menu")
    want = ["New blank table", "Sample data", "Templates…\ntwelve starting points, one table or several", "Invoice", "Budget", "Inventory",
            "Timesheet", "Expense report", "Insert row", "Insert column"]
    check(items == want, "Add offers its entries, the templates among them (%r)" % (items,))
    wd.keys("\ue00c")
    wd.until(lambda: wd.run("return !document.querySelector('[role=menu]')"), "the Add menu to close")
    # The spaces of a cell's text are drawn as stored.
    for pos, want in ((1, SPACED[2]), (2, SPACED[3])):
        got = wd.until(lambda: (wd.run(ROW_TEXT, pos) or {}).get("note"), "row %d's note" % (pos + 1))
        check(got == want, "the note %r is drawn with its spaces (%r)" % (want, got))
    # An edit turns undo on; undo turns redo on; redo, with nothing more to do again, turns it off.
    city = wd.run(ROW_TEXT, 1)["city"]
    cell = wd.run("const g = document.querySelector('.grid-view');"
                  "const idx = [...g.querySelectorAll('.g-header .g-colhead .name')].map(n => n.innerText.trim()).indexOf('city');"
                  "const r = g.querySelector('.g-row[data-pos=\"1\"]').querySelectorAll('.g-cell')[idx].getBoundingClientRect();"
                  "return [r.left + 20, r.top + r.height / 2]")
    edit_at(run, cell[0], cell[1])
    wd.until(lambda: wd.run("const e = document.activeElement; if (!e || !e.classList.contains('g-editor')) return false;"
                            "e.select(); return e.selectionEnd - e.selectionStart === e.value.length"), "the editor's text selected")
    wd.keys(*"Bergen")
    wd.keys(WebDriver.ENTER)
    check(wd.poll(lambda: wd.run(ROW_TEXT, 1)["city"], "Bergen") == "Bergen", "the cell is edited")
    check(wd.poll(lambda: undo_state(run), (False, True)) == (False, True), "after an edit undo is on, redo off (%r)" % (undo_state(run),))
    wd.click_on(".taskbar button[data-task='undo']")
    check(wd.poll(lambda: wd.run(ROW_TEXT, 1)["city"], city) == city, "Undo puts the cell back (%r)" % wd.run(ROW_TEXT, 1)["city"])
    check(wd.poll(lambda: undo_state(run), (True, False)) == (True, False), "after undoing it redo is on, undo off (%r)" % (undo_state(run),))
    wd.click_on(".taskbar button[data-task='redo']")
    check(wd.poll(lambda: wd.run(ROW_TEXT, 1)["city"], "Bergen") == "Bergen", "Redo edits it again")
    check(wd.poll(lambda: undo_state(run), (False, True)) == (False, True), "after redoing it redo is off again (%r)" % (undo_state(run),))


@sizes
def top_bar_fits(run, w, h):
    wd = run.wd
    def outside():
        return [c for c in wd.run(TOP_CONTROLS)["controls"] if c["left"] < 0 or c["right"] > w or c["w"] < 24]
    out = wd.poll(outside, [], 10)  # the bar settles once it has measured itself at the new size
    bar = wd.run(TOP_CONTROLS)
    check(not out, "at %d px every top-bar control is whole and inside the window (%r)" % (w, out))
    check(bar["compact"], "the top bar is compact, its full content being wider than %d px" % w)
    names = " ".join(c["what"] for c in bar["controls"])
    check("Feedback" in names and "Account" in names, "Feedback and the account button are there (%s)" % names)
    # Tab through every control of the top bar; the page must not move.
    wd.run("document.querySelector('.topbar button, .topbar input').focus(); return true")
    moved = []
    for _ in range(len(bar["controls"]) + 2):
        wd.keys("\ue004")  # Tab
        wd.idle()
        s = wd.run(PAGE_SCROLL)
        if any(s):
            moved.append((wd.run("return (document.activeElement.title || document.activeElement.innerText || '').slice(0, 30)"), s))
    check(not moved, "tabbing through the top bar leaves the page where it is (%r)" % (moved,))
    wd.click_on(".topbar button[title=Feedback]")
    wd.find(".dialog.feedback")
    wd.click_on(".dialog.feedback button[title=Close]")
    wd.until(lambda: wd.run("return !document.querySelector('.dialog.feedback')"), "the feedback dialog to close")
    check(wd.run(PAGE_SCROLL) == [0, 0, 0, 0, 0], "after the feedback dialog the page is still in place (%r)" % (wd.run(PAGE_SCROLL),))
    mark = wd.run("return document.querySelector('.topbar .mark').getBoundingClientRect().left")
    check(mark >= 0, "the product mark shows (left %r)" % (mark,))


def head_box(run, name):
    return run.wd.run("const h = [...document.querySelectorAll('.g-colhead')].find(h => h.querySelector('.name').innerText.trim() === arguments[0]);"
                      "const r = h.getBoundingClientRect(), z = h.querySelector('.g-resize').getBoundingClientRect();"
                      "return {w: r.width, x: z.left + z.width / 2, y: z.top + z.height / 2}", name)


@sizes
def resizing_never_sorts(run, w, h):
    wd = run.wd
    wd.run(RECORD_CALLS)
    for dx in (-60, 60):
        before = head_box(run, "city")
        wd.drag((before["x"], before["y"]), (before["x"] + dx, before["y"]), WebDriver.LEFT)
        want = before["w"] + dx
        got = wd.poll(lambda: round(head_box(run, "city")["w"]), round(want), 10)
        check(abs(got - want) <= 2, "dragging city's handle %+d px makes it %d px wide (%r)" % (dx, want, got))
    wd.idle()
    marks = wd.run("return [...document.querySelectorAll('.g-colhead')].filter(h => /[▲▼]/.test(h.innerText)).length")
    sorted_reads = [c for c in wd.run("return window.__calls.slice()") if c["cmd"] == "query_page" and c["sort"]]
    check(marks == 0 and not sorted_reads, "neither drag sorts the table (%d marks, %r)" % (marks, sorted_reads))


def totals_read(run):
    return run.wd.run(TOTALS)


def click_at(wd, x, y):
    wd.press((x, y))
    wd.idle()


@sizes
def totals_row_whole(run, w, h):
    wd = run.wd
    t = wd.until(lambda: (lambda t: t if t and t["amount"] and t["amount"]["value"] not in ("", "…") else None)(totals_read(run)),
                 "the totals row with its figures")
    check(abs(t["row"]["h"] - 36) <= 0.5, "the totals row is 36 px high (%r)" % (t["row"]["h"],))
    check(t["row"]["b"] <= t["view"]["b"] + 0.5, "it ends above the grid's scroll bar (row %r, cells end %r)" % (t["row"]["b"], t["view"]["b"]))
    a = t["amount"]
    check(a["small"][0] == "9px" and a["small"][1] == "uppercase" and a["bold"][0] == "12.5px" and a["bold"][1] in ("700", "bold")
          and a["small"][2] <= a["bold"][2] + 0.5,
          "a totals cell shows a 9 px upper-case caption over a 12.5 px bold figure (%r %r)" % (a["small"], a["bold"]))
    over = [m for m in t["colRuler"] + t["rowRuler"] if m["b"] > t["row"]["t"] + 0.5 and m["t"] < t["row"]["b"]]
    check(not over, "no ruler mark lies over the totals row (%r)" % (over,))
    # Every choice of the menu, picked with the pointer at the middle of the amount cell.
    for caption, shows in (("Average", "Average"), ("Smallest", "Smallest"), ("Largest", "Largest"),
                           ("How many are filled in", "Filled in"), ("Nothing", ""), ("Total", "Total")):
        box = totals_read(run)["amount"]["box"]
        click_at(wd, box["l"] + box["w"] / 2, box["t"] + box["h"] / 2)
        m = wd.until(lambda: wd.run("const m = document.querySelector('.g-menu'); if (!m) return null;"
                                    "const r = m.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]"),
                     "the totals menu after a click on the middle of the amount total", show=".g-menu")
        check(m[0] >= 8 and m[1] >= 8 and m[2] <= w - 8 and m[3] <= h - 8, "the totals menu lies 8 px inside the window (%r)" % (m,))
        b = wd.run("const b = [...document.querySelectorAll('.g-menu button')].find(b => b.innerText.replace('✓', '').trim() === arguments[0]);"
                   "const r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]", caption)
        click_at(wd, b[0], b[1])
        got = wd.poll(lambda: (totals_read(run)["amount"] or {}).get("caption", "").lower(), shows.lower(), 20)
        check(got == shows.lower(), "choosing “%s” shows “%s” under amount (%r)" % (caption, shows, got))
    # Scrolled to the far right, the last column's values are clear of the row ruler.
    wd.run("const g = document.querySelector('.grid-view'); g.scrollLeft = g.scrollWidth; return true")
    wd.idle()
    clear = wd.run("const g = document.querySelector('.grid-view');"
                   "const idx = [...g.querySelectorAll('.g-header .g-colhead .name')].map(n => n.innerText.trim()).indexOf('code');"
                   "const cell = g.querySelector('.g-row[data-pos=\"2\"]').querySelectorAll('.g-cell')[idx].getBoundingClientRect();"
                   "const ruler = document.querySelector('.g-ruler-rows'); if (!ruler) return 'no row ruler';"
                   "return cell.right <= ruler.getBoundingClientRect().left + 0.5 || [cell.right, ruler.getBoundingClientRect().left]")
    check(clear is True, "the last column ends before the row ruler (%r)" % (clear,))
    wd.run("document.querySelector('.grid-view').scrollLeft = 0; return true")
    # Scrolled to the foot, the last row's values end above the column numbers' band, which
    # is opaque, so rows passing under it never show through its numbers.
    wd.run("const g = document.querySelector('.grid-view'); g.scrollTop = g.scrollHeight; return true")
    foot = wd.until(lambda: wd.run(RULER_FOOT, ROWS - 1), "the last row drawn under the scrolled grid", show=".grid-view")
    check(foot["band"] is not None, "the column numbers show on a band of their own (%r)" % (foot,))
    if foot["band"]:
        check(foot["last"] <= foot["band"]["t"] + 0.5 and foot["band"]["b"] <= foot["totals"] + 0.5,
              "the last row ends above the band, and the band above the totals row (%r)" % (foot,))
        check(foot["alpha"] == 1, "the band is opaque (%r)" % (foot["bg"],))
        check(not foot["over"], "no cell value lies under a column number (%r)" % (foot["over"],))
    wd.run("document.querySelector('.grid-view').scrollTop = 0; return true")


EDITOR = """const e = document.querySelector('.grid-view .g-editor');
if (!e) return null;
const c = e.closest('.g-cell').getBoundingClientRect(), r = e.getBoundingClientRect(), s = getComputedStyle(e);
const g = document.querySelector('.grid-view'), v = g.getBoundingClientRect();
const foot = (g.querySelector('.g-totals') || {offsetHeight: 0}).offsetHeight;
return {value: e.value, all: e.scrollHeight <= e.clientHeight + 1, h: r.height,
  covers: Math.abs(r.left - c.left) <= 1 && Math.abs(r.right - c.right) <= 1 && Math.abs(r.top - c.top) <= 1,
  border: [s.borderTopWidth, s.borderTopStyle, s.borderTopColor, s.borderTopLeftRadius],
  brand: getComputedStyle(document.documentElement).getPropertyValue('--brand').trim(),
  inView: c.left >= v.left + 96 - 0.5 && c.right <= v.left + g.clientWidth + 0.5 && c.top >= v.top + 34 - 0.5 && c.bottom <= v.top + g.clientHeight - foot + 0.5,
  cell: [c.left, c.top, c.right, c.bottom], view: [v.left + 96, v.top + 34, v.left + g.clientWidth, v.top + g.clientHeight - foot]};"""


def rgb(hexcolor):
    h = hexcolor.lstrip("#")
    return "rgb(%d, %d, %d)" % (int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16))


def edit_at(run, x, y):
    """Puts the cursor on the cell at a point and opens its editor with Enter."""
    wd = run.wd
    click_at(wd, x, y)
    wd.until(lambda: wd.run("const c = document.elementFromPoint(arguments[0], arguments[1]);"
                            "return !!c && !!c.closest('.g-cell.cursor')", x, y), "the cursor on the clicked cell")
    wd.keys(WebDriver.ENTER)
    return wd.until(lambda: wd.run(EDITOR), "the cell editor", show=".g-editor")


def close_editor(run):
    run.wd.keys("\ue00c")
    run.wd.until(lambda: run.wd.run("return !document.querySelector('.grid-view .g-editor')"), "the editor to close")


@sizes
def cell_editor(run, w, h):
    wd = run.wd
    wd.run("const g = document.querySelector('.grid-view'); g.scrollLeft = 0; g.scrollTop = 0; return true")
    wd.idle()
    note = wd.run("const g = document.querySelector('.grid-view');"
                  "const idx = [...g.querySelectorAll('.g-header .g-colhead .name')].map(n => n.innerText.trim()).indexOf('note');"
                  "const r = g.querySelector('.g-row[data-pos=\"0\"]').querySelectorAll('.g-cell')[idx].getBoundingClientRect();"
                  "return [r.left + 20, r.top + r.height / 2]")
    e = edit_at(run, note[0], note[1])
    check(e["value"] == NOTE, "the editor holds the whole value, line break and all (%r)" % (e["value"],))
    check(e["all"] and e["h"] > 31, "and shows both its lines (%r px high)" % (e["h"],))
    check(e["covers"], "the editor covers its cell")
    check(e["border"][:2] == ["2px", "solid"] and e["border"][2] == rgb(e["brand"]) and e["border"][3] == "4px",
          "with a 2 px accent border and 4 px corners (%r, accent %s)" % (e["border"], e["brand"]))
    close_editor(run)
    # A cell cut by both the right edge and the bottom comes wholly into view. The grid is
    # scrolled so that the bottom edge cuts a row through its middle, whatever the window's height.
    wd.run("""const g = document.querySelector('.grid-view'); g.scrollTop = 0;
const v = g.getBoundingClientRect(), bottom = v.top + g.clientHeight - (g.querySelector('.g-totals') || {offsetHeight: 0}).offsetHeight;
const t0 = g.querySelector('.g-row[data-pos="0"]').getBoundingClientRect().top;
const n = Math.ceil((bottom - 15 - t0) / 30);
g.scrollTop = t0 + 30 * n - (bottom - 15); return true""")
    wd.idle()
    cut = wd.run("""const g = document.querySelector('.grid-view'), v = g.getBoundingClientRect();
const right = v.left + g.clientWidth, bottom = v.top + g.clientHeight - (g.querySelector('.g-totals') || {offsetHeight: 0}).offsetHeight;
const rows = [...g.querySelectorAll('.g-row[data-pos]')];
const row = rows.find(r => { const b = r.getBoundingClientRect(); return b.top < bottom - 8 && b.bottom > bottom + 2; });
const cells = [...(row || rows[3]).querySelectorAll('.g-cell')].filter(c => !c.classList.contains('g-add'));
const c = cells.find(c => { const b = c.getBoundingClientRect(); return b.left < right - 20 && b.right > right + 2; });
if (!c || !row) return null;
const b = c.getBoundingClientRect();
return [b.left + 10, (b.top + bottom) / 2];""")
    check(cut is not None, "a cell is cut by both the right edge and the bottom of the grid (%r)" % (cut,))
    if cut:
        e = edit_at(run, cut[0], cut[1])
        wd.idle()
        e = wd.run(EDITOR)
        check(e["inView"], "editing it scrolls it wholly into view (cell %r, view %r)" % (e["cell"], e["view"]))
        close_editor(run)


TESTS = [
    (table_shows, 240),
    (task_bar_and_spaces, 120),
    (top_bar_fits, 150),
    (resizing_never_sorts, 90),
    (totals_row_whole, 240),
    (cell_editor, 120),
]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "screen-e2e", start_limit=240, total=420)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
