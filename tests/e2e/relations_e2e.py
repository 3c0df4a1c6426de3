#!/usr/bin/env python3
"""Links between two tables in the real kelvra under Xvfb: a column linked through its header
menu shows the linked names as chips, a total from the linking rows follows an edited amount,
the link picker commits a chosen row, deleting a row others point at asks first, and a list
of values is looked up with the hits counted on the tabs.

    relations_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WebDriver, XPointer  # noqa: E402

CUSTOMERS = {"name": "Customers", "columns": ["customer_id", "name"], "rows": [["C-1", "Acme"], ["C-2", "Brill"]]}
INVOICES = {"name": "Invoices", "columns": ["number", "customer", "amount"],
            "rows": [["I-1", "C-1", "10"], ["I-2", "C-1", "20"], ["I-3", "C-2", "5"]]}
TOTAL = "total of Amount from Invoices"

READ_TABLE = """const [id, done] = arguments;
window.__KELVRA__.invoke('query_page', {req: {id, offset: 0, limit: 100}})
  .then(p => done(p.rows), e => done('error: ' + e));"""
TEXTS = "return [...document.querySelectorAll(arguments[0])].map(e => e.innerText.trim())"
PASTE = """const [css, text] = arguments;
const el = document.querySelector(css);
if (!el) return false;
Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, text);
el.dispatchEvent(new Event('input', {bubbles: true}));
return true;"""
ROWS = """return [...document.querySelectorAll('.grid-view .g-row[data-pos]')].sort((a, b) => a.dataset.pos - b.dataset.pos)
  .map(r => [...r.querySelectorAll('.g-cell:not(.g-add)')].map(c => c.innerText.trim()));"""
CHIP = "const c = document.querySelector('.topbar .lookup-chip'); return c ? c.firstChild.textContent.trim() : null;"
# Chooses an option of a dialog's choice list the way a person does: React hears the change.
CHOOSE = """const [label, value] = arguments;
const s = document.querySelector('.dialog select[aria-label="' + label + '"]');
if (!s) return false;
s.value = value;
s.dispatchEvent(new Event('change', {bubbles: true}));
return s.value === value;"""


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
        self.customers = kelvra_call(self.call, self.desk.data, "create_table", CUSTOMERS)
        self.invoices = kelvra_call(self.call, self.desk.data, "create_table", INVOICES)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        self.x = XPointer(self.desk, self.wd)

    def texts(self, css):
        return self.wd.run(TEXTS, css)

    def wait(self, read, want, timeout=PATIENCE):
        return self.wd.poll(read, want, timeout)

    def stored(self, info):
        return self.wd.run_async(READ_TABLE, info["id"])

    def show(self, name):
        self.wd.click_on("//*[@role='tab'][.//span[@class='tab-name' and normalize-space(.)=%s]]" % xpath_text(name), using="xpath")
        self.wd.find(".grid-view .g-row[data-pos='0']", 2 * PATIENCE)

    def header_menu(self, column, item):
        head = self.wd.find("//div[contains(@class,'g-colhead')][.//*[contains(@class,'name') and normalize-space(.)=%s]]"
                            % xpath_text(column), using="xpath")
        self.x.press(head, WebDriver.RIGHT)
        self.menu_item(item)

    def menu_item(self, label):
        self.wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), %s)]" % xpath_text(label), using="xpath")

    def dialog_button(self, label):
        self.wd.click_on("//div[contains(@class,'dialog')]//button[normalize-space(.)=%s]" % xpath_text(label), using="xpath")

    def toast(self, want):
        got, self.taken = self.wd.toast_since(lambda t: t == want, getattr(self, "taken", 0), "the toast %r" % want)
        return check(got == want, "it says %r" % want)

    def cell(self, pos, nth):
        return '.grid-view [data-pos="%d"] .g-cell:nth-child(%d)' % (pos, nth)

    def edit(self, pos, nth, text):
        """Opens the plain editor on a cell with a double-click and types text over its value."""
        wd = self.wd
        editor = wd.double_click_until(self.cell(pos, nth), lambda: (wd.request("POST", wd.s("/elements"), {
            "using": "css selector", "value": ".grid-view .g-editor"}) or [{}])[0].get(WebDriver.ELEMENT), "the cell editor")
        wd.focused(".grid-view .g-editor")
        wd.keys(WebDriver.CTRL, "a")
        wd.until(lambda: wd.run("const e = document.querySelector('.g-editor');"
                                "return !!e && e.selectionStart === 0 && e.selectionEnd === e.value.length"),
                 "the editor's text selected", show=".g-editor")
        wd.type(editor, text + WebDriver.ENTER)


def sign_in(run):
    wd = run.wd
    wd.find("input[type=email], .grid-view", 2 * PATIENCE)
    if wd.run("return !!document.querySelector('input[type=email]')"):
        fill_sign_in(wd)
    wd.find(".grid-view .g-row[data-pos='0']", 2 * PATIENCE)


def link_through_the_menu(run):
    run.show("Invoices")
    run.header_menu("customer", "Link to another table")
    points = run.wait(lambda: run.wd.run("const s = document.querySelector('.dialog select[aria-label=\"Points at\"]'); return s && s.value"),
                      "Customers")
    check(points == "Customers", "the dialog points at Customers (%r)" % points)
    match = run.wd.run("return document.querySelector('.dialog select[aria-label=\"Matching on\"]').value")
    check(match == "customer_id", "it matches on customer_id (%r)" % match)
    run.shot("relations-e2e-link-dialog.png")
    run.dialog_button("Create link")
    run.toast("\u201ccustomer\u201d now links to Customers")
    chips = run.wait(lambda: run.texts(".grid-view .linkchip"), ["Acme", "Acme", "Brill"])
    check(chips == ["Acme", "Acme", "Brill"], "the chips show the customers' names (%r)" % (chips,))


def total_follows_an_edit(run):
    run.show("Customers")
    run.header_menu("name", "Total from linked rows")
    run.wd.find(".dialog select[aria-label='Column']")
    # The choices fill in once the linked table's columns are read.
    chose = run.wait(lambda: run.wd.run(CHOOSE, "Column", "amount"), True)
    check(chose is True, "amount is chosen as the column to total")
    run.shot("relations-e2e-total-dialog.png")
    run.dialog_button("Add column")
    run.toast("Added \u201c%s\u201d. Kelvra keeps it worked out as the figures change." % TOTAL)
    want = [["C-1", "Acme", "30.0"], ["C-2", "Brill", "5.0"]]
    got = run.wait(lambda: run.stored(run.customers), want)
    check(got == want, "each customer has the total of its invoices (%r)" % (got,))
    run.show("Invoices")
    run.edit(0, 4, "15")
    run.show("Customers")
    shown = run.wait(lambda: run.wd.run(ROWS), [["C-1", "Acme", "35.0"], ["C-2", "Brill", "5.0"]])
    check(shown == [["C-1", "Acme", "35.0"], ["C-2", "Brill", "5.0"]], "the total follows the edited amount (%r)" % (shown,))


def picker_commits(run):
    wd = run.wd
    run.show("Invoices")
    wd.double_click_until(run.cell(2, 3), lambda: wd.run("return !!document.querySelector('.grid-view .link-picker-box')"),
                          "the link picker")
    # It starts with the cell's value, selected, and lists the rows that match it.
    start = run.wait(lambda: run.texts(".link-picker .lp-item .lp-label"), ["Brill"])
    check(start == ["Brill"], "the picker starts on the current value (%r)" % (start,))
    heads = run.texts(".link-picker .lp-head")
    check(heads == ["Pick from Customers"], "the picker lists Customers (%r)" % (heads,))
    wd.focused(".grid-view .link-picker-box")
    wd.type(wd.find(".grid-view .link-picker-box"), "ac")
    item = "//div[contains(@class,'link-picker')]//div[@role='option'][.//span[@class='lp-label' and normalize-space(.)='Acme']]"
    wd.find(item, using="xpath")
    run.shot("relations-e2e-picker.png")
    wd.click_on(item, using="xpath")
    got = run.wait(lambda: [r[1] for r in run.stored(run.invoices)], ["C-1", "C-1", "C-1"])
    check(got == ["C-1", "C-1", "C-1"], "the chosen customer's key is stored (%r)" % (got,))
    chips = run.wait(lambda: run.texts(".grid-view .linkchip"), ["Acme", "Acme", "Acme"])
    check(chips == ["Acme", "Acme", "Acme"], "its chip shows the name (%r)" % (chips,))


def delete_asks_first(run):
    wd = run.wd
    run.show("Customers")
    run.x.press(wd.find('.grid-view [data-pos="0"] .g-num'), WebDriver.RIGHT)
    run.menu_item("Delete row")
    ok = run.wait(lambda: run.texts(".dialog .foot button"), ["Cancel", "Delete anyway"])
    check(ok == ["Cancel", "Delete anyway"], "deleting a row invoices point at asks first (%r)" % (ok,))
    body = run.texts(".dialog p")
    check(bool(body) and body[0].startswith("3 in Invoices point at this row."), "it counts the rows that point at it (%r)" % (body,))
    run.dialog_button("Cancel")
    rows = run.wait(lambda: len(run.stored(run.customers)), 2)
    check(rows == 2, "cancelling keeps the row (%r)" % rows)
    run.shot("relations-e2e.png")


def look_up_a_list(run):
    wd = run.wd
    run.show("Customers")
    run.wd.click_on("//button[normalize-space(.)='Find']", using="xpath")
    wd.click_on(".wb-rail button[data-tool='bulk']")
    # The Lookup is one of the Workbench's tools, in its panel.
    wd.find("aside.workbench[data-tool='bulk'] .bulk-lookup textarea")
    # Pasted, as a list usually arrives.
    check(wd.run(PASTE, "aside.workbench .bulk-lookup textarea", "Acme\nC-2\nNobody") is True, "three values pasted")
    wd.click_on("//aside[contains(@class,'workbench')]//div[contains(@class,'wb-foot')]//button[normalize-space(.)='Look up 3 values']",
                using="xpath")
    summary = wd.until(lambda: (run.texts(".bulk-summary") or [None])[0], "the summary", show=".bulk-lookup")
    check(summary.startswith("2 of 3 found \u00b7 1 not anywhere in every workspace"), "it finds two of the three (%r)" % summary)
    badges = run.wait(lambda: run.texts(".tab .count"), ["2"])
    check(badges == ["2"], "the Customers tab counts its hits (%r)" % (badges,))
    run.shot("relations-e2e-lookup.png")
    # A table's group opens it showing the values found in it, named by the top bar's chip.
    wd.click_on("//div[contains(@class,'bulk-groups')]//button[starts-with(normalize-space(.), 'Customers')]", using="xpath")
    chip = run.wait(lambda: wd.run(CHIP), "2 of 3 values")
    check(chip == "2 of 3 values", "the chip names the values shown (%r)" % chip)
    closed = run.wait(lambda: wd.run("return !document.querySelector('aside.workbench')"), True)
    check(closed is True, "opening a table here closes the tool")
    rows = run.wait(lambda: [r[:2] for r in wd.run(ROWS)], [["C-1", "Acme"], ["C-2", "Brill"]])
    check(rows == [["C-1", "Acme"], ["C-2", "Brill"]], "the rows holding the values show (%r)" % (rows,))


TESTS = [(sign_in, 240), (link_through_the_menu, 150), (total_follows_an_edit, 200), (picker_commits, 150), (delete_asks_first, 120), (look_up_a_list, 150)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "relations-e2e", start_limit=240, total=720)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
