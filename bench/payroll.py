#!/usr/bin/env python3
"""Payroll on a big staff in the real kelvra under a private Xvfb: 10,000 hourly people on one weekly
schedule, 10 entries a week and two deductions each, a bank account each and 20 earlier runs of this year (their
payslips and lines), written through the page's bridge once the app has set its tables up. Each round pays a
week of its own, so any number of rounds run. Then, on the
Pay runs screen: "Work it out" until the preview is drawn, "Create the run" until it says so, and on the
run, "Register (CSV)" and "Bank file (ACH)" until their files are written. Each beside the commands the
page sent for it, replayed bare through the bridge in the same order. The two files go through the save
dialog, typed by X keys: the time the dialog stood open is left out of the page's side. Prints medians,
the ratios, the command counts and the machine's load; it never fails on a time.

    bench/payroll.py [--build DIR] [--runs N] [--scale F] [--out DIR]
"""
import argparse
import json
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import apps_e2e  # noqa: E402
import payroll_e2e  # noqa: E402
from display import PATIENCE, WaitTimeout, WebDriver, XKeys  # noqa: E402

RECORD = "window.__kelvraRecord = true; window.__kelvraSent = []; return true;"
SENT = "const s = window.__kelvraSent; window.__kelvraSent = []; return s.map(x => ({name: x.name, args: x.args}));"
REPLAY = """const done = arguments[arguments.length - 1];
(async () => { const k = window.__KELVRA__; const t0 = performance.now(); const each = {};
  for (const s of arguments[0]) { const t = performance.now();
    try { await k.invoke(s.name, s.args); } catch (e) { /* as the page would */ }
    each[s.name] = (each[s.name] || 0) + performance.now() - t; }
  window.__benchEach = each; done(performance.now() - t0); })();"""
EACH = "return window.__benchEach || {}"
SENT_TIMES = "const s = window.__kelvraSent; window.__kelvraSent = []; return s.map(x => ({name: x.name, args: x.args, sent: x.sent, back: x.back}));"
COUNT = "return (window.__kelvraSent || []).length"
CLICK = "[...document.querySelectorAll('button')].find(b => b.innerText.trim() === arguments[0]).click(); return performance.now()"
TEXT = "return document.body.innerText"
# Clicks a button by its text and answers (ms, and the page's clock at the click) once the page shows `want`.
CLICK_UNTIL = """const done = arguments[arguments.length - 1]; const label = arguments[0]; const want = arguments[1];
window.__kelvraSent = []; const t0 = performance.now();
[...document.querySelectorAll('button')].find(b => b.innerText.trim() === label).click();
const look = () => { if (document.body.innerText.includes(want)) done([performance.now() - t0, t0]); else setTimeout(look, 5); };
look();"""


def weekly(i):
    """The i-th earlier run's period (Sunday to Saturday) and pay date, from January on."""
    import datetime
    start = datetime.date(2026, 1, 4) + datetime.timedelta(days=7 * i)
    return start.isoformat(), (start + datetime.timedelta(days=6)).isoformat(), (start + datetime.timedelta(days=12)).isoformat()


def append(run, name, rows, chunk=20000):
    t = run.table(name)
    cols = [c["name"] for c in t["columns"]]
    batch = []
    for r in rows:
        batch.append([r.get(c, "") for c in cols])
        if len(batch) >= chunk:
            run.invoke("append_rows", {"req": {"id": t["id"], "rows": batch}})
            batch = []
    if batch:
        run.invoke("append_rows", {"req": {"id": t["id"], "rows": batch}})


def week(n):
    """Round n's own period (Sunday to Saturday) and pay date, the weeks after the earlier runs: a run pays a period once."""
    import datetime
    start = datetime.date(2026, 5, 31) + datetime.timedelta(days=7 * n)
    return start.isoformat(), (start + datetime.timedelta(days=6)).isoformat(), (start + datetime.timedelta(days=12)).isoformat()


def seed(run, people, rounds):
    emp = lambda i: "EMP-%05d" % i  # noqa: E731
    append(run, "ACH settings", [{"ach_no": "ACH-0001", "company_name": "Acme Plumbing LLC", "company_id": "1234567890", "bank_name": "First Bank", "bank_routing": "021000021"}])
    append(run, "Pay schedules", [{"schedule_no": "SCH-0001", "name": "Weekly crew", "frequency": "Weekly", "anchor": "2026-01-10",
                                   "pay_lag": "6", "workweek_start": "Sunday", "active": "Yes"}])
    append(run, "Employees", ({"emp_no": emp(i), "full_name": "Person %d" % i, "status": "Active", "pay_basis": "Hourly", "pay_rate": "%d.%02d" % (18 + i % 20, i % 100),
                               "filing_status": "Single", "pay_method": "Direct deposit"} for i in range(1, people + 1)))
    append(run, "Deposit accounts", ({"deposit_no": "DEP-%05d" % i, "emp_no": emp(i), "routing": "011000015", "account": "%09d" % i, "account_type": "Checking", "active": "Yes"}
                                     for i in range(1, people + 1)))
    import datetime
    # Ten entries a person in each round's week: two on Monday to Wednesday, one on the other days.
    offsets = [0, 1, 1, 2, 2, 3, 3, 4, 5, 6]
    days = [(datetime.date.fromisoformat(week(n)[0]) + datetime.timedelta(days=d)).isoformat() for n in range(rounds) for d in offsets]
    append(run, "Time entries", ({"entry_no": "TIME-%07d" % (i * len(days) + k), "worked_on": day, "who": emp(i), "hours": "4.5", "approved": "Approved"}
                                 for i in range(1, people + 1) for k, day in enumerate(days)))
    append(run, "Deductions", ({"deduction_no": "DED-%06d" % (2 * i + k), "emp_no": emp(i), "code": code, "pre_tax_income": fit, "pre_tax_fica": "No", "pre_tax_futa": "No",
                                "kind": "Comes off their pay", "amount": amount, "percent": percent, "active": "Yes"}
                               for i in range(1, people + 1) for k, (code, fit, amount, percent) in enumerate([("Dues", "No", "10.00", ""), ("401k", "Yes", "", "5")])))
    runs, slips, lines = [], [], []
    for r in range(1, 21):
        start, end, pay = weekly(r - 1)
        key = "RUN-%04d" % r
        runs.append({"run_no": key, "period_start": start, "period_end": end, "pay_date": pay, "state": "Approved", "schedule_no": "SCH-0001", "frequency": "Weekly"})
    append(run, "Pay runs", runs)

    def earlier_slips():
        for r in range(1, 21):
            key = "RUN-%04d" % r
            for i in range(1, people + 1):
                yield {"slip_no": "%s-%05d" % (key, i), "run_no": key, "emp_no": emp(i), "hours": "45", "gross": "1004.00", "fit_wages": "953.80", "fica_wages": "1004.00",
                       "futa_wages": "1004.00", "deducted": "60.20", "taken": "203.01", "reimbursed": "0.00", "total_pay": "1004.00", "withholding": "142.81",
                       "employer_tax": "82.83", "net": "800.99"}

    def earlier_lines():
        for r in range(1, 21):
            key = "RUN-%04d" % r
            for i in range(1, people + 1):
                slip = "%s-%05d" % (key, i)
                for n, (kind, code, amount) in enumerate([("Earning", "Regular", "1004.00"), ("Other deduction", "Dues", "10.00"), ("Other deduction", "401k", "50.20"),
                                                           ("Deduction", "Social Security", "62.25"), ("Deduction", "Medicare", "14.56"), ("Deduction", "Federal income tax", "66.00"),
                                                           ("Employer tax", "Social Security — employer", "62.25"), ("Employer tax", "Medicare — employer", "14.56")], 1):
                    yield {"line_no": "%s-L%d" % (slip, n), "slip_no": slip, "kind": kind, "code": code, "amount": amount}
    append(run, "Payslips", earlier_slips())
    append(run, "Payslip lines", earlier_lines(), chunk=50000)
    run.wd.run("window.__KELVRA__.emit('qy:changed', {from: 'payroll-bench', ids: null, ws: null}); return true")


def settle(wd, quiet=1.0):
    """Waits until the page has answered no command for `quiet` seconds: what the last step set going (a table list
    read again, undo states) is not the next step's."""
    deadline, last, since = time.time() + 10 * PATIENCE, None, time.time()
    while time.time() < deadline:
        n = wd.run(COUNT)
        if n != last:
            last, since = n, time.time()
        elif time.time() - since >= quiet:
            return
        time.sleep(0.05)
    raise WaitTimeout("the page never went quiet")


def through_dialog(run, label, want, path):
    """Clicks a run's file button; answers the page's ms with the save dialog's open time left out, where that
    time went, and what it sent."""
    wd = run.wd
    settle(wd)
    wd.run("window.__kelvraSent = []; window.__benchToastsFrom = (window.__toasts || []).length; return true")
    t0 = time.time()
    p0 = wd.run(CLICK, label)
    deadline = t0 + 10 * PATIENCE
    while not run.keys.window("Save"):
        if time.time() > deadline:
            raise WaitTimeout("no save dialog after %r" % label)
        time.sleep(0.01)
    t1 = time.time()
    run.keys.enter_path("Save", path)
    t2 = time.time()
    wd.until(lambda: os.path.exists(path) and any(want in t for t in (wd.run("return window.__toasts || []") or [])[wd.run("return window.__benchToastsFrom")::]),
             "the file written", 10 * PATIENCE, every=0.01)
    t3 = time.time()
    sent = wd.run(SENT_TIMES)
    # The commands before the dialog are its reads; the one after is the write.
    reads = [c for c in sent if c["sent"] - p0 < 1000 * (t1 - t0)]
    phases = "before the dialog %.0f ms (its %d reads answered by %.0f ms), after it %.0f ms" % (
        1000 * (t1 - t0), len(reads), max((c["back"] - p0 for c in reads), default=0), 1000 * (t3 - t2))
    return 1000 * ((t1 - t0) + (t3 - t2)), [{"name": c["name"], "args": c["args"]} for c in sent], phases


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--out", help="the folder the files are saved in (kept); a folder of the run's own by default")
    a = ap.parse_args()
    b = os.path.abspath(a.build)
    people = max(2, int(10000 * a.scale))
    WebDriver.SCRIPT_MS = 1_800_000
    run = apps_e2e.Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"),
                       os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"), os.path.join(b, "bench-artifacts"))
    got = {k: [] for k in ("work", "create", "register", "bank")}
    counts = {}
    try:
        t0 = time.time()
        run.open()
        run.keys = XKeys(run.desk)
        wd = run.wd
        wd.watch_toasts()
        payroll_e2e.set_up(run)
        seed(run, people, a.runs)
        print("payroll set up and %d people with 20 earlier runs written in %.0f s" % (people, time.time() - t0), flush=True)
        wd.run(RECORD)
        out = os.path.abspath(a.out) if a.out else os.path.join(run.desk.tmp, "bench-out")
        os.makedirs(out, exist_ok=True)
        for n in range(a.runs):
            wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Pay runs']", using="xpath")
            payroll_e2e.button(wd, "+ New run")
            wd.until(lambda: wd.run("return [...document.querySelectorAll('[aria-label=Schedule] option')].some(o => o.value === 'SCH-0001')"), "the schedule offered")
            payroll_e2e.choose(wd, "Schedule", "SCH-0001")
            for label, value in zip(("From", "To", "Pay date"), week(n)):
                payroll_e2e.fill(wd, label, value)
            settle(wd)
            ms, p0 = wd.run_async(CLICK_UNTIL, "Work it out", "Computed from the tax tables dated")
            timed = wd.run(SENT_TIMES)
            sent = [{"name": c["name"], "args": c["args"]} for c in timed]
            got["work"].append((ms, wd.run_async(REPLAY, sent)))
            counts["work"] = sent
            # Where the bare side's time goes, command by command, and how long the page worked after its last answer.
            print("  work it out: %.0f ms (the last answer at %.0f ms); bare %.0f ms: %s" % (
                ms, max((c["back"] - p0 for c in timed), default=0), got["work"][-1][1], ", ".join(
                    "%s %.0f ms" % (k, v) for k, v in sorted(wd.run(EACH).items(), key=lambda kv: -kv[1]))), flush=True)
            ms, _ = wd.run_async(CLICK_UNTIL, "Create the run", "Approve this run")
            sent = wd.run(SENT)
            # The bare side writes the same rows again, under the same keys: the cost is the same.
            got["create"].append((ms, wd.run_async(REPLAY, sent)))
            counts["create"] = sent
            for key, label, want, name in (("register", "Register (CSV)", "Register saved", "register-%d.csv"), ("bank", "Bank file (ACH)", " written to ", "ach-%d.txt")):
                try:
                    ms, sent, phases = through_dialog(run, label, want, os.path.join(out, name % n))
                except WaitTimeout as e:
                    # A loaded machine can leave the save dialog standing: that round goes without this file.
                    print("  %s: skipped this round (%s)" % (label, e), flush=True)
                    run.keys.press("Escape")
                    continue
                got[key].append((ms, wd.run_async(REPLAY, sent)))
                counts[key] = sent
                print("  %s: %.0f ms (%s); bare %.0f ms: %s" % (label, ms, phases, got[key][-1][1], ", ".join(
                    "%s %.0f ms" % (k, v) for k, v in sorted(wd.run(EACH).items(), key=lambda kv: -kv[1]))), flush=True)
            print("round %d: %s" % (n + 1, ", ".join("%s %.0f/%.0f ms" % (k, v[-1][0], v[-1][1]) for k, v in got.items() if v)), flush=True)
    finally:
        run.close()
    load = os.getloadavg()
    names = {"work": "\u201cWork it out\u201d until the preview", "create": "\u201cCreate the run\u201d until it says so",
             "register": "\u201cRegister (CSV)\u201d until written (dialog left out)", "bank": "\u201cBank file (ACH)\u201d until written (dialog left out)"}
    for k in [k for k in got if got[k]]:
        page = statistics.median(x for x, _ in got[k])
        bare = statistics.median(y for _, y in got[k])
        tally = {}
        for c in counts[k]:
            tally[c["name"]] = tally.get(c["name"], 0) + 1
        print("%s: %.0f ms; the same %d commands bare: %.0f ms; ratio %.2f (target <= 1.3); commands %s"
              % (names[k], page, len(counts[k]), bare, page / bare if bare else 0, json.dumps(tally)))
    print("%d people; machine load (1, 5, 15 min): %.1f %.1f %.1f on %d cores" % (people, load[0], load[1], load[2], os.cpu_count() or 0))


if __name__ == "__main__":
    main()
