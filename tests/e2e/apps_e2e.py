#!/usr/bin/env python3
"""A business app in the real kelvra under Xvfb, through WebKitWebDriver, with the billing proof app
listed (KELVRA_PROOF_APP=1 under --automation): Plugins → the app sets up its four tables in its tab
group and shows its header; its tour welcomes once and "Not now" is kept; Tables closes it; rows added
through the page's bridge show on the Invoices row form, whose "Open Billing proof" opens that invoice's
record page with its lines; a line edited there is saved with one set_cells; its Print hands the PDF viewer a Letter page, A4 once the business says so, with a
hostile customer name as text; Ctrl+K finds the invoice by its key.

    apps_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import documents_e2e  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402
from pdf_e2e import install_viewer, pdfinfo, pdftext  # noqa: E402

APP = "Billing proof"
TABLES = ["Customers", "Products", "Invoices", "Invoice items"]

# One command through the page's bridge; the callback gets {ok} or {error}.
INVOKE = """const done = arguments[arguments.length - 1];
window.__KELVRA__.invoke(arguments[0], arguments[1]).then(v => done({ok: v}), e => done({error: String(e)}));"""

# Whether "Setting up…" was ever drawn, seen by an observer put in before the pick.
WATCH_SETUP = """if (!window.__sawSetUp) { window.__sawSetUp = [false];
  new MutationObserver(() => { const w = document.querySelector('.plugin-wait');
    if (w && w.innerText.includes('Setting up\u2026')) window.__sawSetUp[0] = true; })
    .observe(document.documentElement, {subtree: true, childList: true, characterData: true}); }
return true"""

LINES = """const t = document.querySelector('table.proof-lines');
return t ? [...t.querySelectorAll('tbody tr')].map(r => [...r.querySelectorAll('td')].map(d => d.innerText.trim())) : null;"""


class Run(documents_e2e.Run):
    """The templates script's run (a signed-in window on a workspace with one small table); the app
    it starts lists the proof app, since KELVRA_PROOF_APP reaches it through the desktop's environment."""

    def invoke(self, cmd, args=None):
        a = self.wd.run_async(INVOKE, cmd, args or {})
        if "error" in a:
            raise RuntimeError("%s failed: %s" % (cmd, a["error"]))
        return a["ok"]

    def table(self, name):
        return next((t for t in self.invoke("list_datasets") if t["name"] == name), None)


def pick_app(wd, app=APP):
    """Picks an app (the proof app unless named) from the Plugins menu and waits for its header."""
    for _ in range(3):  # a click that went astray is made again
        wd.click_on("//div[@data-group='plugins']//button[starts-with(normalize-space(.), 'Plugins')]", using="xpath")
        if wd.poll(lambda: wd.run("return !!document.querySelector('[role=menu]')"), True, timeout=10):
            break
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), %r)]" % app, using="xpath")
    wd.find(".plh", 3 * PATIENCE)


def set_up_and_tour(run):
    wd = run.wd
    # The tables tour has been answered (the harness says "Not now"), so the app's tour may start.
    wd.until(lambda: run.invoke("tour_get") != "", "the tables tour answered")
    wd.run("window.__kelvraTourWanted = true; return true")
    wd.run(WATCH_SETUP)
    pick_app(wd)
    check(wd.run("return window.__sawSetUp[0]"), "\u201cSetting up\u2026\u201d showed while the tables were made")
    place = wd.until(lambda: wd.run("const p = document.querySelector('.plh-place'); return p && p.innerText.trim()"), "the header")
    check(APP in place and "Invoices" in place, "the header names the app and its screen (%r)" % place)
    names = [t["name"] for t in run.invoke("list_datasets")]
    check(all(n in names for n in TABLES), "its four tables are made (%r)" % names)
    ids = {t["id"] for t in run.invoke("list_datasets") if t["name"] in TABLES}
    group = wd.until(lambda: next((g for g in (run.invoke("tab_groups_get") or {}).get("groups", [])
                                   if g.get("name") == APP and ids <= set(g.get("tables", []))), None), "the app's tab group")
    check(bool(group), "they sit together in the tab group \u201c%s\u201d" % APP)
    title = wd.until(lambda: wd.run("const h = document.querySelector('.tour-welcome h3'); return h && h.innerText.trim()"),
                     "the app's welcome card")
    check(title == "Welcome to the billing proof", "the app's tour welcomes (%r)" % title)
    wd.click_on(".tour-welcome [data-tour-skip]")
    kept = wd.until(lambda: run.invoke("plugin_tours_get").get("proof"), "the app's tour outcome")
    check(kept == "skipped", "\u201cNot now\u201d is kept as skipped (%r)" % kept)
    wd.click_on(".side .side-tables")
    wd.until(lambda: wd.run("return !document.querySelector('.plh') && !!document.querySelector('.grid-view')"), "the grid again")
    check(True, "Tables closes the app and shows the grid")


def open_app_from_row_form(run):
    wd = run.wd
    inv = run.table("Invoices")
    items = run.table("Invoice items")
    cust = run.table("Customers")
    run.invoke("append_rows", {"req": {"id": cust["id"], "rows": [["CUST-0007", "Harbour Lane Bakery", "", "", "Active", "", ""]]}})
    run.invoke("append_rows", {"req": {"id": inv["id"], "rows": [["INV-0042", "CUST-0007", "2026-03-10", "Open", "", "", "", "", "Spring visit"]]}})
    run.invoke("append_rows", {"req": {"id": items["id"], "rows": [
        ["ITEM-0001", "INV-0042", "SKU-1", "2", "hour", "145.00", "Consulting"],
        ["ITEM-0002", "INV-0042", "SKU-2", "1", "visit", "320.00", "Site survey (T-104)"]]}})
    # Another window's change: this one reads its tables again.
    wd.run("window.__KELVRA__.emit('qy:changed', {from: 'apps-e2e', ids: null, ws: null}); return true")
    tab = "//*[@role='tab'][.//span[@class='tab-name' and normalize-space(.)='Invoices']]"
    wd.click_on(tab, using="xpath")
    cell = ".grid-view .g-row[data-pos='0'] .g-cell:nth-child(2)"
    wd.until(lambda: wd.run("const c = document.querySelector(arguments[0]); return c && c.innerText.trim() === 'INV-0042'", cell),
             "INV-0042 in the grid")
    for _ in range(3):  # Space opens the form; a key that went astray is pressed again
        wd.click(wd.find(cell))
        wd.until(lambda: wd.run("return !!document.querySelector('.grid-view .g-cell.cursor')"), "the cursor on a cell")
        wd.keys(" ")
        if wd.poll(lambda: wd.run("return !!document.querySelector(\"aside[aria-label='Row as a form']\")"), True, timeout=10):
            break
    link = "//aside[@aria-label='Row as a form']//button[normalize-space(.)='Open %s']" % APP
    wd.find(link, using="xpath")
    note = wd.run("return document.querySelector(\"aside[aria-label='Row as a form'] .form-note\").innerText.trim()")
    check(note == "This is %s's table, so it's shown here to read. Open %s to change it." % (APP, APP),
          "the row form names the app and offers to open it (%r)" % note)
    wd.click_on(link, using="xpath")
    wd.find("article.proof-record[aria-label='INV-0042']", 2 * PATIENCE)
    want = [["ITEM-0001", "SKU-1", "2", "hour", "145.00", "Consulting"], ["ITEM-0002", "SKU-2", "1", "visit", "320.00", "Site survey (T-104)"]]
    lines = wd.poll(lambda: wd.run(LINES), want)
    check(lines == want, "the record page shows that invoice with its lines (%r)" % (lines,))
    path = shot(run.desk, run.artifacts, "apps-e2e-record.png")
    check(os.path.getsize(path) > 0, "a picture of the record page: %s" % path)


def edit_a_line(run):
    """The record page's lines editor: a line set to 3 is saved with one set_cells."""
    wd = run.wd
    wd.click_on("//article[@aria-label='INV-0042']//button[normalize-space(.)='Edit lines']", using="xpath")
    box = "(//section[@aria-label='Items']//input[@aria-label='Quantity'])[1]"
    wd.click(wd.find(box, using="xpath"))
    wd.keys(WebDriver.CTRL, "a")
    wd.type(wd.find(box, using="xpath"), "3")
    wd.until(lambda: wd.run("return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.value", box) == "3", "3 typed")
    wd.run("window.__kelvraSent = []; return true")
    wd.click_on("//button[normalize-space(.)='Save lines']", using="xpath")
    wd.until(lambda: (wd.run(LINES) or [[None, None, None]])[0][2] == "3", "the saved line")
    sent = [c for c in wd.run("return window.__kelvraSent") if c["name"] == "set_cells"]
    edits = [c["args"]["req"]["edits"] for c in sent]
    check(len(edits) == 1 and len(edits[0]) == 1, "the line is saved with one set_cells of one cell (%r)" % (edits,))


def print_invoice(run):
    """Print on the record page reaches the PDF viewer: Letter, A4 once the business says so, hostile words as text."""
    wd, desk = run.wd, run.desk
    record = os.path.join(desk.tmp, "viewer-record")
    install_viewer(desk, record)
    cust = run.table("Customers")
    page = run.invoke("query_page", {"req": {"id": cust["id"], "offset": 0, "limit": 5}})
    rid = page["rids"][[r[0] for r in page["rows"]].index("CUST-0007")]
    run.invoke("set_cells", {"req": {"id": cust["id"], "edits": [{"rid": rid, "col": 1, "value": "<img src=x onerror=alert(1)>"}]}})
    # A line that reads like a page rule must not turn the paper to A4.
    items = run.table("Invoice items")
    lines = run.invoke("query_page", {"req": {"id": items["id"], "offset": 0, "limit": 5}})
    line = lines["rids"][[r[0] for r in lines["rows"]].index("ITEM-0002")]
    run.invoke("set_cells", {"req": {"id": items["id"], "edits": [{"rid": line, "col": 6, "value": "Paper, size: A4"}]}})
    wd.run("window.__KELVRA__.emit('qy:changed', {from: 'apps-e2e', ids: null, ws: null}); return true")
    wd.until(lambda: any("Paper, size: A4" in r for r in (wd.run(LINES) or [])), "the record page reading the changed line")
    button = "//article[@aria-label='INV-0042']//button[normalize-space(.)='Print']"

    def printed():
        """Presses Print until the viewer is handed a PDF (the desktop files are read again once noticed)."""
        if os.path.exists(record):
            os.remove(record)
        deadline = time.time() + 2 * PATIENCE
        while time.time() < deadline:
            wd.click_on(button, using="xpath")
            end = time.time() + 10
            while time.time() < end:
                if os.path.exists(record) and open(record).read():
                    return open(record).read()
                time.sleep(0.1)
        return None

    path = printed()
    check(bool(path) and path.endswith(".pdf"), "Print hands the viewer a PDF (%r)" % path)
    if not path:
        return
    # The viewer is told as the file lands; on a loaded machine its reader can get there before the file is whole.
    end = time.time() + PATIENCE
    while time.time() < end and "Subtotal" not in pdftext(path):
        time.sleep(0.5)
    info = pdfinfo(path)
    size = lambda i: next((line for line in i.splitlines() if line.startswith("Page size")), "")  # noqa: E731
    check("(letter)" in size(info), "it is on Letter paper, a line reading \u201cPaper, size: A4\u201d and all (%s)" % size(info))
    text = pdftext(path)
    for want in ("3 hours", "Subtotal", "<img src=x onerror=alert(1)>", "Paper, size: A4"):
        check(want in text, "the PDF shows %r as text" % want)
    run.invoke("business_set", {"business": dict(run.invoke("business_get"), page_size="a4")})
    path = printed()
    info, end = "", time.time() + PATIENCE
    while path and time.time() < end and "(A4)" not in size(info):
        info = pdfinfo(path)
        if "(A4)" not in size(info):
            time.sleep(0.5)
    check("(A4)" in size(info), "A4 once the business prints on A4 (%s)" % size(info))


def find_by_key(run):
    wd = run.wd
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Customers']", using="xpath")
    wd.until(lambda: wd.run("return !document.querySelector('article.proof-record')"), "the customer list")
    box = None
    for _ in range(3):  # Ctrl+K focuses the box; a key that went astray is pressed again
        wd.keys(WebDriver.CTRL, "k")
        if wd.poll(lambda: wd.run("const a = document.activeElement; return !!a && !!a.closest('.plh-find')"), True, timeout=10):
            box = wd.find(".plh-find input")
            break
    check(box is not None, "Ctrl+K puts the focus in the find box")
    wd.type(box, "INV-0042")
    hit = wd.until(lambda: wd.run("const h = document.querySelector('.plh-hits [role=option]'); return h && h.innerText.trim()"),
                   "a hit for INV-0042")
    check(hit.startswith("Invoice INV-0042"), "the invoice is found by its key (%r)" % hit)
    wd.keys(WebDriver.ENTER)
    wd.find("article.proof-record[aria-label='INV-0042']", 2 * PATIENCE)
    check(True, "picking it opens its record page")


TESTS = [(set_up_and_tour, 180), (open_app_from_row_form, 150), (edit_a_line, 90), (print_invoice, 180), (find_by_key, 90)]


def main(kelvra, call, fake, artifacts):
    os.environ["KELVRA_PROOF_APP"] = "1"
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "apps-e2e", start_limit=240, total=600)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
