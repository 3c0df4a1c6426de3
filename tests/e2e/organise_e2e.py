#!/usr/bin/env python3
"""Workspace organisation in the real kelvra under Xvfb: "Open file location" with auto-copy
off asks to set it up; turning auto-copy on from the Save menu writes every table and an edit
rewrites its file; deleting a locked table keeps its tab and its copy; two tabs gathered into a
group and squeezed come back so after a restart; Space opens a row as a form, whose first note
makes the "Row notes" table and whose file is copied in against the row's key. File and folder
dialogs are answered at the page's bridge: their request is turned into a clipboard read of the
path the test put there.

    organise_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import glob
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, end_app, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WebDriver, XPointer  # noqa: E402

INVOICES = {"name": "Invoices", "columns": ["number", "client", "amount"],
            "rows": [["INV-7", "Ada", "120"], ["INV-8", "Bo", "80"], ["INV-9", "Cy", "45"]]}
CLIENTS = {"name": "Clients", "columns": ["name", "city"], "rows": [["Ada", "Oslo"], ["Bo", "Lima"]]}

# The next file or folder dialog answers with the clipboard's text instead of asking.
ANSWER_DIALOG = """const [path, done] = arguments;
if (!window.__dialogHook) {
  window.__dialogHook = true;
  const plain = JSON.stringify;
  JSON.stringify = function (v, ...rest) {
    if (v && typeof v === 'object' && v.kind === 'shell' && v.service === 'dialog:open' && window.__answerDialog) {
      window.__answerDialog = false;
      window.__dialogAsked = (window.__dialogAsked || 0) + 1;
      v = Object.assign({}, v, {service: 'clipboard:read_text', args: {}});
    }
    return plain.call(this, v, ...rest);
  };
}
window.__KELVRA__.shell('clipboard:write_text', {text: path}).then(() => { window.__answerDialog = true; done(true); },
  e => done(String(e)));"""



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
    def __init__(self, kelvra, call, fake, artifacts):
        super().__init__(kelvra, call, fake, artifacts)
        self.mirror = os.path.join(self.desk.tmp, "mirror")
        self.attach = os.path.join(self.desk.tmp, "scan INV-7.pdf")

    def open(self):
        for spec in (INVOICES, CLIENTS):
            kelvra_call(self.call, self.desk.data, "create_table", spec)
        kelvra_call(self.call, self.desk.data, "row_key_set", {"table": "Invoices", "column": "number"})
        kelvra_call(self.call, self.desk.data, "lock_table", {"table": "Clients", "on": True})
        os.makedirs(self.mirror)
        with open(self.attach, "wb") as f:
            f.write(b"%PDF-1.4 test\n")
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        self.x = XPointer(self.desk, self.wd)

    def restart(self):
        """Ends the app and starts it again on the same data folder."""
        end_app(self.wd, PATIENCE)
        self.wd.start(self.kelvra, ["--automation"])
        self.x = XPointer(self.desk, self.wd)
        self.signed_in()

    def signed_in(self):
        wd = self.wd
        wd.find("input[type=email], .grid-view", 2 * PATIENCE)
        if wd.run("return !!document.querySelector('input[type=email]')"):
            fill_sign_in(wd)
        wd.find(".grid-view .g-row[data-pos='0']", 2 * PATIENCE)

    def tab(self, name):
        return self.wd.find("//span[@role='tab'][span[@class='tab-name' and normalize-space(.)=%s]]" % xpath_text(name),
                            using="xpath")

    def tab_menu(self, name, item):
        self.x.press(self.tab(name), WebDriver.RIGHT)
        self.menu_item(item)

    def menu_item(self, label):
        xp = "//div[@role='menu']//button[contains(normalize-space(.), %s)]" % xpath_text(label)
        self.wd.click_on(xp, using="xpath")

    def toast(self, starts):
        got, self.taken = self.wd.toast_since(lambda t: t.startswith(starts), getattr(self, "taken", 0),
                                              "a toast starting %r" % starts)
        check(True, "it says %r" % got)
        return got

    def answer_dialog(self, path):
        check(self.wd.run_async(ANSWER_DIALOG, path) is True, "the next dialog will answer %s" % path)

    def prompt(self, text, ok):
        box = self.wd.find_ready(".dialog input")
        self.wd.until(lambda: self.wd.run("const b = arguments[0]; b.focus(); b.select();"
                                          "return document.activeElement === b", {WebDriver.ELEMENT: box}), "the prompt focused")
        self.wd.type(box, text)
        self.wd.click_on("//div[@role='dialog']//button[normalize-space(.)=%s]" % xpath_text(ok), using="xpath")

    def copy_of(self, table):
        found = glob.glob(os.path.join(self.mirror, "Kelvra Workspaces", "*", table + ".csv"))
        return found[0] if found else None


def starts(run):
    run.signed_in()
    check(run.tab("Invoices") and run.tab("Clients"), "both tables have tabs")


def reveal_without_auto_copy(run):
    run.tab_menu("Invoices", "Open file location")
    run.toast("Turn on auto-copy to open the file — pick a folder in the setup prompt.")
    run.wd.find("//div[@role='dialog'][@aria-label='Keep openable copies of your data?']", using="xpath")
    check(True, "the set-up prompt opens")
    run.wd.click_on("//div[@role='dialog']//button[normalize-space(.)='Skip for now']", using="xpath")


def auto_copy_on(run):
    wd = run.wd
    run.answer_dialog(run.mirror)
    wd.click_on("button[title='Export, back up, and restore your data']")
    run.menu_item("Auto-save openable CSV copies…")
    run.toast("Auto-copy on — 2 tables saved to that folder as CSV.")
    check(wd.run("return window.__dialogAsked") == 1, "the folder dialog was asked once")
    inv = run.copy_of("Invoices")
    check(inv is not None and run.copy_of("Clients") is not None, "both tables have their CSV file")
    with open(inv) as f:
        check(f.read().startswith("number,client,amount\nINV-7,Ada,120\n"), "the Invoices file holds its rows")


def edit_rewrites_the_copy(run):
    wd = run.wd
    wd.click(run.tab("Invoices"))
    cell = wd.find(".grid-view .g-row[data-pos='0'] .g-cell:nth-child(3)")
    wd.click(cell)
    wd.until(lambda: wd.run("return !!document.querySelector('.grid-view .g-cell.cursor')"), "the cursor on a cell")
    wd.keys(WebDriver.ENTER)
    wd.find(".grid-view .g-editor")
    wd.until(lambda: wd.run("const e = document.activeElement; if (!e || !e.classList.contains('g-editor')) return false;"
                            "e.select(); return e.selectionEnd - e.selectionStart === e.value.length"), "the editor's text selected")
    for ch in "Adele":
        wd.keys(ch)
    wd.keys(WebDriver.ENTER)

    def rewritten():
        with open(run.copy_of("Invoices")) as f:
            return "INV-7,Adele,120" in f.read()
    check(wd.poll(rewritten, True, 2 * PATIENCE), "the Invoices copy is rewritten after the edit")


def delete_locked_table(run):
    wd = run.wd
    run.tab_menu("Clients", "Delete table…")
    wd.click_on("//div[@role='dialog']//button[normalize-space(.)='Delete']", using="xpath")
    run.toast("“Clients” is locked, so it can't be deleted.")
    check(run.tab("Clients") is not None, "its tab stays")
    time.sleep(0.5)
    wd.idle()
    check(run.copy_of("Clients") is not None, "its CSV copy stays")


BAND = """const b = document.querySelector('.tab-run.banded');
if (!b) return null;
return {tabs: [...b.querySelectorAll('.tab .tab-name')].map(n => n.innerText.trim()), collapsed: b.classList.contains('collapsed'),
  colour: b.querySelector('.band').style.background, name: b.querySelector('.band').innerText.trim()};"""


def group_squeeze_restart(run):
    wd = run.wd
    run.tab_menu("Invoices", "New group…")
    run.prompt("Q1", "Create")
    wd.until(lambda: (wd.run(BAND) or {}).get("tabs") == ["Invoices"], "Invoices in a band")
    run.tab_menu("Clients", "Q1")
    band = wd.until(lambda: (lambda b: b if b and len(b["tabs"]) == 2 else None)(wd.run(BAND)), "both tabs in the band")
    wd.click_on(".tab-run.banded .band")
    band = wd.until(lambda: (lambda b: b if b and b["collapsed"] else None)(wd.run(BAND)), "the band squeezed")
    check(band["colour"] != "", "the band has a colour (%r)" % band["colour"])
    run.restart()
    again = wd.until(lambda: wd.run(BAND), "the band after a restart")
    check(again["collapsed"] and again["colour"] == band["colour"] and again["name"].startswith("Q1"),
          "band, squeeze and colour stay (%r, was %r)" % (again, band))


def row_form(run):
    wd = run.wd
    wd.click(run.tab("Invoices"))
    wd.click(wd.find(".grid-view .g-row[data-pos='0'] .g-cell:nth-child(2)"))
    wd.until(lambda: wd.run("return !!document.querySelector('.grid-view .g-cell.cursor')"), "the cursor on a cell")
    wd.keys(" ")
    wd.find("aside[aria-label='Row as a form']")
    check(True, "Space opens the form")
    box = wd.find_ready(".row-notes textarea")
    wd.type(box, "Called about the late payment")
    wd.click_on("//section[@aria-label='Notes']//button[normalize-space(.)='Add']", using="xpath")
    run.toast("Added a “Row notes” table — ")
    wd.until(lambda: wd.run("return [...document.querySelectorAll('.row-notes .note-text')].map(n => n.innerText)")
             == ["Called about the late payment"] or None, "the note under the form")
    run.answer_dialog(run.attach)
    # The form scrolls: with the task bar's two rows the Files section starts near the window's foot.
    wd.run("document.evaluate(\"//section[@aria-label='Files']\", document, null, 9, null).singleNodeValue.scrollIntoView({block: 'center'})")
    wd.click_on("//section[@aria-label='Files']//button[normalize-space(.)='Attach a file']", using="xpath")
    run.toast("1 file copied in against INV-7. ")
    wd.until(lambda: wd.run("return [...document.querySelectorAll('.att-list li button.link')].map(b => b.innerText)")
             == ["scan INV-7.pdf"] or None, "the file listed")


TESTS = [
    (starts, 240),
    (reveal_without_auto_copy, 120),
    (auto_copy_on, 120),
    (edit_rewrites_the_copy, 120),
    (delete_locked_table, 120),
    (group_squeeze_restart, 300),
    (row_form, 180),
]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "organise-e2e", start_limit=240, total=900)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
