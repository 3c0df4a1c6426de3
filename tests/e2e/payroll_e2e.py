#!/usr/bin/env python3
"""Payroll in the real kelvra under Xvfb, through WebKitWebDriver: Plugins → Payroll sets its tables up
and the Overview says nothing has been paid; people, a weekly schedule and 45 hours seeded through the
page's bridge; "Change pay" refuses a rate of "abc" while typing; a new pay run on the schedule is worked
out (1,192.25 gross, 972.17 net for the hourly person) before anything is written, created as a draft
with its message, approved, and posted to the ledger that setting up made; its bank file is saved through
the save dialog by X keys and read back field by field; "Log hours…" on Hours adds 3.5 hours by Enter.

    payroll_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402
from display import PATIENCE, XKeys  # noqa: E402

APP = "Payroll"
TEXT = "return document.body.innerText"


class Run(apps_e2e.Run):
    def open(self):
        super().open()
        self.keys = XKeys(self.desk)


def sees(wd, text, timeout=PATIENCE):
    return wd.until(lambda: text in (wd.run(TEXT) or ""), "\u201c%s\u201d on the page" % text, timeout)


def button(wd, label, within="section"):
    wd.click_on("//%s//button[normalize-space(.)=%r]" % (within, label), using="xpath")


def choose(wd, label, value):
    wd.run("const s = document.querySelector(`[aria-label='${arguments[0]}']`);"
           "s.value = arguments[1]; s.dispatchEvent(new Event('change', {bubbles: true})); return true", label, value)


def fill(wd, label, value):
    wd.run("const el = document.querySelector(`[aria-label='${arguments[0]}']`);"
           "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);"
           "el.dispatchEvent(new Event('input', {bubbles: true})); return true", label, value)


def set_up(run):
    wd = run.wd
    wd.until(lambda: run.invoke("tour_get") != "", "the tables tour answered")
    wd.run(apps_e2e.WATCH_SETUP)
    for _ in range(3):  # a click that went astray is made again
        wd.click_on("//div[@data-group='plugins']//button[starts-with(normalize-space(.), 'Plugins')]", using="xpath")
        if wd.poll(lambda: wd.run("return !!document.querySelector('[role=menu]')"), True, timeout=10):
            break
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), %r)]" % APP, using="xpath")
    wd.find(".plh", 3 * PATIENCE)
    check(wd.run("return window.__sawSetUp[0]"), "\u201cSetting up\u2026\u201d showed while the tables were made")
    sees(wd, "Nothing has been paid yet.", 2 * PATIENCE)
    names = [t["name"] for t in run.invoke("list_datasets")]
    check("Pay runs" in names and "Payslip lines" in names, "its tables are made (%r)" % names)
    check("Journal entries" in names and "Accounts" in names, "setting up made the ledger it posts to (%r)" % names)


def person_and_schedule(run):
    """New → Person opens the shared new-record dialog with a key drawn; the nav's Team schedule shows the week."""
    wd = run.wd
    wd.click_on("button[aria-label='Make something new']")
    wd.click_on("//div[@role='menu']//button[starts-with(normalize-space(.), 'Person')]", using="xpath")
    key = wd.until(lambda: wd.run("const k = document.querySelector(\"[role=dialog][aria-label='New person'] .nr-key\");"
                                  "return k && k.textContent.trim()"), "the new-person dialog with its key", 2 * PATIENCE)
    check(bool(key), "New \u2192 Person opens the new-record dialog with a key drawn (%r)" % key)
    wd.keys("\ue00c")  # Escape
    wd.until(lambda: wd.run("return !document.querySelector('[role=dialog]')"), "the dialog closed by Escape")
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Team schedule']", using="xpath")
    kicker = wd.until(lambda: wd.run("const k = document.querySelector('.sched-kicker'); return k && k.textContent.trim()"),
                      "the team schedule's kicker", 2 * PATIENCE)
    check(kicker.startswith("Team schedule"), "Payroll's Team schedule shows the week (%r)" % kicker)
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Overview']", using="xpath")


def row(t, values):
    return [values.get(c["name"], "") for c in t["columns"]]


def seed(run):
    add = lambda name, rows: run.invoke("append_rows", {"req": {"id": run.table(name)["id"], "rows": [row(run.table(name), r) for r in rows]}})
    add("ACH settings", [{"ach_no": "ACH-0001", "company_name": "Acme Plumbing LLC", "company_id": "1234567890", "bank_name": "First Bank", "bank_routing": "021000021"}])
    add("Pay schedules", [{"schedule_no": "SCH-0001", "name": "Weekly crew", "frequency": "Weekly", "anchor": "2026-03-07", "pay_lag": "6", "workweek_start": "Sunday", "active": "Yes"}])
    add("Employees", [
        {"emp_no": "EMP-0001", "full_name": "Morgan Hale", "status": "Active", "pay_basis": "Salary", "pay_rate": "2600.00", "withhold_percent": "18", "employer_percent": "9", "pay_method": "Check"},
        {"emp_no": "EMP-0002", "full_name": "Dana Smith", "status": "Active", "pay_basis": "Hourly", "pay_rate": "25.10", "filing_status": "Single", "pay_method": "Direct deposit"}])
    add("Deposit accounts", [{"deposit_no": "DEP-1", "emp_no": "EMP-0002", "routing": "011000015", "account": "12-345 678", "account_type": "Checking", "active": "Yes"}])
    add("Time entries", [{"entry_no": "TIME-0001", "worked_on": "2026-03-02", "who": "EMP-0002", "hours": "45"}])
    run.wd.run("window.__KELVRA__.emit('qy:changed', {from: 'payroll-e2e', ids: null, ws: null}); return true")
    check(True, "people, a schedule, a deposit row and 45 hours are in")


def change_pay(run):
    wd = run.wd
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='People']", using="xpath")
    sees(wd, "Dana Smith", 2 * PATIENCE)
    wd.click_on("//table[@aria-label='On the payroll']//tr[contains(., 'Dana Smith')]//button[normalize-space(.)='Change pay']", using="xpath")
    wd.find("[aria-label='Pay rate']")
    fill(wd, "Pay rate", "abc")
    sees(wd, "That isn't a number.")
    disabled = wd.run("return [...document.querySelectorAll('.pay-dialog button')].find(b => b.innerText.trim() === 'Save').disabled")
    check(disabled, "Save stays disabled while the rate isn't a number")
    button(wd, "Cancel")


def pay_run(run):
    wd = run.wd
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Pay runs']", using="xpath")
    button(wd, "+ New run")
    wd.until(lambda: wd.run("return [...document.querySelectorAll('[aria-label=Schedule] option')].some(o => o.value === 'SCH-0001')"), "the schedule offered")
    choose(wd, "Schedule", "SCH-0001")
    for label, value in (("From", "2026-03-01"), ("To", "2026-03-07"), ("Pay date", "2026-03-13")):
        fill(wd, label, value)
    button(wd, "Work it out")
    sees(wd, "972.17", 2 * PATIENCE)
    preview = wd.run("return document.querySelector('[aria-label=Preview]').innerText")
    check("1,192.25" in preview and "972.17" in preview, "the preview shows 1,192.25 gross and 972.17 net")
    before = len(wd.toasts())
    button(wd, "Create the run")
    said = wd.toast_since(lambda t: "2 payslips, 3,792.25 gross. It's a draft \u2014 approve it, then post it." in t, before, "the run created")[0]
    check(said.startswith("RUN"), "the run is created as a draft (%r)" % said)
    sees(wd, "2 people, 3,104.17 to pay out.")
    button(wd, "Approve this run")
    sees(wd, "Approved, not yet in the books.")
    before = len(wd.toasts())
    button(wd, "Post to the ledger")
    posted = wd.toast_since(lambda t: " posted as " in t, before, "the run posted", 2 * PATIENCE)[0]
    check(posted.startswith("RUN") and "Wages and employer taxes are in the books" in posted, "the run is posted to the ledger (%r)" % posted)
    sees(wd, "in the books as")
    path = shot(run.desk, run.artifacts, "payroll-e2e-run.png")
    check(os.path.getsize(path) > 0, "a picture of the approved run: %s" % path)


def bank_file(run):
    """The posted run's bank file through the save dialog: Dana's 972.17 deposit, field by field, the creation time aside."""
    wd = run.wd
    path = os.path.join(run.desk.data, "run-ach.txt")
    before = len(wd.toasts())
    button(wd, "Bank file (ACH)")
    run.keys.enter_path("Save", path)
    said = wd.toast_since(lambda t: " written to " in t, before, "the bank file written", 2 * PATIENCE)[0]
    check(said == "1 deposit (972.17) written to %s. You need 3,104.17 cleared by 2026-03-13 \u2014 972.17 for the deposits, plus 2,132.00 in checks "
          "(Morgan Hale). Kelvra wrote the file; your bank transmits it \u2014 nothing was sent anywhere." % path, "the file is written (%r)" % said)
    with open(path, "rb") as f:
        data = f.read().decode("ascii")
    check(data.endswith("\r\n") and len(data) == 10 * 96, "ten records of 94 and CR LF (%d bytes)" % len(data))
    recs = data.split("\r\n")[:-1]
    head = recs[0]
    check((head[:13], head[13:23], head[33:40], head[40:63], head[63:86]) == ("101 021000021", "1234567890", "A094101", "FIRST BANK".ljust(23), "ACME PLUMBING LLC".ljust(23)),
          "the file header names the bank and the company (%r)" % head)
    want = [
        "5220ACME PLUMBING LL" + " " * 20 + "1234567890PPDPAYROLL   " + " " * 6 + "260313" + " " * 3 + "1021000020000001",
        "622011000015" + "12-345678".ljust(17) + "0000097217" + "EMP-0002".ljust(15) + "DANA SMITH".ljust(22) + "  0021000020000001",
        "822000000100011000010000000000000000000972171234567890" + " " * 25 + "021000020000001",
        ("9000001000001000000010001100001" + "0" * 12 + "000000097217").ljust(94),
    ]
    for i, (got, w) in enumerate(zip(recs[1:5], want)):
        check(got == w, "record %d reads %r (%r)" % (i + 2, w, got))
    check(recs[5:] == ["9" * 94] * 5, "the block is filled out with five records of nines")


def log_hours(run):
    """Hours has a form of its own: "Log hours…" opens the new record on Time entries, Enter adds it, and the
    screen counts it; the note on sharing points at the sidebar's button, which exists."""
    wd = run.wd
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Hours']", using="xpath")
    sees(wd, "45 hours will be paid", 2 * PATIENCE)
    button(wd, "Log hours\u2026")
    dialog = "[role=dialog][aria-label='New hours']"
    wd.find(dialog + " .nr-key", 2 * PATIENCE)
    check(wd.run("const d = document.querySelector(arguments[0]); return !!d && d.contains(document.activeElement)", dialog),
          "the form opens with the cursor in it")
    wd.click_on(dialog + " button.link-field[aria-label='Who']")
    wd.type(wd.find(".link-field-open input"), "Morgan")
    wd.click_on("//div[@role='listbox']//*[@role='option'][.//span[normalize-space(.)='Morgan Hale']]", using="xpath")
    wd.until(lambda: wd.run("return document.activeElement && document.activeElement.getAttribute('aria-label')") == "Who",
             "the cursor back on Who once Morgan is picked")
    box = dialog + " input[aria-label='Hours']"
    fill(wd, "Hours", "3.5")
    wd.run("document.querySelector(arguments[0]).focus(); return true", box)
    wd.focused(box)
    before = len(wd.toasts())
    wd.keys(wd.ENTER)
    said = wd.toast_since(lambda t: t.endswith(" added."), before, "the hours added by Enter", 2 * PATIENCE)[0]
    check(True, "Enter in the form adds the hours (%r)" % said)
    wd.until(lambda: wd.run("return !document.querySelector(arguments[0])", dialog), "the form closed")
    sees(wd, "48.5 hours will be paid", 2 * PATIENCE)
    rows = [r for r in run.invoke("query_page", {"req": {"id": run.table("Time entries")["id"], "offset": 0, "limit": 10}})["rows"]]
    cols = [c["name"] for c in run.table("Time entries")["columns"]]
    got = [dict(zip(cols, r)) for r in rows]
    check(any(g["who"] == "EMP-0001" and g["hours"] in ("3.5", "3.50") for g in got), "Time entries holds Morgan's 3.5 hours (%r)" % [(g["who"], g["hours"]) for g in got])
    check("GitHub button in the toolbar" not in (wd.run(TEXT) or ""), "no word of a toolbar button that isn't there")


TESTS = [(set_up, 180), (person_and_schedule, 90), (seed, 60), (change_pay, 90), (pay_run, 150), (bank_file, 90), (log_hours, 90)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "payroll-e2e", start_limit=240, total=660)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
