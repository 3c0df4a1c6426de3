#!/usr/bin/env python3
"""The board, the calendar and a condition's count in the real kelvra on a million-row
table, under a private Xvfb. Times, inside the page, a mode tab's press until the board's
2,000 cards or the month's days are drawn, and "Add filter" until the bar shows its
count, beside the bare commands those screens need, run through the page's own bridge.
Prints each median, the difference and the ratio; it never fails on a time.

    bench/views_screens.py [--build DIR] [--runs N]
"""
import argparse
import datetime
import os
import shutil
import statistics
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from views_e2e import Run, sign_in  # noqa: E402


def month_conds(date):
    """The conditions the calendar's read of this month adds (two days either side of the shown weeks)."""
    today = datetime.date.today()
    first = today.replace(day=1)
    last = (first + datetime.timedelta(days=32)).replace(day=1) - datetime.timedelta(days=1)
    start = first - datetime.timedelta(days=(first.weekday() + 1) % 7)
    end = last + datetime.timedelta(days=(5 - last.weekday()) % 7)
    return [{"column": date, "op": "after", "value": (start - datetime.timedelta(days=2)).isoformat() + "~"},
            {"column": date, "op": "before", "value": (end + datetime.timedelta(days=2)).isoformat()}]

# Presses a button and waits for the first frame where the named condition holds; answers the
# time in ms. The page allows no eval, so the buttons and conditions are written out here.
PRESS = """const [where, label, ready, done] = arguments;
const b = [...document.querySelectorAll(where)].find(x => x.innerText.trim() === label);
if (!b) return done(-1);
const holds = {
  board: () => document.querySelectorAll('.board .card').length === 2000,
  month: () => document.querySelectorAll('.calendar .entry').length > 0,
  grid: () => !!document.querySelector('.grid-view'),
  count: () => !!document.querySelector('.filter-bar .pill.count'),
}[ready];
const t0 = performance.now();
b.click();
(function look() {
  if (holds()) return done(performance.now() - t0);
  if (performance.now() - t0 > 60000) return done(-1);
  requestAnimationFrame(look);
})();"""

BARE = """const [calls, done] = arguments;
const t0 = performance.now();
(async () => {
  for (const [cmd, args] of calls) await window.__KELVRA__.invoke(cmd, args);
  done(performance.now() - t0);
})().catch(e => done('error: ' + e));"""



def line(what, ui, bare):
    if any(not isinstance(v, (int, float)) or v < 0 for v in ui + bare):
        raise RuntimeError("%s: a run failed (%r, %r)" % (what, ui, bare))
    mu, mb = statistics.median(ui), statistics.median(bare)
    print("%-28s %8.1f ms   bare %8.1f ms   +%7.1f ms   ratio %.2f" % (what, mu, mb, mu - mb, mu / mb if mb else float("nan")), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    artifacts = tempfile.mkdtemp(prefix="views-bench-")
    run = Run(os.path.join(build, "src", "app", "kelvra"), os.path.join(build, "kelvra-call"),
              os.path.join(build, "tests", "fakes", "kelvra-fake-account-service"), artifacts)
    try:
        run.open()
        sign_in(run)
        wd = run.wd
        tid = run.table["id"]
        wd.run("localStorage.clear(); return true")
        # Stack and date columns chosen once; the settings stay in the grid settings.
        run.click("Board", "//span[contains(@class,'mode-tabs')]")
        wd.click_on("//button[starts-with(normalize-space(.),'Stacked by')]", using="xpath")
        run.menu_pick("status")
        wd.poll(lambda: wd.run("return document.querySelectorAll('.board .card').length"), 2000, 300)
        run.click("Calendar", "//span[contains(@class,'mode-tabs')]")
        wd.click_on("//button[starts-with(normalize-space(.),'By')]", using="xpath")
        run.menu_pick("due")
        wd.find(".calendar .day", 300)
        run.click("Grid", "//span[contains(@class,'mode-tabs')]")

        board, calendar = [], []
        for _ in range(a.runs):
            board.append(wd.run_async(PRESS, ".mode-tab", "Board", "board"))
            calendar.append(wd.run_async(PRESS, ".mode-tab", "Calendar", "month"))
            wd.run_async(PRESS, ".mode-tab", "Grid", "grid")
        page = {"req": {"id": tid, "offset": 0, "limit": 2001}}
        bare_board = [wd.run_async(BARE, [["query_page", page]]) for _ in range(a.runs)]
        conds = month_conds("due")
        month = [["query_page", {"req": {"id": tid, "offset": 0, "limit": 3001, "conds": conds}}],
                 ["query_page", {"req": {"id": tid, "offset": 0, "limit": 200, "conds": [{"column": "due", "op": "blank", "value": ""}]}}]]
        bare_month = [wd.run_async(BARE, month) for _ in range(a.runs)]
        line("tab press → board drawn", board, bare_board)
        line("tab press → month drawn", calendar, bare_month)

        counts = []
        cond = [{"column": "status", "op": "is", "value": "Done"}]
        for _ in range(a.runs):
            run.add_filter("status", "is", "Done", press=False)
            counts.append(wd.run_async(PRESS, ".filter-pop button", "Add filter", "count"))
            run.click("Clear", "//div[contains(@class,'filter-bar')]")
        bare_count = [wd.run_async(BARE, [["count_rows", {"req": {"id": tid, "conds": cond}}], ["count_rows", {"req": {"id": tid}}]])
                      for _ in range(a.runs)]
        line("Add filter → count shown", counts, bare_count)
    finally:
        run.close()
        shutil.rmtree(artifacts, ignore_errors=True)


if __name__ == "__main__":
    main()
