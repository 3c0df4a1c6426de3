#!/usr/bin/env python3
"""Sales and Taxes together in the real kelvra under Xvfb, through WebKitWebDriver, on Accounting's example
books: two salespeople and three deals seeded through the bridge; a deal dragged from New to Qualified; a
quote made from the Overview's tile on Accounting's quote page, which moves its deal to Quoted and, accepted
in Accounting, wins it; 740.00 of commission sent to Payroll once; Taxes totals the customers' sales tax by
state against the books, records it as a filing that locks its invoices, posts the payment and writes the
year-end folder through the folder dialog; Payroll's next run pays the commission of the person it pays,
marks it on the payslip, and names the one it doesn't.

    sales_taxes_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
import sales_e2e  # noqa: E402
from payroll_e2e import Run  # noqa: E402  (the app run with X keys for its dialogs)
from suite import check, run_suite, shot  # noqa: E402
from display import PATIENCE  # noqa: E402

BODY = "return document.body.innerText"
TEXT = "const e = document.querySelector(arguments[0]); return e ? e.innerText.trim() : null;"
D1, D2, D3 = "Ovens for the second shop", "Counter display", "Espresso machine"


def nav(wd, label):
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)=%r]" % label, using="xpath")


def side(wd, app):
    """With an app open, the sidebar lists the apps itself."""
    wd.click_on("//nav[@aria-label='Go to']//button[contains(@class, 'side-head')][.//span[normalize-space(.)=%r]]" % app, using="xpath")


def sees(wd, text, timeout=2 * PATIENCE):
    return wd.until(lambda: text in (wd.run(BODY) or ""), "\u201c%s\u201d on the page" % text, timeout)


def today(wd):
    return "%04d-%02d-%02d" % tuple(wd.run("const d = new Date(); return [d.getFullYear(), d.getMonth() + 1, d.getDate()]"))


def add(run, name, rows):
    t = run.table(name)
    run.invoke("append_rows", {"req": {"id": t["id"], "rows": [[r.get(c["name"], "") for c in t["columns"]] for r in rows]}})


def changed(wd):
    wd.run("window.__KELVRA__.emit('qy:changed', {from: 'sales-taxes-e2e', ids: null, ws: null}); return true")


def books(run):
    """Accounting's example books, then Payroll and Sales set up beside them."""
    wd = run.wd
    wd.until(lambda: run.invoke("tour_get") != "", "the tables tour answered")
    apps_e2e.pick_app(wd, "Accounting")
    wd.click_on("//button[normalize-space(.)='Set up with example books']", using="xpath")
    wd.until(lambda: wd.run(TEXT, ".acct-figures"), "the example books' overview", 3 * PATIENCE)
    side(wd, "Payroll")
    sees(wd, "Nothing has been paid yet.", 3 * PATIENCE)
    side(wd, "Sales")
    title = wd.until(lambda: wd.run(sales_e2e.TITLE) or (wd.run(TEXT, ".plugin-area h2") == "No sales here yet" or None), "Sales' start", 3 * PATIENCE)
    if title is True:
        wd.click_on("//button[normalize-space(.)='Set up sales']", using="xpath")
    title = wd.until(lambda: wd.run(sales_e2e.TITLE), "the Overview's title", 3 * PATIENCE)
    check(title == "Nothing open yet \u2014 add the first deal.", "Sales opens on an empty pipeline beside the books (%r)" % title)


def seed(run):
    """EMP-A at 5 % (paid a salary by Payroll), EMP-B at 6 % (not on the payroll); D1 in Proposal, D2 in New, D3 won today."""
    day = today(run.wd)
    add(run, "Employees", [
        {"emp_no": "EMP-A", "full_name": "Ana Park", "status": "Active", "commission_rate": "5", "pay_basis": "Salary", "pay_rate": "2600.00",
         "withhold_percent": "18", "employer_percent": "9", "pay_method": "Check"},
        {"emp_no": "EMP-B", "full_name": "Ben Ortiz", "status": "Active", "commission_rate": "6 %"}])
    base = {"opened_on": day, "stage_since": day, "expected_close": day}
    add(run, "Deals", [
        dict(base, deal_no="DEAL-E2E-1", title=D1, customer_id="CUST-0001", owner="EMP-A", value="10,000.00", stage="Proposal"),
        dict(base, deal_no="DEAL-E2E-2", title=D2, customer_id="CUST-0002", owner="EMP-A", value="2,000.00", stage="New"),
        dict(base, deal_no="DEAL-E2E-3", title=D3, customer_id="CUST-0003", owner="EMP-B", value="4,000.00", stage="Won", closed_on=day)])
    changed(run.wd)
    title = run.wd.until(lambda: (lambda t: t if t and t.startswith("12,000.00 open across 2 deals.") else None)(run.wd.run(sales_e2e.TITLE)),
                         "the Overview counting the seeded deals", 2 * PATIENCE)
    check(True, "the Overview counts what was seeded (%r)" % title)


def drag(run):
    wd = run.wd
    nav(wd, "Pipeline")
    wd.until(lambda: sales_e2e.lane_of(wd, D2) == "New", "D2 in New", 2 * PATIENCE)
    card = wd.find("//div[contains(@class, 'sales-deal-card')][contains(., %r)]" % D2, using="xpath")
    target = wd.find("//div[@data-lane][@aria-label='Qualified']//header", using="xpath")
    before = len(wd.toasts())
    x, y = wd.centre(target)
    wd.drag(card, (x, y + 60), steps=10)
    said = wd.toast_since(lambda t: t.endswith("\u2192 Qualified."), before, "the move", 2 * PATIENCE)[0]
    check(said == "%s \u2192 Qualified." % D2, "dragging says %r" % said)
    wd.until(lambda: sales_e2e.lane_of(wd, D2) == "Qualified", "D2 in Qualified", 2 * PATIENCE)


def quote(run):
    """The Overview's "Make a quote" picks D1, a 500.00 line is saved, D1 moves to Quoted; accepted in Accounting, it is won."""
    wd = run.wd
    nav(wd, "Overview")
    wd.click_on("//button[contains(@class, 'tile')][.//span[normalize-space(.)='Make a quote']]", 2 * PATIENCE, using="xpath")
    wd.click_on("//div[@role='dialog'][@aria-label='Make a quote for which deal?']//button[.//b[normalize-space(.)=%r]]" % D1, using="xpath")
    wd.find("[aria-label='Price each']", 2 * PATIENCE)
    title = wd.run("return document.querySelector('input.q-title-input').value")
    check(title == D1, "the quote starts with D1's title (%r)" % title)
    wd.run(sales_e2e.FILL, "[aria-label='Price each']", "500.00")
    before = len(wd.toasts())
    wd.click_on("//button[normalize-space(.)='Keep as a draft']", using="xpath")
    said = wd.toast_since(lambda t: t.endswith(" written. Send it from Accounting's Quotes when it's ready."), before, "the quote written", 2 * PATIENCE)[0]
    key = said.split(" ")[0]
    check(key.startswith("EST"), "saving says %r" % said)
    nav(wd, "Pipeline")
    wd.until(lambda: sales_e2e.lane_of(wd, D1) == "Quoted", "D1 in Quoted", 2 * PATIENCE)
    t = run.table("Estimates")
    page = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 10, "conds": [{"column": "estimate_no", "op": "is", "value": key}]}})
    state = [c["name"] for c in t["columns"]].index("state")
    run.invoke("set_cells", {"req": {"id": t["id"], "edits": [{"rid": page["rids"][0], "col": state, "value": "Accepted"}]}})
    side(wd, "Accounting")
    wd.until(lambda: "Accounting" in (wd.run(TEXT, ".plh-place") or ""), "Accounting open", 2 * PATIENCE)
    before = len(wd.toasts())
    side(wd, "Sales")
    said = wd.toast_since(lambda t: "the quote was accepted in Accounting" in t, before, "the deal won by its quote", 2 * PATIENCE)[0]
    check(said == "%s is won \u2014 the quote was accepted in Accounting." % D1, "reopened, Sales wins D1 (%r)" % said)


def commission(run):
    wd = run.wd
    nav(wd, "Commission")
    send = "Send 740.00 to Payroll"
    got = wd.until(lambda: (lambda t: t if t and t.startswith(send) else None)(sales_e2e.button_text(wd, "Send ")), "the button to send 740.00", 2 * PATIENCE)
    check(got == send, "500.00 for EMP-A and 240.00 for EMP-B wait to be sent (%r)" % got)
    before = len(wd.toasts())
    wd.click_on("//section[contains(@class, 'sales-screen')]//button[normalize-space(.)=%r]" % send, using="xpath")
    said = wd.toast_since(lambda t: t.startswith("Sent "), before, "the commission sent", 2 * PATIENCE)[0]
    check(said == "Sent 2 commissions to Payroll \u2014 740.00, on each person's next pay run.", "sending says %r" % said)
    after = wd.until(lambda: (lambda t: t if t and t.startswith("Nothing new") else None)(sales_e2e.button_text(wd, "Nothing new")), "nothing left to send", 2 * PATIENCE)
    check(after == "Nothing new to send (disabled)", "a second send has nothing to do (%r)" % after)


def collected(run):
    """The customers in "TX", "Texas" and no state: the worksheet from 2000-01-01 against the books, recorded and paid."""
    wd = run.wd
    cust = run.table("Customers")
    page = run.invoke("query_page", {"req": {"id": cust["id"], "offset": 0, "limit": 10}})
    cols = [c["name"] for c in cust["columns"]]
    states = {"CUST-0001": "TX", "CUST-0002": "Texas", "CUST-0003": ""}
    edits = [{"rid": rid, "col": cols.index("state"), "value": states[r[cols.index("customer_id")]]}
             for rid, r in zip(page["rids"], page["rows"]) if r[cols.index("customer_id")] in states]
    run.invoke("set_cells", {"req": {"id": cust["id"], "edits": edits}})
    side(wd, "Taxes")
    wd.until(lambda: wd.run("return document.querySelector('.tax-title, .plugin-area h2') ? true : null"), "the Taxes screen", 3 * PATIENCE)
    if wd.run(TEXT, ".plugin-area h2") == "No tax records here yet":
        wd.click_on("//button[normalize-space(.)='Set up taxes']", using="xpath")
    nav(wd, "What you collected")
    wd.find("input[aria-label='From']", 2 * PATIENCE)
    # Set again while it doesn't hold: the screen can be drawn afresh as the set-up's last tables arrive.
    from_2000 = ("const e = document.querySelector(\"input[aria-label='From']\");"
                 "if (e && e.value !== '2000-01-01') {"
                 "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, '2000-01-01');"
                 "e.dispatchEvent(new Event('input', {bubbles: true})); }"
                 "return !!e && e.value === '2000-01-01'")
    wd.until(lambda: wd.run(from_2000) or None, "From set to 2000-01-01", 2 * PATIENCE)
    sheet = wd.until(lambda: (lambda x: x if wd.run(from_2000) and x and "Texas" in x and "4,000.00" in x and "the books say" in (wd.run(BODY) or "") else None)(wd.run(TEXT, "table[aria-label='Worksheet']")), "the worksheet by state", 3 * PATIENCE)
    lines = [" ".join(c.strip() for c in r.split("\t")).strip() for r in sheet.split("\n")]
    # A state's heading, then a line per rate under it.
    got = [lines[i] + " | " + lines[i + 1] for i, x in enumerate(lines[:-1]) if x.startswith(("Texas", "No state"))] + [x for x in lines if x.startswith("Total")]
    check(got == ["Texas \u00b7 2 invoices Record TX's filing | 8% 2 invoices 1,600.00 128.00",
                  "No state on the customer \u00b7 1 invoice | 8% 1 invoice 2,400.00 192.00", "Total 4,000.00 320.00"],
          "Texas 8 %%: 2 invoices, 1,600.00, 128.00; no state 2,400.00, 192.00; total 4,000.00, 320.00 (%r)" % got)
    body = sees(wd, "the books say") and wd.run(BODY)
    check("1 credit note in this period, 4.00 of tax given back" in body, "the credit note gives 4.00 back")
    check("the books say 1,696.00 was posted to 2100." in body, "the books say 1,696.00 in 2100")
    day = today(wd)
    before = len(wd.toasts())
    wd.click_on("//button[normalize-space(.)='Record as a filing']", using="xpath")
    run.keys.answer_yes("Record this filing?", 2 * PATIENCE)
    said = wd.toast_since(lambda x: x.startswith("FIL"), before, "the filing", 2 * PATIENCE)[0]
    check(said.startswith("FIL%s.0001: 320.00 for 2000-01-01 to %s. 3 invoices are now locked, " % (day.replace("-", ""), day)), "recording says %r" % said)
    nav(wd, "What you've filed")
    wd.until(lambda: wd.run(TEXT, "table[aria-label='Filings']"), "the filings", 2 * PATIENCE)
    before = len(wd.toasts())
    wd.click_on("//table[@aria-label='Filings']//button[normalize-space(.)='Post the payment']", using="xpath")
    said = wd.toast_since(lambda x: " paid \u2014 posted as " in x, before, "the payment posted", 2 * PATIENCE)[0]
    check(" paid \u2014 posted as JE" in said, "posting says %r" % said)


def alt(keys, name):
    """Alt and a key, as XKeys presses Ctrl and a key."""
    a = keys.x.XKeysymToKeycode(keys.dpy, keys.x.XStringToKeysym(b"Alt_L"))
    keys.t.XTestFakeKeyEvent(keys.dpy, a, 1, 0)
    keys._key(keys.x.XStringToKeysym(name.encode()))
    keys.t.XTestFakeKeyEvent(keys.dpy, a, 0, 0)
    keys.x.XSync(keys.dpy, 0)


def pick_folder(keys, title, folder, timeout=2 * PATIENCE):
    """A folder dialog opens on Recent, where a typed path is not taken: Alt+Home shows a folder first, then
    the path with its "/" and Return choose it. A try whose keys the dialog dropped is made again."""
    deadline = time.time() + timeout
    while True:
        keys.focus(title, max(1, deadline - time.time()))
        alt(keys, "Home")
        keys.press("l", ctrl=True)
        keys.press("a", ctrl=True)
        keys.type(folder + "/")
        keys.press("Return")
        if keys.closed(title, 10):
            return
        if time.time() > deadline:
            raise AssertionError("the folder dialog %r never took %s" % (title, folder))


def year_end(run):
    wd = run.wd
    nav(wd, "Year-end package")
    folder = os.path.join(run.desk.data, "for-the-accountant")
    os.makedirs(folder, exist_ok=True)
    before = len(wd.toasts())
    wd.click_on("//button[normalize-space(.)='Write the folder\u2026']", 2 * PATIENCE, using="xpath")
    pick_folder(run.keys, "Where should the accountant's folder go?", folder)
    said = wd.toast_since(lambda x: x.startswith("Wrote "), before, "the folder written", 3 * PATIENCE)[0]
    check(said.startswith("Wrote 7 files to %s." % folder), "the folder is written (%r)" % said)
    names = sorted(os.listdir(folder))
    check(len(names) == 7 and names[0].startswith("0-read-me_") and names[-1].startswith("6-payroll-summary_"), "seven files, read-me first (%r)" % names)


def pay_run(run):
    """Payroll's next run pays Ana's 500.00 on her payslip and names Ben's 240.00, which waits."""
    wd = run.wd
    side(wd, "Payroll")
    nav(wd, "Pay runs")
    wd.click_on("//section//button[normalize-space(.)='+ New run']", 2 * PATIENCE, using="xpath")
    wd.click_on("//section//button[normalize-space(.)='Work it out']", using="xpath")
    note = sees(wd, "Commission from Sales") and wd.run(TEXT, "[aria-label='New pay run']")
    check("Commission from Sales, paid as its own line and taxed with the rest of their pay: Ana Park, 500.00 for 1 deal." in note, "the preview pays Ana's commission")
    check("Ben Ortiz \u2014 240.00 of commission from Sales is waiting for them and stays waiting until a run pays them" in note, "and names Ben's, which waits")
    before = len(wd.toasts())
    wd.click_on("//section//button[normalize-space(.)='Create the run']", using="xpath")
    said = wd.toast_since(lambda t: t.startswith("RUN"), before, "the run created", 2 * PATIENCE)[0]
    check(said.endswith(": 1 payslip, 3,100.00 gross. It's a draft \u2014 approve it, then post it."), "the run pays salary and commission (%r)" % said)
    run_key = said.split(":")[0]
    t = run.table("Commissions")
    cols = [c["name"] for c in t["columns"]]
    rows = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 10}})["rows"]
    got = sorted("%s %s" % (r[cols.index("who")], r[cols.index("paid_on")] or "-") for r in rows)
    check(got == ["EMP-A %s-001" % run_key, "EMP-B -"], "Ana's commission is marked on her payslip, Ben's still waits (%r)" % got)
    path = shot(run.desk, run.artifacts, "sales-taxes-e2e-run.png")
    check(os.path.getsize(path) > 0, "a picture of the run: %s" % path)


TESTS = [(books, 300), (seed, 60), (drag, 90), (quote, 150), (commission, 90), (collected, 150), (year_end, 120), (pay_run, 120)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "sales-taxes-e2e", start_limit=240, total=720)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
