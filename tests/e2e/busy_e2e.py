#!/usr/bin/env python3
"""A long command in the real kelvra under Xvfb: "Back up everything" on a big workspace
shows what runs while it runs, the window keeps taking clicks meanwhile (the workspace
menu opens and the page sees the click before the back-up ends), and the toast comes
when it is done.

    busy_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import backup_e2e  # noqa: E402
from suite import check, run_suite  # noqa: E402
from display import PATIENCE  # noqa: E402

ROWS = 400_000
BUSY = "const b = document.querySelector('.busy-line'); return b ? b.innerText.trim() : null"
# Clicks the page handled, and whether a back-up was still shown as running at each.
WATCH = """if (!window.__clicks) { window.__clicks = [];
  document.addEventListener('click', () => window.__clicks.push(!!document.querySelector('.busy-line')), true); }
return true"""


def make_big_table(call, data, tmp):
    path = os.path.join(tmp, "big.csv")
    with open(path, "w") as f:
        f.write("id,city,amount,note\n")
        for i in range(ROWS):
            f.write("%d,City %d,%d.%02d,row %d of the big table\n" % (i, i % 977, i % 5000, i % 100, i))
    env = dict(os.environ, XDG_DATA_HOME=data)
    out = subprocess.run([call, "import_csv", json.dumps({"path": path})], env=env, capture_output=True, text=True,
                         timeout=600)
    if ('"rows":%d' % ROWS) not in out.stdout.replace(" ", ""):
        raise RuntimeError("import_csv did not make the table: %r %r" % (out.stdout[:300], out.stderr[:300]))


class Run(backup_e2e.Run):
    """The back-up script's run, on a workspace that also holds a big table."""

    def open(self):
        make_big_table(self.call, self.desk.data, self.desk.tmp)
        super().open()


def window_works_during_a_long_back_up(run):
    wd, keys = run.wd, run.keys
    out = os.path.join(run.desk.tmp, "desk.zip")
    wd.run(WATCH)
    seen = len(wd.toasts())
    run.menu("Back up everything")
    keys.enter_path("Back up everything", out)
    said = wd.until(lambda: wd.run(BUSY) or (len(wd.toasts()) > seen and "ended first: %r" % wd.toasts()[seen:]),
                    "the back-up shown as running", 2 * PATIENCE)
    check(said == "Backing up everything\u2026", "the window says what runs while the back-up runs (%r)" % said)
    # A click while it runs: the page handles it and draws the menu it opens.
    wd.click_on(".ws-btn")
    menu = wd.until(lambda: wd.run("return !!document.querySelector('[role=menu]')"), "the workspace menu", 2 * PATIENCE)
    clicks = wd.run("return window.__clicks")
    check(bool(menu) and clicks and clicks[-1] is True,
          "a click during the back-up reaches the page and opens its menu before the back-up ends (%r)" % (clicks,))
    wd.keys("\ue00c")  # Escape closes the menu
    toast = wd.wait_toast(lambda t: "back" in t.lower(), after=seen, timeout=6 * PATIENCE)
    check(toast == "Desk backed up \u2713", "the toast says the desk is backed up (%r)" % toast)
    gone = wd.until(lambda: wd.run(BUSY) is None, "the running line gone")
    check(gone and os.path.getsize(out) > 0, "the running line goes with the answer, and the file is there")


TESTS = [(window_works_during_a_long_back_up, 420)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "busy-e2e", start_limit=420, total=840)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
