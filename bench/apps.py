#!/usr/bin/env python3
"""The billing proof app's first use in the real kelvra under a private Xvfb: the Plugins pick until the
app's header is drawn (its set-up making, binding, linking and typing four tables), beside the same commands the page sent, recorded in that run
and replayed bare through the page's bridge on a new workspace. Then, over 100k and 1M invoice-item rows, the
app adding one declared column it finds missing (the work "Try again" does) until its banner says so, beside
the commands it sent replayed bare on the same table; and the app's module load after a page reload, from
"Opening…" to the app mounted. Prints medians, the command count and the ratio; it never fails on a time.

    bench/apps.py [--build DIR] [--runs N] [--rows 100000,1000000]
"""
import argparse
import json
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from apps_e2e import APP, Run  # noqa: E402

# Picks the app from the Plugins menu; answers when (ms) its header was drawn.
PICK = """const done = arguments[arguments.length - 1];
const t0 = performance.now(); const seen = {};
const look = () => {
  if (document.querySelector('.plh')) {
    obs.disconnect(); seen.header = performance.now() - t0;
    done(seen);
  }
};
const obs = new MutationObserver(look);
obs.observe(document.documentElement, {subtree: true, childList: true, characterData: true});
window.__kelvraSent = [];
document.querySelector("[data-group='plugins'] button").click();
setTimeout(() => [...document.querySelectorAll('[role=menu] button')].find(b => b.textContent.includes(arguments[0])).click(), 0);"""

# Replays the recorded commands bare, table ids of the first run mapped to the ones the replay makes.
REPLAY = """const done = arguments[arguments.length - 1];
const sent = arguments[0]; const ids = new Map();
const map = (v) => typeof v === 'string' ? (ids.get(v) ?? v) : Array.isArray(v) ? v.map(map)
  : v && typeof v === 'object' ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, map(x)])) : v;
(async () => {
  const t0 = performance.now();
  for (const s of sent) {
    let r = null;
    try { r = await window.__KELVRA__.invoke(s.name, map(s.args)); } catch (e) { r = null; }
    if (s.name === 'create_table' && s.result && r) ids.set(s.result.id, r.id);
  }
  done(performance.now() - t0);
})();"""


# From a pick of the app (already set up) until its screens are mounted: when "Opening…" first showed and when
# the app's root did, in ms from the pick.
OPEN = """const done = arguments[arguments.length - 1];
const t0 = performance.now(); const seen = {};
const look = () => {
  const w = document.querySelector('.plugin-wait');
  if (w && seen.opening === undefined && w.innerText.includes('Opening')) seen.opening = performance.now() - t0;
  if (document.querySelector('.plugin-root')) {
    obs.disconnect(); seen.mounted = performance.now() - t0;
    if (seen.opening === undefined) seen.opening = 0;
    done(seen);
  }
};
const obs = new MutationObserver(look);
obs.observe(document.documentElement, {subtree: true, childList: true, characterData: true});
document.querySelector("[data-group='plugins'] button").click();
setTimeout(() => [...document.querySelectorAll('[role=menu] button')].find(b => b.textContent.includes(arguments[0])).click(), 0);"""

# Deletes a column through the bridge, then waits for the app's banner saying it added that column back;
# answers the ms from the deletion's answer to the banner.
GROW = """const done = arguments[arguments.length - 1];
(async () => {
  await window.__KELVRA__.invoke('delete_column', {id: arguments[0], col: arguments[1]});
  window.__kelvraSent = [];
  const t0 = performance.now();
  // As another window's change would: the page reads its tables again and the app checks what it lacks.
  window.__KELVRA__.emit('qy:changed', {from: 'bench', ids: null, ws: null});
  const look = () => {
    const b = document.querySelector('.crm-offer');
    if (b && b.innerText.includes('new in this version')) { obs.disconnect(); done(performance.now() - t0); }
  };
  const obs = new MutationObserver(look);
  obs.observe(document.documentElement, {subtree: true, childList: true, characterData: true});
  look();
})();"""

ITEMS_CHUNK = 50000


def fill_items(run, items_id, rows):
    for start in range(0, rows, ITEMS_CHUNK):
        chunk = [["ITEM-%07d" % i, "INV-%05d" % (i % 5000), "SKU-1001", str(i % 7 + 1), "hour", "145.00",
                  "Line %d" % i] for i in range(start, min(rows, start + ITEMS_CHUNK))]
        run.invoke("append_rows", {"req": {"id": items_id, "rows": chunk}})


def forget_part(run, column):
    """Takes a column's part out of the app's known parts, so its absence reads as new in this version."""
    raw = run.invoke("grown_get")
    rec = json.loads(raw) if isinstance(raw, str) and raw else (raw or {"v": 1, "parts": {}})
    parts = rec.setdefault("parts", {})
    parts["proof"] = [p for p in parts.get("proof", []) if not (p.endswith("#" + column) and "invoice_item" in p)]
    run.invoke("grown_set", {"json": json.dumps(rec)})


def column_at(run, table, column):
    t = run.table(table)
    return t["id"], [c["name"] for c in t["columns"]].index(column)


def grow_run(run, rows):
    """The app adding a missing declared column over `rows` invoice items, and its module load after a reload."""
    wd = run.wd
    wd.until(lambda: run.invoke("tour_get") != "", "the tables tour answered")
    wd.run_async(PICK, APP)
    wd.click_on(".side .side-tables")
    items_id, _ = column_at(run, "Invoice items", "description")
    fill_items(run, items_id, rows)
    wd.run("location.reload(); return true")
    wd.find(".grid-view", 120)
    wd.until(lambda: wd.run("return !!window.__KELVRA__"), "the bridge after the reload")
    opened = wd.run_async(OPEN, APP)
    wd.find(".plh", 120)
    forget_part(run, "description")
    items_id, col = column_at(run, "Invoice items", "description")
    grew = wd.run_async(GROW, items_id, col)
    sent = wd.run("return window.__kelvraSent")
    # Bare: the same state again, with the app closed so nothing but the replay touches the table. Clicked
    # from the page, as the app's tour card may stand over the side bar.
    wd.run("document.querySelector('.side .side-tables').click(); return true")
    wd.until(lambda: wd.run("return !document.querySelector('.plh')"), "the app closed")
    forget_part(run, "description")
    items_id, col = column_at(run, "Invoice items", "description")
    run.invoke("delete_column", {"id": items_id, "col": col})
    bare = wd.run_async(REPLAY, sent)
    return opened["mounted"] - opened["opening"], grew, bare, len(sent)


def one_run(run):
    wd = run.wd
    wd.until(lambda: run.invoke("tour_get") != "", "the tables tour answered")
    times = wd.run_async(PICK, APP)
    sent = wd.run("return window.__kelvraSent")
    wd.click_on(".side .side-tables")
    run.invoke("workspace_create", {"name": "Replay"})  # the window now shows the new, empty workspace
    bare = wd.run_async(REPLAY, sent)
    return times, bare, len(sent)


def runs(b, n, body):
    """`body` over `n` fresh runs of the app, each closed afterwards; their answers in order."""
    out = []
    for _ in range(n):
        run = Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"),
                  os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"), os.path.join(b, "bench-artifacts"))
        try:
            run.open()
            out.append(body(run))
        finally:
            run.close()
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--rows", default="100000,1000000")
    a = ap.parse_args()
    b = os.path.abspath(a.build)
    os.environ["KELVRA_PROOF_APP"] = "1"
    first = runs(b, a.runs, one_run)
    h, r = statistics.median(t["header"] for t, _, _ in first), statistics.median(x for _, x, _ in first)
    print("first use, Plugins pick to header: %.0f ms; the same %d commands bare: %.0f ms; ratio %.2f (target <= 1.2)"
          % (h, first[-1][2], r, h / r if r else float("nan")), flush=True)
    loads = []
    for rows in [int(x) for x in a.rows.split(",") if x]:
        grown = runs(b, a.runs, lambda run: grow_run(run, rows))
        loads += [x[0] for x in grown]
        g, r = statistics.median(x[1] for x in grown), statistics.median(x[2] for x in grown)
        print("a missing declared column added over %d invoice items, to the banner: %.0f ms; the same %d commands bare: "
              "%.0f ms; ratio %.2f (target <= 1.2)" % (rows, g, grown[-1][3], r, g / r if r else float("nan")), flush=True)
    if loads:
        print("the app's module after a page reload, \u201cOpening\u2026\u201d to mounted: median %.0f ms over %d opens"
              % (statistics.median(loads), len(loads)))


if __name__ == "__main__":
    main()
