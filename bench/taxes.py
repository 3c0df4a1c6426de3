#!/usr/bin/env python3
"""The Taxes app on a big year in the real kelvra under a private Xvfb: the chart, 1M invoices in this year,
5k customers across the 51 states and 10k credit notes, made with kelvra-call; Accounting's ledger set up
once (which sets Taxes up beside it). Times (a) What you collected from January 1 to today until the
worksheet is drawn, (b) Other states until the watch is drawn, (c) the worksheet for the whole year (the
reads of the year-end folder's sales-tax file); each beside the commands the page sent for that step, run
bare through the page's bridge in the same order. Prints medians, the ratios, the command counts and the
machine's load; it never fails on a time.

    bench/taxes.py [--build DIR] [--runs N] [--scale F]
"""
import argparse
import datetime
import json
import os
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
import accounting  # noqa: E402
import documents_e2e  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

CUSTOMERS = ["customer_id", "account_name", "email", "street", "city", "state", "zip", "tier", "credit_terms", "income_account"]
CREDITS = ["credit_no", "customer_id", "against", "credit_date", "subtotal", "tax", "total", "reason", "posted_as"]
STATES = ["AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "FL", "GA", "HI", "ID", "IL", "IN", "IA", "KS", "KY", "LA", "ME", "MD", "MA",
          "MI", "MN", "MS", "MO", "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA", "RI", "SC", "SD", "TN",
          "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY", "DC"]

# Commands kept without their answers: a year of pages held would weigh on the page being timed.
RECORD = "window.__kelvraRecord = 'args'; window.__kelvraSent = []; return true;"
REPLAY = accounting.REPLAY
NAV = """[...document.querySelectorAll("nav[aria-label='Go to'] button")].find(b => b.innerText.trim() === arguments[0]).click(); return true;"""
SET_VALUE = """const e = document.querySelector(arguments[0]);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, arguments[1]);
e.dispatchEvent(new Event('input', {bubbles: true}));"""

# Sets one end of the period and answers (ms) when the worksheet for the new period is drawn.
PERIOD = ("const done = arguments[arguments.length - 1]; const sel = arguments[0], v = arguments[1], want = arguments[2];"
          "window.__kelvraSent = []; const t0 = performance.now();"
          "const e = document.querySelector(sel);"
          "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, v);"
          "e.dispatchEvent(new Event('input', {bubbles: true}));"
          "const look = () => { const t = document.querySelector(\"table[aria-label='Worksheet']\");"
          "if (t && t.dataset.period === want) done(performance.now() - t0); else requestAnimationFrame(look); };"
          "requestAnimationFrame(look);")
STATES_STEP = ("const done = arguments[arguments.length - 1]; window.__kelvraSent = []; const t0 = performance.now();"
               "[...document.querySelectorAll(\"nav[aria-label='Go to'] button\")].find(b => b.innerText.trim() === 'Other states').click();"
               "const look = () => { const s = document.querySelector(\"section[aria-label='Selling into other states']\");"
               "if (s && !s.innerText.includes('Totaling this year')) done(performance.now() - t0); else requestAnimationFrame(look); };"
               "requestAnimationFrame(look);")


def make_year(call, desk, scale, year, today):
    env = dict(os.environ, XDG_DATA_HOME=desk.data)
    n_inv, n_cust, n_cred = int(1_000_000 * scale), max(51, int(5_000 * scale)), int(10_000 * scale)
    last = datetime.date.fromisoformat(today)
    span = (last - datetime.date(year, 1, 1)).days + 1
    day = lambda i: (datetime.date(year, 1, 1) + datetime.timedelta(days=i % span)).isoformat()  # noqa: E731
    w = accounting.write_table
    w(call, env, desk.tmp, "Accounts", accounting.ACCOUNTS, ([no, nm, ty, side, "", "Yes"] for no, nm, ty, side in accounting.CHART))
    w(call, env, desk.tmp, "Customers", CUSTOMERS, (
        ["CUST-%05d" % i, "Customer %d" % i, "", "", "", STATES[i % 51], "", "", "30", ""] for i in range(n_cust)))
    rates = ["8.25", "6", "7", "0"]

    def invoice(i):
        rate = rates[i % 4]
        sub = 100 + i % 900
        tax = "%.2f" % (sub * float(rate) / 100)
        return ["INV-%07d" % i, "CUST-%05d" % (i % n_cust), "", day(i), "", "Void" if i % 97 == 0 else "Open", rate, "%d.00" % sub, tax,
                "%.2f" % (sub + float(tax)), "", "", "", "", "", "", ""]
    w(call, env, desk.tmp, "Invoices", accounting.INVOICES, (invoice(i) for i in range(1, n_inv + 1)))
    w(call, env, desk.tmp, "Credit notes", CREDITS, (
        ["CN-%06d" % i, "CUST-%05d" % (i * 37 % n_cust), "INV-%07d" % (i * 91 % n_inv + 1), day(i * 7), "10.00", "0.70", "10.70", "Returned", ""]
        for i in range(1, n_cred + 1)))


class Run(documents_e2e.Run):
    def __init__(self, kelvra, call, fake, artifacts, scale, year, today):
        super().__init__(kelvra, call, fake, artifacts)
        self.scale, self.year, self.today = scale, year, today

    def open(self):
        make_year(self.call, self.desk, self.scale, self.year, self.today)
        super().open()


def timed(wd, step, script, *args):
    ms = wd.run_async(script, *args)
    sent = wd.run("return window.__kelvraSent.map(s => ({name: s.name, args: s.args}))")
    bare = wd.run_async(REPLAY, sent)
    # Each step as it ends: a big year takes long, and a stopped run keeps what it measured.
    print("  (%s) %.0f ms, bare %.0f ms, load %.1f" % (step, ms, bare, os.getloadavg()[0]), flush=True)
    return ms, bare, sent


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--scale", type=float, default=1.0)
    a = ap.parse_args()
    b = os.path.abspath(a.build)
    today = datetime.date.today().isoformat()
    year = int(today[:4])
    WebDriver.SCRIPT_MS = 1_800_000
    WebDriver.HTTP_WAIT_S = WebDriver.SCRIPT_MS / 1000 + 30
    run = Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"),
              os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"), os.path.join(b, "bench-artifacts"), a.scale, year, today)
    got = {"a": [], "b": [], "c": []}
    counts = {}
    try:
        t0 = time.time()
        run.open()
        wd = run.wd
        print("the year made and the app started in %.0f s" % (time.time() - t0), flush=True)
        wd.run(accounting.PICK + " return true;")
        first = wd.until(lambda: "start" if wd.run("return !!document.querySelector('.acct-start')") else (
            "overview" if wd.run(accounting.OVERVIEW_DRAWN) else None), "the start screen or the overview", 30 * PATIENCE)
        if first == "start":
            wd.run("[...document.querySelectorAll('.acct-start button')].find(b => b.innerText.trim() === 'Set up the ledger').click(); return true")
        wd.until(lambda: wd.run(accounting.OVERVIEW_DRAWN), "the overview after set-up", 30 * PATIENCE)
        wd.run("[...document.querySelectorAll(\"nav[aria-label='Go to'] .side-head\")].find(b => b.innerText.includes('Taxes')).click(); return true")
        wd.until(lambda: wd.run("return !!document.querySelector('.tax-title')"), "the calendar", 30 * PATIENCE)
        wd.run(RECORD)
        FROM, TO = "input[aria-label='From']", "input[aria-label='To']"
        jan1, dec31 = "%d-01-01" % year, "%d-12-31" % year
        drawn = lambda period: wd.until(  # noqa: E731
            lambda: wd.run("const t = document.querySelector(\"table[aria-label='Worksheet']\"); return !!t && t.dataset.period === arguments[0]", period),
            "the worksheet for %s" % period, 60 * PATIENCE)
        for _ in range(a.runs):
            wd.run(NAV, "What you collected")
            wd.until(lambda: wd.run("return !!document.querySelector(\"table[aria-label='Worksheet']\")"), "the worksheet", 60 * PATIENCE)
            wd.run(SET_VALUE + " return true;", TO, today)  # a one-day period first, so (a) is one change
            wd.run(SET_VALUE + " return true;", FROM, today)
            drawn("%s:%s" % (today, today))
            ms, bare, sent = timed(wd, "a", PERIOD, FROM, jan1, "%s:%s" % (jan1, today))
            got["a"].append((ms, bare))
            counts["a"] = sent
            ms, bare, sent = timed(wd, "b", STATES_STEP)
            got["b"].append((ms, bare))
            counts["b"] = sent
            wd.run(NAV, "What you collected")
            wd.until(lambda: wd.run("return !!document.querySelector(\"table[aria-label='Worksheet']\")"), "the worksheet again", 60 * PATIENCE)
            wd.run(SET_VALUE + " return true;", FROM, jan1)
            drawn("%s:%s" % (jan1, today))
            ms, bare, sent = timed(wd, "c", PERIOD, TO, dec31, "%s:%s" % (jan1, dec31))
            got["c"].append((ms, bare))
            counts["c"] = sent
    finally:
        run.close()
    load = os.getloadavg()
    names = {"a": "What you collected from January 1", "b": "Other states", "c": "the whole year's worksheet (year-end file 5's reads)"}
    for k in "abc":
        page = statistics.median(x for x, _ in got[k])
        bare = statistics.median(y for _, y in got[k])
        tally = {}
        for s in counts[k]:
            tally[s["name"]] = tally.get(s["name"], 0) + 1
        # Each run beside its own bare replay too: on a loaded machine the two medians can come from different runs.
        paired = statistics.median(x / y for x, y in got[k] if y) if any(y for _, y in got[k]) else 0
        print("(%s) %s: %.0f ms; the same %d commands bare: %.0f ms; ratio %.2f, run by run %.2f (target <= 1.25); commands %s"
              % (k, names[k], page, len(counts[k]), bare, page / bare if bare else 0, paired, json.dumps(tally)))
    print("machine load (1, 5, 15 min): %.1f %.1f %.1f on %d cores" % (load[0], load[1], load[2], os.cpu_count() or 0))


if __name__ == "__main__":
    main()
