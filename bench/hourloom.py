#!/usr/bin/env python3
"""The Hourloom link's look in the real kelvra under a private Xvfb, against the stand-in on loopback:
400 people paired by e-mail and 100,000 closed shifts (200 pages of 500) waiting on the feed. "Look now"
until its message, beside the commands the page sent for it replayed bare through the bridge in the same
order; then 500 of those shifts changed and looked at again the same way. Prints both ratios, the
command counts, the state save's share of the look and the machine's load; it never fails on a time.

    bench/hourloom.py [--build DIR] [--scale F]
"""
import argparse
import datetime
import json
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import hourloom_e2e  # noqa: E402
import payroll_e2e  # noqa: E402
from display import WebDriver  # noqa: E402
from payroll import CLICK_UNTIL, RECORD, REPLAY, SENT, append  # noqa: E402

TIME_ONE = """const done = arguments[arguments.length - 1];
(async () => { const k = window.__KELVRA__; const t0 = performance.now();
  try { await k.invoke(arguments[0].name, arguments[0].args); } catch (e) { /* timed all the same */ }
  done(performance.now() - t0); })();"""


class Run(hourloom_e2e.Run):
    SEED = False


def shift(i, people, day, hours=None):
    p = i % people
    s = {"id": "s%06d" % i, "status": "closed",
         "employee": {"id": "h%03d" % p, "name": "Person %d" % p, "email": "p%d@example.com" % p},
         "clock_in": {"at": day + "T08:00:00-04:00", "lat": 45.1, "lon": -122.9, "accuracy_m": 5},
         "clock_out": {"at": day + "T16:20:00-04:00", "lat": 45.1, "lon": -122.9, "accuracy_m": 5}}
    if hours is not None:
        s["hours"] = hours
    return s


def measure(run, want):
    wd = run.wd
    ms = wd.run_async(CLICK_UNTIL, "Look now", want)
    sent = wd.run(SENT)
    bare = wd.run_async(REPLAY, sent)
    saves = [c for c in sent if c["name"] == "hourloom_state_set"]
    save = sum(wd.run_async(TIME_ONE, c) for c in saves)
    tally = {}
    for c in sent:
        tally[c["name"]] = tally.get(c["name"], 0) + 1
    size = sum(len(c["args"].get("json", "")) for c in saves)
    return ms, bare, save, size, tally


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--scale", type=float, default=1.0)
    a = ap.parse_args()
    b = os.path.abspath(a.build)
    people, count = 400, max(500, int(100_000 * a.scale))
    WebDriver.SCRIPT_MS = 3_600_000
    run = Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"), os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"),
              os.path.join(b, "tests", "fakes", "kelvra-fake-hourloom"), os.path.join(b, "bench-artifacts"))
    out = {}
    try:
        t0 = time.time()
        run.open()
        wd = run.wd
        payroll_e2e.set_up(run)
        append(run, "Employees", ({"emp_no": "EMP-%04d" % p, "full_name": "Person %d" % p, "email": "p%d@example.com" % p, "status": "Active"} for p in range(people)))
        for p in range(people):
            run.org("POST", "/test/employees", {"id": "h%03d" % p, "name": "Person %d" % p, "email": "p%d@example.com" % p})
        hourloom_e2e.go(wd, "Connect Hourloom")
        payroll_e2e.sees(wd, "Bring your crew\u2019s hours in from Hourloom.", 120)
        payroll_e2e.fill(wd, "Hourloom key", run.key)
        hourloom_e2e.click(wd, "Change, for testing")
        wd.find("[aria-label='Hourloom\u2019s address']")
        payroll_e2e.fill(wd, "Hourloom\u2019s address", run.base)
        hourloom_e2e.click(wd, "Check it and connect")
        payroll_e2e.sees(wd, "Connected. Nothing to bring in yet.", 600)
        today = datetime.date.today()
        days = [(today - datetime.timedelta(days=d)).isoformat() for d in range(25)]
        for at in range(0, count, 5000):
            run.org("POST", "/test/shifts", [shift(i, people, days[i % 25]) for i in range(at, min(count, at + 5000))])
        print("set up, %d people, %d shifts waiting, in %.0f s" % (people, count, time.time() - t0), flush=True)
        wd.run(RECORD)
        shown = wd.run("return (arguments[0]).toLocaleString()", count)
        out["first"] = measure(run, "Hourloom: %s new shifts." % shown)
        run.org("POST", "/test/shifts", [shift(i, people, days[i % 25], 9) for i in range(500)])
        out["changed"] = measure(run, "Hourloom: 500 changed.")
    finally:
        run.close()
    load = os.getloadavg()
    names = {"first": "The first look of %s shifts" % format(count, ","), "changed": "A look of 500 changed shifts"}
    for k, (ms, bare, save, size, tally) in out.items():
        print("%s: \u201cLook now\u201d to its message %.0f ms; the same %d commands bare: %.0f ms; ratio %.2f (target <= 1.3); "
              "state saves %.0f ms of it (%.1f MB), %.0f%%; commands %s"
              % (names[k], ms, sum(tally.values()), bare, ms / bare if bare else 0, save, size / 1e6, 100 * save / bare if bare else 0, json.dumps(tally)))
    print("machine load (1, 5, 15 min): %.1f %.1f %.1f on %d cores" % (load[0], load[1], load[2], os.cpu_count() or 0))


if __name__ == "__main__":
    main()
