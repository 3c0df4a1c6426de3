#!/usr/bin/env python3
"""Taxes in the real kelvra under Xvfb, through WebKitWebDriver: Accounting's example books set up from the
Plugins menu (which sets Taxes up beside them), then Plugins → Taxes shows the calendar counted down and a
repeating deadline moved on by Done; with the customers' states put in (TX, "Texas", none), What you
collected totals Texas 1,600.00 / 128.00 and the state-less 2,400.00 / 192.00 against the books' 1,696.00;
"Record as a filing" writes FIL….0001 for 320.00 and locks the 3 invoices, and What you've filed posts its
payment as a journal entry.

    taxes_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402
from display import PATIENCE, XKeys  # noqa: E402

TEXT = "const e = document.querySelector(arguments[0]); return e ? e.innerText.trim() : null;"
PILLS = "return [...document.querySelectorAll('.plh-status')].map(p => p.innerText.trim());"
SET_VALUE = """const e = document.querySelector(arguments[0]);
if (!e) return false;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, arguments[1]);
e.dispatchEvent(new Event('input', {bubbles: true}));
return true;"""


def pick(wd, app):
    for _ in range(3):  # a click that went astray is made again
        wd.click_on("//div[@data-group='plugins']//button[starts-with(normalize-space(.), 'Plugins')]", using="xpath")
        if wd.poll(lambda: wd.run("return !!document.querySelector('[role=menu]')"), True, timeout=10):
            break
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), %r)]" % app, using="xpath")
    wd.find(".plh", 3 * PATIENCE)


def nav(wd, label):
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)=%r]" % label, using="xpath")


def today(wd):
    return "%04d-%02d-%02d" % tuple(wd.run("const d = new Date(); return [d.getFullYear(), d.getMonth() + 1, d.getDate()]"))


def calendar(run):
    wd = run.wd
    pick(wd, "Accounting")
    wd.click_on("//button[normalize-space(.)='Set up with example books']", using="xpath")
    wd.until(lambda: wd.run(TEXT, ".acct-figures"), "the example books' overview", 3 * PATIENCE)
    # With an app open, the sidebar lists the apps itself.
    wd.click_on("//nav[@aria-label='Go to']//button[contains(@class,'side-head')][.//span[normalize-space(.)='Taxes']]", using="xpath")
    start = wd.until(lambda: wd.run("return document.querySelector('.tax-title, .plugin-area h2') ? true : null"), "the Taxes screen", 3 * PATIENCE)
    if wd.run(TEXT, ".plugin-area h2") == "No tax records here yet":
        wd.click_on("//button[normalize-space(.)='Set up taxes']", using="xpath")
    head = wd.until(lambda: (lambda t: t if t and t.startswith("Nothing is overdue.") else None)(wd.run(TEXT, ".tax-title")), "the calendar's headline", 3 * PATIENCE)
    check(bool(start) and head is not None, "Taxes opens on the calendar: %r" % head)
    kicker = wd.run(TEXT, ".tax-kicker")
    check(kicker == "THE CALENDAR \u00b7 11 COMING UP" or kicker == "The calendar \u00b7 11 coming up", "the kicker counts the eleven federal deadlines (%r)" % kicker)
    pills = wd.until(lambda: wd.run(PILLS) or None, "the nearest deadline's pill")
    check(" \u00b7 in " in pills[0], "the header's pill counts down to the nearest (%r)" % pills)
    first = wd.run("return document.querySelector('.tax-due .what b').innerText.trim()")
    after = len(wd.toasts())
    wd.click_on("(//div[contains(@class,'tax-due')]//button)[1]", using="xpath")
    said = wd.wait_toast(lambda t: t.startswith(first + " \u2014 done. The next one is "), after, 2 * PATIENCE)
    check(said is not None, "Done moves a yearly deadline on a year (%r)" % said)


def states(run):
    cust = run.table("Customers")
    rows = run.invoke("query_page", {"req": {"id": cust["id"], "offset": 0, "limit": 10}})
    at = [c["name"] for c in cust["columns"]].index("state")
    edits = [{"rid": rid, "col": at, "value": v} for rid, v in zip(rows["rids"], ["TX", "Texas", ""])]
    run.invoke("set_cells", {"req": {"id": cust["id"], "edits": edits}})
    run.wd.run("window.__KELVRA__.emit('qy:changed', {from: 'taxes-e2e', ids: null, ws: null}); return true")
    check(True, "three customers in Texas, as \u201cTexas\u201d and with no state")


def collected(run):
    wd = run.wd
    nav(wd, "What you collected")
    wd.find("input[aria-label='From']", 2 * PATIENCE)
    t = today(wd)
    y, m = int(t[:4]), int(t[5:7])
    first = "%04d-%02d-01" % (y, (m - 1) // 3 * 3 + 1)
    check(wd.run("return document.querySelector(\"input[aria-label='From']\").value") == first, "the period starts on the quarter's first day (%s)" % first)
    wd.run(SET_VALUE, "input[aria-label='From']", "2000-01-01")
    sheet = wd.until(lambda: (lambda x: x if x and "Texas" in x and "4,000.00" in x else None)(wd.run(TEXT, "table[aria-label='Worksheet']")), "the worksheet by state", 3 * PATIENCE)
    for want in ["Texas \u00b7 2 invoices", "1,600.00", "128.00", "No state on the customer \u00b7 1 invoice", "2,400.00", "192.00", "320.00"]:
        check(want in sheet, "the worksheet shows %r" % want)
    # The books block is read again for the new period after the worksheet: wait for it to say this period's figure.
    posted = "the books say 1,696.00 was posted to 2100."
    body = wd.until(lambda: (lambda x: x if x and posted in x else None)(wd.run("return document.body.innerText")), "the books block for the period", 2 * PATIENCE)
    check("1 credit note in this period, 4.00 of tax given back" in body, "the credit note is taken off at its invoice's rate")
    check(posted in body, "the books' figure for 2100 is beside the worksheet's")
    after = len(wd.toasts())
    wd.click_on("//button[normalize-space(.)='Record as a filing']", using="xpath")
    # It locks the invoices it counted, so it asks first.
    XKeys(run.desk).answer_yes("Record this filing?", 2 * PATIENCE)
    said = wd.wait_toast(lambda x: x.startswith("FIL"), after, 2 * PATIENCE)
    want = ": 320.00 for 2000-01-01 to %s. 3 invoices are now locked, so the worksheet you filed from keeps saying what you filed." % t
    check(said is not None and want in said and said.startswith("FIL%s.0001" % t.replace("-", "")), "the filing is written and its invoices locked (%r)" % said)
    inv = run.table("Invoices")
    rids = run.invoke("query_page", {"req": {"id": inv["id"], "offset": 0, "limit": 10}})["rids"]
    locked = run.invoke("locked_rows", {"id": inv["id"], "rids": rids})
    check(len(locked) == 3, "the three invoice rows are locked (%r)" % locked)


def filed(run):
    wd = run.wd
    nav(wd, "What you've filed")
    wd.until(lambda: wd.run(TEXT, "table[aria-label='Filings']"), "the filings", 2 * PATIENCE)
    after = len(wd.toasts())
    wd.click_on("//table[@aria-label='Filings']//button[normalize-space(.)='Post the payment']", using="xpath")
    said = wd.wait_toast(lambda x: " paid \u2014 posted as JE" in x, after, 2 * PATIENCE)
    check(said is not None and said.endswith("The liability comes down; what's left in 2100 is what you still hold."), "the payment is posted (%r)" % said)
    row = wd.until(lambda: (lambda x: x if x and "posted as JE" in x else None)(wd.run(TEXT, "table[aria-label='Filings']")), "the filing marked posted", 2 * PATIENCE)
    check("320.00" in row, "the filing reads 320.00, posted")
    path = shot(run.desk, run.artifacts, "taxes-e2e-filed.png")
    check(os.path.getsize(path) > 0, "a picture of the filings: %s" % path)


TESTS = [(calendar, 240), (states, 60), (collected, 150), (filed, 90)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: apps_e2e.Run(kelvra, call, fake, artifacts), artifacts, "taxes-e2e", start_limit=240, total=600)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
