#!/usr/bin/env python3
"""The billing proof app's first use in the real kelvra under a private Xvfb: the Plugins pick until the
app's header is drawn (its set-up making, binding, linking and typing four tables), beside the same commands the page sent, recorded in that run
and replayed bare through the page's bridge on a new workspace. Prints medians, the command count and the
ratio; it never fails on a time.

    bench/apps.py [--build DIR] [--runs N]
"""
import argparse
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


def one_run(run):
    wd = run.wd
    wd.until(lambda: run.invoke("tour_get") != "", "the tables tour answered")
    times = wd.run_async(PICK, APP)
    sent = wd.run("return window.__kelvraSent")
    wd.click_on(".side .side-tables")
    run.invoke("workspace_create", {"name": "Replay"})  # the window now shows the new, empty workspace
    bare = wd.run_async(REPLAY, sent)
    return times, bare, len(sent)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    b = os.path.abspath(a.build)
    os.environ["KELVRA_PROOF_APP"] = "1"
    header, bare, count = [], [], 0
    for _ in range(a.runs):
        run = Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"),
                  os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"), os.path.join(b, "bench-artifacts"))
        try:
            run.open()
            t, r, count = one_run(run)
            header.append(t["header"])
            bare.append(r)
        finally:
            run.close()
    h, r = statistics.median(header), statistics.median(bare)
    print("first use, Plugins pick to header: %.0f ms; the same %d commands bare: %.0f ms; ratio %.2f (target <= 1.2)"
          % (h, count, r, h / r if r else float("nan")))


if __name__ == "__main__":
    main()
