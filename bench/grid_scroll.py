#!/usr/bin/env python3
"""Scrolling the grid of the real kelvra through a million-row table one screen at
a time, under a private Xvfb: in display order, under the search filter "Item 12"
(111,111 rows) and sorted by the name column. Each step sets the grid's scroll offset one viewport
further down and times, inside the page, the wait until the first animation frame at
which every row on screen is drawn with its own values (no placeholder rows). Prints
the median and the worst time per screen and their ratios to the 100 ms target; it
never fails on a time.

    bench/grid_scroll.py [--build DIR] [--all] [--run N] [--samples N] [--views plain,filtered,sorted]

Stepping through all ~37,000 screens takes long, so by default it times a run of
screens in a row from the top (--run, 300) and one step onto each of evenly spaced
screens over the whole table (--samples, 700), each from the screen before it; --all
times every screen from top to bottom.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from grid_e2e import ROWS, Run, name_of, sign_in  # noqa: E402

TARGET_MS = 100.0
LIMIT_MS = 10_000

# The rows on screen and how far the grid scrolls; kept on the page for the steps.
SETUP = """const g = document.querySelector('.grid-view');
const count = arguments[0];
// Display order shows "Item {n}" on row n; a filtered or sorted view only a name with this prefix.
const prefix = arguments[1];
window.__screenReady = (want) => {
  const port = g.getBoundingClientRect();
  const top = g.querySelector('.g-header').getBoundingClientRect().bottom;
  const tot = g.querySelector('.g-totals');
  const bottom = Math.min(port.top + g.clientHeight, tot ? tot.getBoundingClientRect().top : Infinity);
  let lo = Infinity, hi = -Infinity, first = null, prev = null;
  for (const row of g.querySelectorAll('.g-row')) {
    if (row.classList.contains('g-header') || row.classList.contains('g-totals')) continue;
    const b = row.getBoundingClientRect();
    if (b.bottom <= top + 0.5 || b.top >= bottom - 0.5) continue;
    if (row.classList.contains('ph-row')) return null;
    if (row.dataset.pos === undefined) continue;  // the add-row line
    const p = Number(row.dataset.pos);
    if (prev !== null && p !== prev + 1) return null;
    const cells = row.querySelectorAll('.g-cell');
    const text = cells[1] ? cells[1].textContent.trim() : null;
    if (text === null || (prefix === null ? text !== 'Item ' + (p + 1) : !text.startsWith(prefix))) return null;
    if (first === null) first = p;
    prev = p;
    lo = Math.min(lo, b.top);
    hi = Math.max(hi, b.bottom);
  }
  if (first === null || lo > top + 0.5) return null;
  if (hi < bottom - 0.5 && prev !== count - 1) return null;
  return Math.abs(first - want) <= 2 ? [first, prev] : null;
};
// Settled: the grid has drawn its 20 rows either side of the new screen as well.
window.__screenSettled = (want) => {
  const r = window.__screenReady(want);
  if (!r) return false;
  const edge = (p) => g.querySelector('[data-pos="' + p + '"]') !== null;
  return edge(Math.max(0, r[0] - 20)) && edge(Math.min(count - 1, r[1] + 20));
};
const port = g.getBoundingClientRect();
const head = g.querySelector('.g-header').getBoundingClientRect().bottom - port.top;
const tot = g.querySelector('.g-totals');
const foot = tot ? tot.getBoundingClientRect().height : 0;
const add = g.querySelector('.addrow');
// The rows' own (scaled) height: the scroll height less header, add-row line and totals.
return {body: g.clientHeight - head - foot,
        rowsHeight: g.scrollHeight - head - foot - (add ? add.getBoundingClientRect().height : 0)};"""

STEP = """const [scroll, want, limit, done] = arguments;
const g = document.querySelector('.grid-view');
const t0 = performance.now();
g.scrollTop = scroll;
let shown = null;
const tick = () => {
  const t = performance.now() - t0;
  if (shown === null && window.__screenReady(want) !== null) shown = t;
  if (shown !== null && window.__screenSettled(want)) done([shown, t]);
  else if (t > limit) done(shown === null ? null : [shown, null]);
  else requestAnimationFrame(tick);
};
requestAnimationFrame(tick);"""


def plan(screens, run, samples, every):
    """(screen, timed) pairs: untimed ones put the grid on the screen before a sample."""
    if every:
        return [(s, True) for s in range(1, screens + 1)]
    steps = [(s, True) for s in range(1, min(run, screens) + 1)]
    start = min(run, screens) + 1
    if samples > 0 and start <= screens:
        span = screens - start
        picks = sorted({start + round(i * span / max(1, samples - 1)) for i in range(samples)})
        for s in picks:
            steps += [(s - 1, False), (s, True)]
    return steps


def scroll_view(run, view, count, prefix, a, t0):
    wd = run.wd
    wd.run("document.querySelector('.grid-view').scrollTop = 0; return true;")
    geo = wd.run(SETUP, count, prefix)
    # A screen is the rows between the header and the totals row.
    per = int(geo["body"] // 30)
    last_top = count * 30 - geo["body"]  # the top of the bottom screen, unscaled
    screens = -(-int(last_top) // (per * 30))

    # Scrolling maps [0, scaled - screen] linearly onto the rows' tops [0, full - screen].
    def where(s):
        top = min(s * per * 30, last_top)
        return round(top * (geo["rowsHeight"] - geo["body"]) / last_top), int(top // 30)

    print("%s: %s rows; %d rows per screen (%d px between header and totals); %s screens below the first; set up in %.0f s"
          % (view, format(count, ","), per, geo["body"], format(screens, ","), time.monotonic() - t0), flush=True)
    times, settled, slowest, missed = [], [], (0.0, 0), []
    steps = plan(screens, a.run, a.samples, a.all)
    t1 = time.monotonic()
    for s, timed in steps:
        scroll, want = where(s)
        ms = wd.run_async(STEP, scroll, want, LIMIT_MS)
        if not timed:
            continue
        if ms is None:
            missed.append(s)
            continue
        times.append(ms[0])
        if ms[1] is not None:
            settled.append(ms[1])
        slowest = max(slowest, (ms[0], s))
    how = ("every screen" if a.all else
           "screens 1-%d in a row, then %d evenly spaced screens down to the last, each stepped onto from the one above"
           % (min(a.run, screens), sum(1 for s, t in steps if t) - min(a.run, screens)))
    print("%s: timed %s one-screen steps (%s) in %.0f s" % (view, format(len(times) + len(missed), ","), how, time.monotonic() - t1))
    if missed:
        print("%s: %d step(s) not drawn within %d ms: screens %s" % (view, len(missed), LIMIT_MS, missed[:20]))
    if times:
        med = statistics.median(times)
        p90 = statistics.quantiles(times, n=10)[-1] if len(times) > 1 else med
        print("%s: time per screen until its rows are drawn: median %.1f ms, 90th percentile %.1f ms, worst %.1f ms (screen %s)"
              % (view, med, p90, slowest[0], format(slowest[1], ",")))
        print("%s: ratio to the %.0f ms target: median %.2f, worst %.2f (measured to one animation frame)"
              % (view, TARGET_MS, med / TARGET_MS, slowest[0] / TARGET_MS))
    if settled:
        print("%s: until the grid has also drawn its 20 rows either side of the screen: median %.1f ms, worst %.1f ms (%d steps)"
              % (view, statistics.median(settled), max(settled), len(settled)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--all", action="store_true", help="time every screen from top to bottom")
    ap.add_argument("--run", type=int, default=300, help="screens timed in a row from the top")
    ap.add_argument("--samples", type=int, default=700, help="evenly spaced screens timed over the whole table")
    ap.add_argument("--views", default="plain,filtered,sorted", help="which views to scroll, in this order")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    kelvra = os.path.join(build, "src", "app", "kelvra")
    call = os.path.join(build, "kelvra-call")
    fake = os.path.join(build, "tests", "fakes", "kelvra-fake-account-service")

    t0 = time.monotonic()
    shots = tempfile.mkdtemp(prefix="kelvra-bench-")  # nothing is pictured; the script frame wants a folder
    run = Run(kelvra, call, fake, shots)
    try:
        run.open()
        sign_in(run)
        if not run.shows(0, 1, name_of(1), 30):
            raise RuntimeError("the table's first row never showed")
        wd = run.wd
        views = [v for v in a.views.split(",") if v]
        for view in views:
            if view == "filtered":
                wd.type_on(".search-box", "Item 12")
                if not run.shows(1, 1, "Item 120", 60):
                    raise RuntimeError("the filtered view never showed")
                count = sum(1 for i in range(1, ROWS + 1) if str(i).startswith("12"))
                prefix = "Item 12"
            elif view == "sorted":
                # By name: in text order "Item 10" comes second.
                wd.run("[...document.querySelectorAll('.g-colhead')].find(h => h.querySelector('.name').innerText.trim() === 'name').click();"
                       " return true;")
                if not run.shows(1, 1, name_of(10), 120):
                    raise RuntimeError("the sorted view never showed")
                count, prefix = ROWS, "Item "
            else:
                count, prefix = ROWS, None
            scroll_view(run, view, count, prefix, a, t0)
            if view == "filtered":
                wd.click_on(".search .clear")
                if not run.shows(1, 1, name_of(2), 60):
                    raise RuntimeError("the search never cleared")
            t0 = time.monotonic()
    finally:
        run.close()
        shutil.rmtree(shots, ignore_errors=True)


if __name__ == "__main__":
    main()
