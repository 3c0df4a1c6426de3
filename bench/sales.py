#!/usr/bin/env python3
"""The Sales app on a big pipeline in the real kelvra under a private Xvfb: 100k deals, 5k customers,
100k next steps and 2k commissions, made with kelvra-call and set up once through Plugins → Sales.
Times (a) Plugins → Sales until the Overview is drawn, beside the book's query_page calls replayed bare
through the page's bridge; (b) → Pipeline and (c) → Forecast until drawn, each beside (a)'s bare reads.
Prints medians, the ratios, the command counts and the machine's load; it never fails on a time.

    bench/sales.py [--build DIR] [--runs N] [--scale F]
"""
import argparse
import json
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
import documents_e2e  # noqa: E402
from accounting import REPLAY, RECORD, write_table  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

CUSTOMERS = ["customer_id", "account_name", "first_name", "last_name", "email", "phone", "status"]
EMPLOYEES = ["emp_no", "full_name", "email", "status", "commission_rate"]
DEALS = ["deal_no", "title", "customer_id", "contact", "contact_email", "owner", "value", "recurring", "stage", "chance",
         "expected_close", "came_from", "opened_on", "stage_since", "closed_on", "why_lost", "quote"]
STEPS = ["step_no", "deal_no", "what", "due", "due_at", "whose", "done", "done_on"]
COMMISSIONS = ["comm_no", "who", "deal_no", "won_on", "amount", "rate", "note", "paid_on"]
STAGES = ["New", "Qualified", "Proposal", "Quoted", "Won", "Lost"]

OVERVIEW_JS = """const t = document.querySelector('.sales-title');
return !!t && !!document.querySelector('.sales-figures') && !!document.querySelector("[aria-label='This month']");"""
PIPELINE_JS = "return document.querySelectorAll('.sales-lane').length > 1 && !!document.querySelector('.sales-deal-card');"
FORECAST_JS = "return !!document.querySelector(\"table[aria-label='Forecast'] tbody tr\");"
PICK_JS = """document.querySelector("[data-group='plugins'] button").click();
setTimeout(() => [...document.querySelectorAll('[role=menu] button')].find(b => b.textContent.includes('Sales')).click(), 0);"""
NAV_JS = """[...document.querySelectorAll("nav[aria-label='Go to'] button")].find(b => b.innerText.trim() === arguments[0]).click();"""
STEP = ("const done = arguments[arguments.length - 1]; const how = arguments[0]; const want = arguments[1];"
        "const ready = {overview: () => { " + OVERVIEW_JS + " }, pipeline: () => { " + PIPELINE_JS + " }, forecast: () => { " + FORECAST_JS + " }}[want];"
        "const pick = () => { " + PICK_JS + " }; const nav = function () { " + NAV_JS + " };"
        "window.__kelvraSent = []; const t0 = performance.now();"
        "const look = () => { if (ready()) done(performance.now() - t0); else requestAnimationFrame(look); };"
        "if (how === 'pick') pick(); else nav(how); requestAnimationFrame(look);")


def make_pipeline(call, desk, scale):
    env = dict(os.environ, XDG_DATA_HOME=desk.data)
    n_deals, n_cust, n_comm = int(100_000 * scale), max(10, int(5_000 * scale)), int(2_000 * scale)
    month = time.strftime("%Y-%m")
    day = lambda i: "%s-%02d" % (month, 1 + i % 28)  # noqa: E731
    write_table(call, env, desk.tmp, "Customers", CUSTOMERS, (
        ["CUST-%05d" % i, "Customer %d" % i, "", "", "", "", "Prospect" if i % 7 == 0 else "Active"] for i in range(1, n_cust + 1)))
    write_table(call, env, desk.tmp, "Employees", EMPLOYEES, (["EMP-%03d" % i, "Seller %d" % i, "", "Active", str(3 + i % 5)] for i in range(1, 21)))
    write_table(call, env, desk.tmp, "Stages", ["stage", "place", "chance", "counts_as"],
                ([s, str(i + 1), c, o] for i, (s, c, o) in enumerate(zip(STAGES, ["10", "30", "50", "70", "100", "0"], ["Open"] * 4 + ["Won", "Lost"]))))

    def deals():
        for i in range(1, n_deals + 1):
            stage = STAGES[i % 6]
            closed = day(i) if stage in ("Won", "Lost") else ""
            yield ["DEAL-%06d" % i, "Deal %d" % i, "CUST-%05d" % (1 + i % n_cust), "", "", "EMP-%03d" % (1 + i % 20), "%d.00" % (500 + i % 20000),
                   "One-off", stage, "", day(i + 3), "Referral", day(i), day(i), closed, "Price" if stage == "Lost" else "", ""]
    write_table(call, env, desk.tmp, "Deals", DEALS, deals())
    write_table(call, env, desk.tmp, "Next steps", STEPS, (
        ["STEP-%06d" % i, "DEAL-%06d" % i, "Call them", day(i + 5), "", "EMP-%03d" % (1 + i % 20), "Yes" if i % 4 == 0 else "No", ""] for i in range(1, n_deals + 1)))
    write_table(call, env, desk.tmp, "Commissions", COMMISSIONS, (
        ["COM-%05d" % i, "EMP-%03d" % (1 + i % 20), "DEAL-%06d" % (6 * i - 2), day(i), "25.00", "5", "", ""] for i in range(1, n_comm + 1)))


class Run(documents_e2e.Run):
    def __init__(self, kelvra, call, fake, artifacts, scale):
        super().__init__(kelvra, call, fake, artifacts)
        self.scale = scale

    def open(self):
        make_pipeline(self.call, self.desk, self.scale)
        super().open()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--scale", type=float, default=1.0)
    a = ap.parse_args()
    b = os.path.abspath(a.build)
    WebDriver.SCRIPT_MS = 1_800_000
    run = Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"),
              os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"), os.path.join(b, "bench-artifacts"), a.scale)
    got = {"a": [], "b": [], "c": []}
    counts = {}
    try:
        t0 = time.time()
        run.open()
        wd = run.wd
        print("pipeline made and the app started in %.0f s" % (time.time() - t0), flush=True)
        wd.run(PICK_JS + " return true;")
        wd.until(lambda: wd.run(OVERVIEW_JS), "the Overview after set-up", 30 * PATIENCE)
        wd.run(RECORD)
        for _ in range(a.runs):
            wd.run("document.querySelector('.side .side-tables').click(); return true")
            wd.until(lambda: wd.run("return !document.querySelector('.plh')"), "the app closed")
            ms = wd.run_async(STEP, "pick", "overview")
            sent = wd.run("return window.__kelvraSent.map(s => ({name: s.name, args: s.args}))")
            reads = [s for s in sent if s["name"] == "query_page"]
            bare = wd.run_async(REPLAY, reads)
            got["a"].append((ms, bare))
            counts["a"] = sent
            for k, label, want in (("b", "Pipeline", "pipeline"), ("c", "Forecast", "forecast")):
                ms = wd.run_async(STEP, label, want)
                counts[k] = wd.run("return window.__kelvraSent.map(s => ({name: s.name, args: s.args}))")
                got[k].append((ms, bare))
    finally:
        run.close()
    load = os.getloadavg()
    names = {"a": "Plugins \u2192 Overview drawn", "b": "\u2192 Pipeline drawn", "c": "\u2192 Forecast drawn"}
    for k in "abc":
        page = statistics.median(x for x, _ in got[k])
        bare = statistics.median(y for _, y in got[k])
        tally = {}
        for s in counts[k]:
            tally[s["name"]] = tally.get(s["name"], 0) + 1
        if k == "a":
            print("(a) %s: %.0f ms; its %d query_page reads bare: %.0f ms; ratio %.2f (target <= 1.25); all commands %s"
                  % (names[k], page, tally.get("query_page", 0), bare, page / bare, json.dumps(tally)))
        else:
            print("(%s) %s: %.0f ms; %.0f%% of (a)'s bare reads (target <= 10%%); commands %s" % (k, names[k], page, 100 * page / bare, json.dumps(tally)))
    print("machine load (1, 5, 15 min): %.1f %.1f %.1f on %d cores" % (load[0], load[1], load[2], os.cpu_count() or 0))


if __name__ == "__main__":
    main()
