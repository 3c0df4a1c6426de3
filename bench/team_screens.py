#!/usr/bin/env python3
"""The team screen in the real kelvra on a 100k-row team workspace against the relay
stand-in, under a private Xvfb. Times, inside the page, "Check now" until its flash (a
teammate's one change brought in, the tables and the overview read again) beside the bare
`team_sync` "check" through the page's bridge, and the Team button until the home view is
drawn beside bare `sync_places` + `team_overview`. Prints each median, the difference, the
ratio and the machine's load; it never fails on a time.

    bench/team_screens.py [--build DIR] [--runs N] [--rows N]
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
sys.path.insert(0, here)
from display import PATIENCE  # noqa: E402
from team_e2e import Run  # noqa: E402
from views_screens import BARE  # noqa: E402

# Presses the button (selector, text it starts with) and waits for the first frame where the named
# condition holds; answers the time in ms. The page allows no eval, so the conditions are written here.
PRESS = """const [sel, text, ready, done] = arguments;
const b = [...document.querySelectorAll(sel)].find(x => x.textContent.trim().startsWith(text));
if (!b) return done(-1);
const holds = {
  flashed: () => [...document.querySelectorAll('.toast')].some(t => t.innerText.startsWith('1 change came in')),
  home: () => !!document.querySelector('.team-screen.home .team-title'),
  shown: () => !!document.querySelector('.team-screen'),
}[ready];
const t0 = performance.now();
b.click();
// Looked at in each frame before it is painted, the first one too: drawn means on the screen, not only in the page.
const look = () => {
  if (holds()) return done(performance.now() - t0);
  if (performance.now() - t0 > 120000) return done(-1);
  requestAnimationFrame(look);
};
requestAnimationFrame(look);"""

def line(what, ui, bare):
    if any(not isinstance(v, (int, float)) or v < 0 for v in ui + bare):
        raise RuntimeError("%s: a run failed (%r, %r)" % (what, ui, bare))
    mu, mb = statistics.median(ui), statistics.median(bare)
    print("%-32s %8.1f ms   bare %8.1f ms   +%7.1f ms   ratio %.2f" % (what, mu, mb, mu - mb, mu / mb if mb else float("nan")), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--rows", type=int, default=100_000)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    artifacts = tempfile.mkdtemp(prefix="team-bench-")
    run = Run(os.path.join(build, "src", "app", "kelvra"), os.path.join(build, "kelvra-call"),
              os.path.join(build, "tests", "fakes", "kelvra-fake-account-service"),
              os.path.join(build, "tests", "fakes", "kelvra-fake-relay"), artifacts, rows=a.rows)
    try:
        run.open()
        wd, ben = run.wd, run.ben
        code = run.invoke("team_invite_code", {"name": "ben"})["code"]
        ben.ok("sync_server_link", {"url": run.base, "code": code, "name": "ben"})
        ben.ok("team_start", {})
        orders = ben.orders()
        edits = iter(range(1, 10_000))

        def ben_sends():
            ben.ok("update_cell", {"req": {"id": orders["id"], "rid": next(edits) * 7 % a.rows + 1, "col": 2, "value": "x%d" % next(edits)}})
            if ben.ok("team_sync", {"mode": "send"}).get("sent") != "everyone":
                raise RuntimeError("ben's change did not go to everyone")

        run.button("Team", "//div[contains(@class, 'topbar')]")
        wd.find(".team-screen.home", PATIENCE)
        check, bare_check = [], []
        for _ in range(a.runs):
            ben_sends()
            wd.until(lambda: wd.run("return !document.querySelector('.toast')"), "the last flash to go", every=0.1)
            check.append(wd.run_async(PRESS, ".team-screen button", "Check now", "flashed"))
            wd.until(lambda: wd.run("return !document.querySelector('.team-screen button[disabled]')"), "the screen to settle")
            ben_sends()
            bare_check.append(wd.run_async(BARE, [["team_sync", {"mode": "check"}]]))
        opening, shown, bare_open = [], [], []
        for _ in range(a.runs):
            for into, ready in ((shown, "shown"), (opening, "home")):
                wd.find(".team-screen.home .team-title", PATIENCE)
                run.button("Close", "//section[contains(@class, 'team-screen')]")
                wd.find(".grid-view", PATIENCE)
                # The grid's own reads after it comes back go first: they share the native side's thread.
                wd.settle(lambda: wd.run("const g = document.querySelector('.grid-view'); return g ? g.innerText.length : -1"))
                into.append(wd.run_async(PRESS, ".topbar button", "Team", ready))
            # A screen drawn from reads made ahead reads again once it shows: that goes first.
            wd.settle(lambda: wd.run("const s = document.querySelector('.team-screen'); return s ? s.innerText : ''"), quiet=0.5)
            bare_open.append(wd.run_async(BARE, [["sync_places", {}], ["team_overview", {}]]))
        load = os.getloadavg()
        print("%d rows; load %.1f %.1f %.1f on %d cores" % (a.rows, load[0], load[1], load[2], os.cpu_count() or 0), flush=True)
        line("Check now → flash", check, bare_check)
        line("Team → home drawn", opening, bare_open)
        # Where the rest goes: the frame that takes the grid down and draws the screen.
        print("%-32s %8.1f ms" % ("Team → screen first drawn", statistics.median(shown)), flush=True)
    finally:
        run.close()
        shutil.rmtree(artifacts, ignore_errors=True)


if __name__ == "__main__":
    main()
