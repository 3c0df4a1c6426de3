#!/usr/bin/env python3
"""Spreadsheet templates in the real kelvra under Xvfb, through WebKitWebDriver: the task bar's
Add → Invoice makes an invoice table and says so, typing 1 × 14.00 works out the row cost, choosing
California's rate shows the sales tax and the final total, and Ctrl+Z takes the price back out of
the totals.

    documents_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, run_suite, shot  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

# The text a cell of the first row shows, by column name; null while the grid or column isn't drawn.
CELL = """const g = document.querySelector('.grid-view');
if (!g) return null;
const heads = [...g.querySelectorAll('.g-colhead')].map(h => h.querySelector('.name').innerText.trim());
const row = g.querySelector('.g-row[data-pos="0"]');
const at = heads.indexOf(arguments[0]);
if (!row || at < 0) return null;
const c = [...row.querySelectorAll('.g-cell')][at];
return c ? c.innerText.trim() : null;"""

CELL_AT = """const g = document.querySelector('.grid-view');
const heads = [...g.querySelectorAll('.g-colhead')].map(h => h.querySelector('.name').innerText.trim());
const c = [...g.querySelector('.g-row[data-pos="0"]').querySelectorAll('.g-cell')][heads.indexOf(arguments[0])];
const r = c.getBoundingClientRect();
return [Math.round(r.left + 12), Math.round(r.top + r.height / 2)];"""

# The totals bar as [label, value] pairs; null while it isn't drawn.
TOTALS = """const b = document.querySelector('.tmpl-totals');
if (!b) return null;
return [...b.querySelectorAll('.tmpl-total')].map(t => [t.querySelector('.tmpl-total-label').innerText.trim(),
  t.querySelector('.tmpl-total-value').innerText.trim()]);"""

# React hears a select's change through the value setter and a bubbling event; the option is found by its text.
CHOOSE_STATE = """const s = document.querySelector('.tmpl-totals select.tmpl-state');
if (!s) return 'no select';
const o = [...s.options].find(o => o.textContent === arguments[0]);
if (!o) return 'no option';
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, o.value);
s.dispatchEvent(new Event('change', {bubbles: true}));
return 'sent';"""


def make_table(call, data):
    env = dict(os.environ, XDG_DATA_HOME=data)
    spec = {"name": "Notes", "columns": ["note"], "rows": [["hello"]]}
    out = subprocess.run([call, "create_table", json.dumps(spec)], env=env, capture_output=True, text=True, timeout=120)
    if '"rows":1' not in out.stdout.replace(" ", ""):
        raise RuntimeError("create_table did not make the table: %r %r" % (out.stdout, out.stderr))


class Run(suite.Run):
    def open(self):
        make_table(self.call, self.desk.data)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        wd = self.wd
        wd.start(self.kelvra, ["--automation"])
        wd.find("input[type=email], .grid-view", 2 * PATIENCE)
        if wd.run("return !!document.querySelector('input[type=email]')"):
            fill_sign_in(wd)
        wd.find(".grid-view", 2 * PATIENCE)
        wd.watch_toasts()

    def cell(self, column):
        return self.wd.run(CELL, column)

    def totals(self):
        return self.wd.run(TOTALS)

    def edit(self, column, text):
        """Types into the first row's cell; a try whose keys went astray is made again."""
        wd = self.wd
        for _ in range(3):
            x, y = wd.run(CELL_AT, column)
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
            if wd.poll(lambda: self.cell(column), text) == text:
                return text
        return self.cell(column)


def invoice_with_tax(run):
    wd = run.wd
    wd.click_on("//div[@class='taskbar']//button[starts-with(normalize-space(.), 'Add')]", using="xpath")
    wd.click_on("//div[@role='menu']//button[normalize-space(.)='Invoice']", using="xpath")
    want = "Invoice created \u2014 type items; costs & totals fill in automatically"
    wd.until(lambda: want in wd.toasts(), "the toast " + want)
    check(True, "Add \u2192 Invoice says \u201c%s\u201d" % want)
    zero = [["Subtotal", "$0.00"], ["Sales tax", "$0.00"], ["Final total", "$0.00"]]
    check(wd.poll(run.totals, zero) == zero, "the new invoice shows its three totals at $0.00 (%r)" % (run.totals(),))
    check(wd.poll(lambda: run.cell("Row cost"), "") == "", "the row cost starts empty")
    check(run.edit("How many", "1") == "1", "one is typed under How many")
    check(run.edit("Price each", "14.00") == "14.00", "14.00 is typed under Price each")
    check(wd.poll(lambda: run.cell("Row cost"), "$14.00") == "$14.00", "the row cost shows $14.00 (%r)" % run.cell("Row cost"))
    wd.until(lambda: wd.run(CHOOSE_STATE, "California (7.25%)") == "sent", "California chosen as the sales tax")
    taxed = [["Subtotal", "$14.00"], ["Sales tax", "$1.02"], ["Final total", "$15.02"]]
    check(wd.poll(run.totals, taxed) == taxed, "California's rate shows $1.02 tax and $15.02 in all (%r)" % (run.totals(),))
    path = shot(run.desk, run.artifacts, "documents-e2e-invoice.png")
    check(os.path.getsize(path) > 0, "a picture of the invoice: %s" % path)
    # Ctrl+Z takes the last edit, the price, back; a key that went astray is pressed again.
    undone = [["Subtotal", "$0.00"], ["Sales tax", "$0.00"], ["Final total", "$0.00"]]
    for _ in range(3):
        x, y = wd.run(CELL_AT, "Item")
        wd.press((x, y))
        wd.idle()
        wd.keys(WebDriver.CTRL, "z")
        if wd.poll(run.totals, undone) == undone:
            break
    check(run.totals() == undone, "Ctrl+Z brings the final total back to $0.00 (%r)" % (run.totals(),))
    check(wd.poll(lambda: run.cell("Price each"), "") == "", "and the price is gone again")


TESTS = [(invoice_with_tax, 240)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "documents-e2e", start_limit=240, total=420)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
