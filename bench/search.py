#!/usr/bin/env python3
"""The search box on a table of a million rows, in the real kelvra under a private Xvfb: a text typed
through WebDriver (ten keys) until the grid shows exactly its rows, from the first key and from the last,
beside the bare work of the same search: the count over every column, then the first page, asked through
the page's bridge for a text of the same shape that nothing has counted yet (a count is kept, so asking the
same text would time the kept answer). Prints medians, the commands the page sent, the ratios and the
machine's load; never fails on a time.

    bench/search.py [--build DIR] [--runs N]
"""
import argparse
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from grid_e2e import BARE_SEARCH, WATCH_SEARCH, Run, sign_in  # noqa: E402

# Each command the page sends or has answered between the first key and the filtered grid (WATCH_SEARCH
# notes those two moments), by the page's clock.
RECORD = """const w = window;
w.__sent = [];
const during = () => w.__firstKey !== null && w.__filtered === null;
if (!w.__sWrapped) {
  w.__sWrapped = true;
  const plain = JSON.stringify;
  JSON.stringify = function (v, ...rest) {
    if (v && typeof v === 'object' && v.kind === 'invoke' && typeof v.cmd === 'string' && during())
      w.__sent.push([v.cmd, Math.round(performance.now() - w.__firstKey), (v.args && v.args.req && v.args.req.filter) || '']);
    return plain.call(this, v, ...rest);
  };
}
// Answers, as the bridge keeps them for a bench that asks.
w.__kelvraRecord = true;
const answered = [];
answered.push = function (x) {
  if (during()) w.__sent.push(['= ' + x.name, Math.round(performance.now() - w.__firstKey)]);
  return 0;
};
w.__kelvraSent = answered;
return true;"""

# The whole table shows again: the search is cleared and its count is back.
FULL = """const g = document.querySelector('.grid-view');
return !!g && !!g.querySelector('.g-row[data-pos="0"]') && !!g.querySelector('.g-row[data-pos="30"]')
  && document.querySelector('.search-box').value === '';"""


def one_search(run, k):
    wd = run.wd
    text, other = "Item %d" % k, "Item %d" % (k + 1)  # each matches eleven rows: k and k0 … k9
    bare = wd.run_async(BARE_SEARCH, run.table["id"], other)
    if not (isinstance(bare, list) and bare[0] == 11):
        raise RuntimeError("the bare count found %r" % (bare,))
    wd.run(WATCH_SEARCH, text, 11)
    wd.run(RECORD)
    wd.type_on(".search-box", text)
    wd.until(lambda: wd.run("return window.__filtered"), "the grid filtered to %r" % text, 120)
    s = wd.run("const w = window; return [w.__filtered - w.__firstKey, w.__filtered - w.__lastKey, w.__lastKey - w.__firstKey, w.__sent]")
    wd.click_on(".search .clear")
    wd.until(lambda: wd.run(FULL), "the whole table again", 120)
    run.quiet(1.0)
    return {"first": s[0], "last": s[1], "typing": s[2], "sent": s[3], "bare": bare[1] + bare[2], "count": bare[1], "page": bare[2]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    b = os.path.abspath(a.build)
    run = Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"),
              os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"), os.path.join(b, "bench-artifacts"))
    got = []
    try:
        run.open()
        sign_in(run)
        run.showing(0, 1, "Item 1")
        run.quiet(1.0)
        for i in range(a.runs):
            r = one_search(run, 43210 + 11111 * i)
            got.append(r)
            if os.environ.get("BENCH_DETAIL"):
                print("%.0f ms from the first key, %.0f from the last, typing %.0f; bare %.0f (count %.0f, page %.0f); sent %r"
                      % (r["first"], r["last"], r["typing"], r["bare"], r["count"], r["page"], r["sent"]), flush=True)
    finally:
        run.close()
    med = {k: statistics.median(r[k] for r in got) for k in ("first", "last", "typing", "bare")}
    print("search on a million rows: %.0f ms from the first key, %.0f ms from the last (typing %.0f ms, %d keys); "
          "bare count + page %.0f ms; ratio %.2f from the first key (target <= 1.5), %.2f from the last; load %.1f on %d cores"
          % (med["first"], med["last"], med["typing"], 10, med["bare"], med["first"] / med["bare"], med["last"] / med["bare"],
             os.getloadavg()[0], os.cpu_count() or 0))


if __name__ == "__main__":
    main()
