#!/usr/bin/env python3
"""The main screen's tools in the real kelvra under Xvfb, with X pointer right-clicks on a
table with an ID column: the row menu duplicates, locks and adds a section; the column menu
renames a column and Ctrl+Z takes it back, deletes one and Ctrl+Z brings its values back,
and a locked column refuses a rename; the column type dialog warns about "y"/"n" before
"Yes / No"; a key set in the shortcut editor opens the audit log, which lists the rename and
the delete, jumps to a change (again past a section band) and recovers
deleted data into a tab; Ctrl+Shift+N opens a window that window_list shows; the command box
opens a table; the tour's "Not now" is stored, and so is skipping it at its third stop.

    tools_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WebDriver, XPointer  # noqa: E402

ORDERS = {"name": "Orders", "columns": ["ID", "Client", "Paid"],
          "rows": [["1", "Ada", "y"], ["2", "Bo", "n"], ["3", "Cy", ""]]}
CLIENTS = {"name": "Clients", "columns": ["name", "city"], "rows": [["Ada", "Oslo"], ["Bo", "Lima"]]}

HEADS = "return [...document.querySelectorAll('.grid-view .g-colhead .name')].map(n => n.innerText.trim());"
COLUMN = """const [i] = arguments;
return [...document.querySelectorAll('.grid-view .g-row[data-pos]:not(.segrow):not(.grouprow)')]
  .sort((a, b) => a.dataset.pos - b.dataset.pos).map(r => (r.querySelectorAll('.g-cell')[i] || {}).innerText);"""
ALT = "\ue00a"
INVOKE = """const [cmd, args, done] = arguments;
window.__KELVRA__.invoke(cmd, args).then(v => done({v}), e => done({error: String(e)}));"""


def xpath_text(s):
    return "'%s'" % s if "'" not in s else 'concat("%s")' % s.replace('"', '", \'"\', "')


def kelvra_call(call, data, cmd, args):
    env = dict(os.environ, XDG_DATA_HOME=data)
    out = subprocess.run([call, cmd, json.dumps(args)], env=env, capture_output=True, text=True, timeout=120)
    answer = json.loads(out.stdout.strip().splitlines()[-1]) if out.stdout.strip() else {"error": out.stderr}
    if isinstance(answer, dict) and "error" in answer:
        raise RuntimeError("%s failed: %r" % (cmd, answer))
    return answer


class Run(suite.Run):
    def open(self):
        for spec in (ORDERS, CLIENTS):
            kelvra_call(self.call, self.desk.data, "create_table", spec)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        self.x = XPointer(self.desk, self.wd)

    def invoke(self, cmd, args):
        got = self.wd.run_async(INVOKE, cmd, args)
        if "error" in got:
            raise AssertionError("%s failed: %s" % (cmd, got["error"]))
        return got["v"]

    def tab(self, name):
        return self.wd.find("//span[@role='tab'][span[@class='tab-name' and normalize-space(.)=%s]]" % xpath_text(name),
                            using="xpath")

    def active_tab(self):
        return self.wd.run("const t = document.querySelector(\"[role=tab][aria-selected=true] .tab-name\");"
                           "return t ? t.innerText.trim() : null;")

    def header(self, name):
        return self.wd.find("//div[contains(@class,'g-colhead')][span[@class='name' and normalize-space(.)=%s]]"
                            % xpath_text(name), using="xpath")

    def menu_item(self, label):
        self.wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), %s)]" % xpath_text(label), using="xpath")

    def column_menu(self, name, item):
        self.x.press(self.header(name), WebDriver.RIGHT)
        self.menu_item(item)

    def row_menu(self, pos, item):
        self.x.press(self.wd.find('.grid-view [data-pos="%d"] .g-num' % pos), WebDriver.RIGHT)
        self.menu_item(item)

    def toast(self, starts):
        got, self.taken = self.wd.toast_since(lambda t: t.startswith(starts), getattr(self, "taken", 0),
                                              "a toast starting %r" % starts)
        check(True, "it says %r" % got)
        return got

    def prompt(self, text, ok):
        box = self.wd.find_ready(".dialog input")
        self.wd.until(lambda: self.wd.run("const b = arguments[0]; b.focus(); b.select();"
                                          "return document.activeElement === b", {WebDriver.ELEMENT: box}), "the prompt focused")
        self.wd.type(box, text)
        self.wd.click_on("//div[@role='dialog']//button[normalize-space(.)=%s]" % xpath_text(ok), using="xpath")

    def undo(self):
        self.wd.click(self.wd.find(".grid-view .g-row[data-pos]:not(.segrow):not(.grouprow) .g-cell"))
        self.wd.keys(WebDriver.CTRL, "z")


def starts(run):
    wd = run.wd
    wd.find("input[type=email], .grid-view", 2 * PATIENCE)
    if wd.run("return !!document.querySelector('input[type=email]')"):
        fill_sign_in(wd)
    wd.click(run.tab("Orders"))
    wd.until(lambda: wd.run(HEADS) == ["ID", "Client", "Paid"] or None, "the Orders grid")


def row_menu(run):
    wd = run.wd
    wd.click(run.tab("Orders"))
    wd.until(lambda: wd.run(HEADS) == ["ID", "Client", "Paid"] or None, "the Orders grid")
    run.row_menu(0, "Duplicate row")
    wd.until(lambda: (lambda c: c if isinstance(c, list) and len(c) == 4 and c[:3] == ["Ada", "Ada", "Bo"] else None)(
        wd.run(COLUMN, 1)), "the first row duplicated")
    run.row_menu(1, "Lock this row")
    run.toast("Locked 1 row")
    run.row_menu(0, "Insert section above")
    wd.until(lambda: wd.run("return !!document.querySelector('.grid-view .segband')") or None,
             "a section band", show=".grid-view")
    check(True, "a section band is drawn")


def rename_and_undo(run):
    wd = run.wd
    run.column_menu("Client", "Rename column…")
    run.prompt("Customer", "Rename")
    wd.until(lambda: wd.run(HEADS) == ["ID", "Customer", "Paid"] or None, "the column renamed")
    run.undo()
    wd.until(lambda: wd.run(HEADS) == ["ID", "Client", "Paid"] or None, "Ctrl+Z takes the name back")
    check(True, "the rename shows, and Ctrl+Z takes it back")


def delete_and_undo(run):
    wd = run.wd
    run.column_menu("Client", "Delete column")
    wd.until(lambda: wd.run(HEADS) == ["ID", "Paid"] or None, "the column deleted")
    run.undo()
    wd.until(lambda: wd.run(HEADS) == ["ID", "Client", "Paid"] or None, "Ctrl+Z brings the column back")
    # The headings come back before the cells are read again.
    values = wd.poll(lambda: "Bo" in (wd.run(COLUMN, 1) or []), True)
    check(values, "with its values (column 1 shows %r)" % (wd.run(COLUMN, 1),))


def locked_column_refuses_rename(run):
    wd = run.wd
    run.column_menu("ID", "Lock this column")
    run.toast("“ID” is locked")
    run.column_menu("ID", "Rename column…")
    run.prompt("Number", "Rename")
    run.toast("“ID” is locked.")
    check(wd.run(HEADS)[0] == "ID", "the name stays")


def yes_no_type(run):
    wd = run.wd
    run.column_menu("Paid", "Column type…")
    tile = wd.find("//div[@role='dialog']//button[contains(@class,'tile')][contains(normalize-space(.), 'Yes / No')]",
                   using="xpath")
    # The tiles scroll inside the dialog.
    wd.run("arguments[0].scrollIntoView({block: 'center'})", {WebDriver.ELEMENT: tile})
    wd.click(tile)
    wd.until(lambda: wd.run("const m = document.querySelector('.type-misfit'); return m ? m.innerText : null;"),
             "the misfit warning", show=".type-dialog")
    warning = wd.until(lambda: (lambda t: t if t and t.startswith("2 of 2") else None)(
        wd.run("const m = document.querySelector('.type-misfit'); return m ? m.innerText : null;")), "the 2 of 2 warning")
    check(warning.startswith("2 of 2 filled cells aren't yes / no"), "it warns %r" % warning)
    wd.click_on("//div[@role='dialog']//button[normalize-space(.)='Use this type']", using="xpath")
    run.toast("“Paid” now holds yes / no")


def audit_log(run):
    wd = run.wd
    # A key of the user's own for "Audit log panel", set in the shortcut editor, opens the panel.
    wd.click_on("button[title='Shortcuts']")
    line = wd.find(".shortcut-editor .key-line[data-action='audit']")
    wd.run("arguments[0].scrollIntoView({block: 'center'})", {WebDriver.ELEMENT: line})
    wd.click_on(".shortcut-editor .key-line[data-action='audit'] button[data-record-button]")
    wd.until(lambda: wd.run("return document.querySelector(\".key-line[data-action='audit'] .binding\").innerText")
             == "Press it now…" or None, "the editor listening")
    wd.keys(WebDriver.CTRL, ALT, "l")
    bound = wd.until(lambda: (lambda t: t if t and t != "Press it now…" else None)(
        wd.run("return document.querySelector(\".key-line[data-action='audit'] .binding\").innerText")), "the new key shown")
    wd.click_on("//div[@role='dialog'][@aria-label='Shortcuts']//button[normalize-space(.)='Done']", using="xpath")
    wd.click(wd.find(".grid-view .g-row[data-pos]:not(.segrow):not(.grouprow) .g-cell"))
    wd.keys(WebDriver.CTRL, ALT, "l")
    wd.find(".audit-entry")
    check(True, "the key %r opens the audit log" % bound)
    lines = wd.until(lambda: (lambda ls: ls if any("Deleted column" in l for l in ls) else None)(
        wd.run("return [...document.querySelectorAll('.audit-line')].map(l => l.innerText.trim())")),
        "the column changes in the log", show=".audit-entry")
    check(any(l.startswith("✏️") and "Renamed column" in l for l in lines), "“Renamed column” with ✏️")
    check(any(l.startswith("🗑️") and "Deleted column" in l for l in lines), "“Deleted column” with 🗑️")
    # A cell edit gives the log a change with a row: its jump takes the cursor from ID to that cell.
    cy = wd.find("//div[contains(@class,'g-row')][@data-pos]/div[contains(@class,'g-cell')][normalize-space(.)='Cy']",
                 using="xpath")
    wd.click(cy)
    wd.until(lambda: wd.run("return !!document.querySelector('.grid-view .g-cell.cursor')") or None, "the cursor on Cy")
    wd.keys(WebDriver.ENTER)
    wd.find(".grid-view .g-editor")
    wd.until(lambda: wd.run("const e = document.activeElement; if (!e || !e.classList.contains('g-editor')) return false;"
                            "e.select(); return e.selectionEnd - e.selectionStart === e.value.length"), "the editor's text selected")
    for ch in "Cyd":
        wd.keys(ch)
    wd.keys(WebDriver.ENTER)
    wd.click_on("button[title='Refresh']")
    edited = "//li[contains(@class,'audit-entry')][contains(normalize-space(.), 'Cyd')]//button[normalize-space(.)='↪ jump']"
    wd.find(edited, using="xpath")
    wd.click(wd.find(".grid-view .g-row[data-pos]:not(.segrow):not(.grouprow) .g-cell"))
    cursor = ("const c = document.querySelector('.grid-view .g-cell.cursor');"
              "return c ? [[...c.parentElement.querySelectorAll('.g-cell')].indexOf(c), c.innerText.trim()] : null;")
    wd.until(lambda: (wd.run(cursor) or [None])[0] == 0 or None, "the cursor on ID")
    wd.click_on(edited, using="xpath")
    wd.until(lambda: wd.run(cursor) == [1, "Cyd"] or None, "the cursor on the edited cell")
    check(True, "↪ jump moves the cursor to the change")
    tabs = wd.run("return document.querySelectorAll('[role=tab]').length")
    wd.click_on("//li[contains(@class,'audit-entry')][.//b[normalize-space(.)='Deleted column']]"
                "//button[contains(normalize-space(.), 'Recover data')]", using="xpath")
    wd.until(lambda: wd.run("return document.querySelectorAll('[role=tab]').length") > tabs or None, "a recovered tab")
    check(True, "♻ Recover data opens a tab")


def audit_jump_past_band(run):
    # The section band above the first row shifts every row down one line: the jump lands on the edited row.
    wd = run.wd
    wd.click(run.tab("Orders"))
    wd.find(".grid-view .segband")
    if not wd.run("return !!document.querySelector('.audit-entry')"):
        wd.click(wd.find(".grid-view .g-row[data-pos]:not(.segrow):not(.grouprow) .g-cell"))
        wd.keys(WebDriver.CTRL, ALT, "l")
    edited = "//li[contains(@class,'audit-entry')][contains(normalize-space(.), 'Cyd')]//button[normalize-space(.)='↪ jump']"
    wd.find(edited, using="xpath")
    wd.click(wd.find(".grid-view .g-row[data-pos]:not(.segrow):not(.grouprow) .g-cell"))
    cursor = ("const c = document.querySelector('.grid-view .g-cell.cursor');"
              "return c ? [[...c.parentElement.querySelectorAll('.g-cell')].indexOf(c), c.innerText.trim()] : null;")
    wd.until(lambda: (wd.run(cursor) or [None])[0] == 0 or None, "the cursor on ID")
    wd.click_on(edited, using="xpath")
    wd.until(lambda: wd.run(cursor) == [1, "Cyd"] or None, "the cursor on the edited cell below the band", show=".grid-view")
    check(True, "↪ jump lands on the edited row past a section band")


def new_window(run):
    wd = run.wd
    wd.click(run.tab("Orders"))
    wd.click(wd.find(".grid-view .g-row[data-pos]:not(.segrow):not(.grouprow) .g-cell"))
    wd.keys(WebDriver.CTRL, "\ue008", "n")
    wd.find("[role=dialog][aria-label='Open another Kelvra window']")
    wd.click_on("//div[@role='dialog']//button[normalize-space(.)='Open window']", using="xpath")
    listed = wd.until(lambda: (lambda ws: ws if isinstance(ws, list) and len(ws) > 1 else None)(run.invoke("window_list", {})),
                      "a second window in window_list", timeout=2 * PATIENCE)
    check(True, "window_list shows %d windows" % len(listed))


def command_box(run):
    wd = run.wd
    wd.click(run.tab("Orders"))
    wd.click(wd.find(".grid-view .g-row[data-pos]:not(.segrow):not(.grouprow) .g-cell"))
    wd.keys("/")
    # The box sits above the Workbench's tools, not over the screen.
    wd.focused(".workbench .wb-main > .command-box input")
    for ch in "open clients":
        wd.keys(ch)
    wd.until(lambda: wd.run("const s = document.querySelector('.suggestion.on .title'); return s ? s.innerText : null;")
             == "Open Clients" or None, "the Open Clients line", show=".command-box")
    wd.keys(WebDriver.ENTER)
    wd.until(lambda: run.active_tab() == "Clients" or None, "the Clients tab active")
    check(True, "“open clients” switches to the Clients tab")


def tour_not_now(run):
    # The start helper answered the welcome card with "Not now".
    got = run.wd.poll(lambda: run.invoke("tour_get", {}), "skipped")
    check(got == "skipped", "the tour stored “skipped” (%r)" % got)


def tour_stopped_at_three(run):
    wd = run.wd
    wd.run("window.__kelvraTourWanted = true; window.dispatchEvent(new Event('kelvra:show-tour'));")
    wd.click_on("//div[@role='dialog'][@aria-label='Welcome to Kelvra']//button[normalize-space(.)='Show me around']", using="xpath")
    stop = "const c = document.querySelector('.tour-card'); return c ? c.getAttribute('aria-label') : null;"
    wd.find(".tour-card")
    for _ in range(2):
        was = wd.run(stop)
        wd.click_on("//div[contains(@class,'tour-card')]//button[normalize-space(.)='Next']", using="xpath")
        wd.until(lambda: wd.run(stop) not in (None, was) or None, "the next stop")
    wd.click_on("//div[contains(@class,'tour-card')]//button[normalize-space(.)='Skip the tour']", using="xpath")
    got = wd.poll(lambda: run.invoke("tour_get", {}), "stopped:3")
    check(got == "stopped:3", "skipping at stop 3 stores “stopped:3” (%r)" % got)


TESTS = [
    (starts, 240),
    # The column cases come first: an undo that would rewrite the table is refused while a row is locked.
    (rename_and_undo, 120),
    (delete_and_undo, 120),
    (locked_column_refuses_rename, 120),
    (yes_no_type, 120),
    (audit_log, 150),
    (row_menu, 120),
    (audit_jump_past_band, 120),
    (command_box, 120),
    (tour_not_now, 60),
    (tour_stopped_at_three, 120),
    (new_window, 180),
]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "tools-e2e", start_limit=240, total=900)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
