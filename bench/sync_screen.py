#!/usr/bin/env python3
"""The sync screen in the real kelvra on a million-row, ten-column workspace kept on both
stand-ins (the relay and GitHub on loopback), under a private Xvfb. Times, inside the page,
"⬆ Back up now" until the title says it backed up, "⬇ Restore from GitHub" until the question
shows, and its "Yes" until the restore's flash, beside the bare commands (sync_back_up,
gh_pull_preview, gh_pull) run through the page's own bridge. Prints each median, the difference
and the ratio; it never fails on a time.

    bench/sync_screen.py [--build DIR] [--runs N] [--rows N]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from display import PATIENCE, Desktop, WebDriver  # noqa: E402
from github_e2e import StandIn  # noqa: E402
from relay_e2e import start_keyring  # noqa: E402
from suite import account_env, fill_sign_in  # noqa: E402

SETUP_CODE = "4BNC8DKW"

# Presses a button, waits for the busy title, then for the first frame where `ready` holds; the time in ms.
PRESS = """const [find, busy, ready, done] = arguments;
const b = eval(find);
if (!b) return done(-1);
const t0 = performance.now();
let seen = !busy;
b.click();
(function look() {
  const title = (document.querySelector('.sync-title') || {}).innerText || '';
  if (busy && title.startsWith(busy)) seen = true;
  if (seen && eval(ready)) return done(performance.now() - t0);
  if (performance.now() - t0 > 600000) return done(-1);
  requestAnimationFrame(look);
})();"""

BARE = """const [cmd, args, done] = arguments;
const t0 = performance.now();
window.__KELVRA__.invoke(cmd, args).then(() => done(performance.now() - t0), e => done('error: ' + e));"""

BUTTON = "[...document.querySelectorAll('%s button')].find(b => b.innerText.trim() === %s)"


def call(binary, data, *pairs):
    args = [binary, "--data", data]
    for name, body in pairs:
        args += [name, body]
    out = subprocess.run(args, capture_output=True, text=True, timeout=3600, env=dict(os.environ, **DESK_ENV))
    answers = [json.loads(line) for line in out.stdout.splitlines() if line.strip()]
    for (name, _), a in zip(pairs, answers):
        if isinstance(a, dict) and list(a) == ["error"]:
            raise RuntimeError("%s failed: %s" % (name, a["error"]))
    return answers


DESK_ENV = {}


def line(what, ui, bare):
    mu, mb = statistics.median(ui), statistics.median(bare)
    print("%-36s %9.1f ms   bare %9.1f ms   +%8.1f ms   ratio %.2f" % (what, mu, mb, mu - mb, mu / mb if mb else float("nan")), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--rows", type=int, default=1_000_000)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    desk = Desktop()
    try:
        relay = subprocess.Popen([os.path.join(build, "tests", "fakes", "kelvra-fake-relay"), "--setup-code", SETUP_CODE],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        desk.procs.append(relay)
        base = relay.stdout.readline().strip()
        gh = StandIn(desk, os.path.join(build, "tests", "fakes", "kelvra-fake-github"), repos=[])
        start_keyring(desk)
        DESK_ENV.update(desk.env(KELVRA_GITHUB_API=gh.base, KELVRA_GITHUB_WEB=gh.base, KELVRA_GITHUB_CA=gh.ca))
        data = os.path.join(desk.data, "com.kelvra.app")
        spec = os.path.join(desk.tmp, "table.json")
        with open(spec, "w") as f:
            f.write('{"name": "Big", "columns": [%s], "rows": [' % ",".join('"c%d"' % c for c in range(10)))
            f.write(",".join("[%s]" % ",".join('"%d-%d"' % (i, c) for c in range(10)) for i in range(a.rows)))
            f.write("]}")
        kelvra_call = os.path.join(build, "kelvra-call")
        call(kelvra_call, data, ("create_table", "@" + spec))
        os.remove(spec)
        keys = call(kelvra_call, data, ("sync_server_link", json.dumps({"url": base, "code": SETUP_CODE, "name": "Bench"})),
                    ("token_add", json.dumps({"name": "GitHub", "secret": "github_pat_bench0123456789", "kind": "github"})))[1]
        token = next(k["id"] for k in keys if k["kind"] == "github")
        call(kelvra_call, data, ("sync_place_connect", json.dumps({"kind": "github", "url": None, "repo": "bench-data", "tokenId": token})),
             ("sync_back_up", json.dumps({"message": None})))

        env = account_env(desk, os.path.join(build, "tests", "fakes", "kelvra-fake-account-service"))
        env.update(KELVRA_GITHUB_API=gh.base, KELVRA_GITHUB_WEB=gh.base, KELVRA_GITHUB_CA=gh.ca)
        wd = WebDriver(desk, env)
        wd.start(os.path.join(build, "kelvra"), ["--automation"])
        wd.find("input[type=email]", 3 * PATIENCE)
        fill_sign_in(wd)
        wd.find(".grid-view", 5 * PATIENCE)
        wd.click_on("//div[@class='taskbar']//button[starts-with(normalize-space(.), 'Tools')]", using="xpath")
        wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'Sync')]", using="xpath")
        wd.find(".sync-screen .place-card.github", 3 * PATIENCE)

        idle = "!document.querySelector('.sync-screen button:disabled')"
        backed, asked, restored = [], [], []
        for _ in range(a.runs):
            backed.append(wd.run_async(PRESS, BUTTON % (".sync-screen .actions", json.dumps("⬆ Back up now")), "Backing up",
                                       "document.querySelector('.sync-title').innerText.startsWith('Backed up to')"))
            wd.until(lambda: wd.run("return " + idle), "the screen to settle", 3 * PATIENCE)
            asked.append(wd.run_async(PRESS, BUTTON % (".sync-screen .actions", json.dumps("⬇ Restore from GitHub")), "Checking",
                                      "!!document.querySelector('div[role=dialog]')"))
            restored.append(wd.run_async(PRESS, BUTTON % ("div[role=dialog]", json.dumps("Yes")), "",
                                         "[...document.querySelectorAll('.toast')].some(t => t.innerText.startsWith('Restored from GitHub'))"))
            wd.until(lambda: wd.run("return " + idle + " && !document.querySelector('.toast')"), "the screen to settle", 3 * PATIENCE)
        bare_back = [wd.run_async(BARE, "sync_back_up", {"message": None}) for _ in range(a.runs)]
        bare_ask = [wd.run_async(BARE, "gh_pull_preview", {"fromShared": False, "place": "github"}) for _ in range(a.runs)]
        bare_pull = [wd.run_async(BARE, "gh_pull", {"fromShared": False, "place": "github"}) for _ in range(a.runs)]
        print("%d rows x 10 columns, %d runs" % (a.rows, a.runs))
        line("Back up now → title says backed up", backed, bare_back)
        line("Restore from GitHub → question", asked, bare_ask)
        line("Yes → restored", restored, bare_pull)
    finally:
        desk.close()
        shutil.rmtree(desk.tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
