#!/usr/bin/env python3
"""The team schedule and the new-record dialog in the real kelvra under Xvfb, through WebKitWebDriver,
on the billing proof app (KELVRA_PROOF_APP=1 under --automation), seeded through the page's bridge for
today: who is off, a booked job with a helper and a clash, hours worked, a follow-up of someone who left;
marking a day off from the grid and taking it back; the next week; New → Invoice with a customer and two
lines, stored under the key the dialog showed.

    schedule_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

TODAY = datetime.date.today()
DAY = TODAY.isoformat()

VALUE = "const e = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue; return e ? e.value : null"
TEXT = "const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null"


def long_day(d):
    return "%s, %s %d" % (d.strftime("%A"), d.strftime("%B"), d.day)


def short_day(d):
    return "%s %d" % (d.strftime("%b"), d.day)


def cell(person, day=DAY):
    return "tr[data-person='%s'] td[data-day='%s']" % (person, day)


def open_app(run):
    wd = run.wd
    apps_e2e.pick_app(wd)
    wd.until(lambda: all(run.table(n) for n in ("Employees", "Tickets", "Time off", "Next steps")), "the team's tables made")


def seed(run):
    put = lambda name, rows: run.invoke("append_rows", {"req": {"id": run.table(name)["id"], "rows": rows}})  # noqa: E731
    put("Employees", [["E1", "Ann", "", "Active"], ["E2", "Bo", "", "Active"], ["E3", "Cy", "", "Inactive"]])
    put("Customers", [["CUST-0007", "Harbour Lane Bakery", "", "", "Active", "", ""]])
    put("Tickets", [["T-1", "CUST-0007", "Leaking tap", "Open", DAY + " 14:30", "2", "E1", "Field"]])
    put("Ticket helpers", [["H-1", "T-1", "E2", "Helping"]])
    put("Time off", [["TO-1", "E1", DAY, "Taken", "8", "Vacation"]])
    put("Time entries", [["TE-1", DAY, "E2", "6", "Worked", "", "", ""], ["TE-2", DAY, "E2", "2", "Unpaid", "", "", ""]])
    put("Next steps", [["S-1", "E3", DAY, "2:30 pm", "Call back about the quote", ""]])
    run.wd.run("window.__KELVRA__.emit('qy:changed', {from: 'schedule-e2e', ids: null, ws: null}); return true")


def the_week(run):
    wd = run.wd
    open_app(run)
    seed(run)
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Team schedule']", using="xpath")
    title = wd.until(lambda: (lambda t: t if t and t != "Reading the week\u2026" and "off today" in t else None)(wd.run(TEXT, ".sched h2")),
                     "the week read")
    check(title == "1 person is off today.", "one person is off today (%r)" % title)
    ann = wd.until(lambda: wd.run(TEXT, cell("E1")), "Ann's day")
    check("2:30 PM Harbour Lane Bakery" in ann and "Off \u00b7 all day" in ann, "Ann's job at 2:30 PM beside her day off (%r)" % ann)
    mark = wd.run("return !!document.querySelector(arguments[0] + \" [aria-label='Off this day']\")", cell("E1"))
    check(mark, "Ann's job is marked as a clash")
    bo = wd.run(TEXT, cell("E2"))
    check("2:30 PM Harbour Lane Bakery" in bo and "Worked 6 h" in bo, "Bo helps on the job and worked 6 h (%r)" % bo)
    cy = wd.run(TEXT, "tr[data-person='E3']")
    check(cy is not None and "E3 \u00b7 inactive" in cy and "2:30 PM Call back about the quote" in cy, "Cy, who left, shows with her follow-up (%r)" % cy)
    path = shot(run.desk, run.artifacts, "schedule-e2e-week.png")
    check(os.path.getsize(path) > 0, "a picture of the week: %s" % path)


def marking_off(run):
    wd = run.wd
    after = len(wd.toasts())
    wd.click_on(cell("E2") + " button.sched-add")
    wd.find("[role=dialog]")
    wd.click_on("//div[@role='dialog']//label[normalize-space(.)='Half a day (4 h)']", using="xpath")
    wd.click_on("//div[@role='dialog']//button[normalize-space(.)='Mark off']", using="xpath")
    said = wd.wait_toast("Bo is off on %s." % long_day(TODAY), after)
    check(bool(said), "marking says so (%r)" % said)
    title = wd.until(lambda: (lambda t: t if t == "2 people are off today." else None)(wd.run(TEXT, ".sched h2")), "the title again")
    check(title == "2 people are off today.", "two people are off today")
    rows = [r for r in run.invoke("query_page", {"req": {"id": run.table("Time off")["id"], "offset": 0, "limit": 10}})["rows"] if r[1] == "E2"]
    check(len(rows) == 1 and rows[0][2:6] == [DAY, "Taken", "4", "Vacation"], "one Time off row, 4 h Taken (%r)" % rows)
    after = len(wd.toasts())
    wd.click_on(cell("E2") + " button[aria-label='No longer off']")
    said = wd.wait_toast("Bo is no longer off on %s." % short_day(TODAY), after)
    check(bool(said), "taking it back says so")
    wd.until(lambda: wd.run(TEXT, ".sched h2") == "1 person is off today.", "one person off again")
    monday = TODAY - datetime.timedelta(days=TODAY.weekday())
    wd.click_on(".sched-bar button[aria-label='Next week']")
    want = "Team schedule \u00b7 %s" % short_day(monday + datetime.timedelta(days=7))
    kicker = wd.until(lambda: (lambda t: t if t and t.startswith(want) else None)(wd.run(TEXT, ".sched-kicker")), "next week's kicker")
    check(kicker.startswith(want), "\u201c\u203a\u201d shows next week (%r)" % kicker)


def new_invoice(run):
    wd = run.wd
    wd.click_on("button[aria-label='Make something new']")
    wd.click_on("//div[@role='menu']//button[normalize-space(.)='Invoice']", using="xpath")
    wd.find("[role=dialog][aria-label='New invoice'] .nr-key", 2 * PATIENCE)
    wd.keys("\ue00c")  # Escape
    wd.until(lambda: wd.run("return !document.querySelector('[role=dialog]')"), "the dialog closed by Escape")
    check(True, "Escape closes the dialog")
    wd.click_on("button[aria-label='Make something new']")
    wd.click_on("//div[@role='menu']//button[normalize-space(.)='Invoice']", using="xpath")
    wd.find("[role=dialog][aria-label='New invoice'] .nr-key", 2 * PATIENCE)
    key = wd.run(TEXT, ".nr-key")
    check(bool(key), "the dialog shows the key it drew (%r)" % key)
    add = "//div[@role='dialog']//button[normalize-space(.)='Add invoice']"
    wd.click_on(add, using="xpath")
    said = wd.until(lambda: wd.run(TEXT, ".nr-error"), "the dialog's refusal")
    check(said.startswith("Still needed: Customer"), "a blank invoice is refused (%r)" % said)
    wd.click_on("button.link-field[aria-label='Customer']")
    wd.click_on("//div[contains(@class,'link-picker')]//div[@role='option'][contains(normalize-space(.), 'Harbour Lane Bakery')]", using="xpath")
    wd.until(lambda: wd.run(TEXT, "button.link-field[aria-label='Customer']") == "Harbour Lane Bakery", "the customer picked")
    for qty, price, words in (("2", "45.00", "Site visit"), ("1", "20.00", "Travel")):
        wd.click_on("//section[@aria-label='Items']//button[starts-with(normalize-space(.), 'Add a line')]", using="xpath")
        n = wd.until(lambda: wd.run("return document.querySelectorAll(\"section[aria-label='Items'] .lines-ed-row\").length || null"), "a new line")
        for label, text in (("Quantity", qty), ("Price each", price), ("Description", words)):
            xp = "(//section[@aria-label='Items']//input[@aria-label=%r])[%d]" % (label, n)
            box = wd.find(xp, using="xpath")
            wd.click(box)  # the line starts with a quantity: the typing replaces it
            wd.keys(WebDriver.CTRL, "a")
            wd.type(box, text)
            wd.until(lambda: wd.run(VALUE, xp) == text, "%s typed" % label)
    wd.click_on(add, using="xpath")
    wd.until(lambda: wd.run("return !document.querySelector('[role=dialog]')"), "the dialog closed")
    inv = run.invoke("query_page", {"req": {"id": run.table("Invoices")["id"], "offset": 0, "limit": 10}})["rows"]
    check([r[:2] for r in inv if r[0] == key] == [[key, "CUST-0007"]], "the invoice is stored under %s (%r)" % (key, inv))
    items = run.invoke("query_page", {"req": {"id": run.table("Invoice items")["id"], "offset": 0, "limit": 10}})["rows"]
    mine = sorted((r[3], r[5], r[6]) for r in items if r[1] == key)
    check(mine == [("1", "20.00", "Travel"), ("2", "45.00", "Site visit")], "its two lines are stored under it (%r)" % (items,))
    wd.find("article.proof-record[aria-label=%r]" % key, 2 * PATIENCE)
    check(True, "the new invoice's page opens")


TESTS = [(the_week, 150), (marking_off, 90), (new_invoice, 120)]


def main(kelvra, call, fake, artifacts):
    os.environ["KELVRA_PROOF_APP"] = "1"
    return run_suite(TESTS, lambda: apps_e2e.Run(kelvra, call, fake, artifacts), artifacts, "schedule-e2e", start_limit=240, total=480)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
