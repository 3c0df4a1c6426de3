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
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from display import PATIENCE, Desktop, WebDriver  # noqa: E402
from github_e2e import StandIn  # noqa: E402
from relay_e2e import start_keyring, start_relay  # noqa: E402
from views_screens import line  # noqa: E402
from suite import account_env, fill_sign_in  # noqa: E402

SETUP_CODE = "4BNC8DKW"

# Presses the button labelled `label` inside `scope`, waits for the busy title, then for the first
# frame where the named end holds; the time in ms. (The page's policy allows no eval.)
PRESS = """const [scope, label, busy, end, done] = arguments;
const b = [...document.querySelectorAll(scope + ' button')].find(x => x.innerText.trim() === label);
if (!b) return done(-1);
const ends = {
  title: () => ((document.querySelector('.sync-title') || {}).innerText || '').startsWith('Backed up to'),
  question: () => !!document.querySelector('div[role=dialog]'),
  restored: () => [...document.querySelectorAll('.toast')].some(t => t.innerText.startsWith('Restored from GitHub')),
};
const t0 = performance.now();
let seen = !busy;
// A busy title can come and go between two frames: every change is looked at.
const watch = new MutationObserver(() => {
  if (((document.querySelector('.sync-title') || {}).textContent || '').startsWith(busy)) seen = true;
});
if (busy) watch.observe(document.body, {subtree: true, childList: true, characterData: true});
b.click();
(function look() {
  const title = (document.querySelector('.sync-title') || {}).innerText || '';
  if (seen && ends[end]()) return (watch.disconnect(), done(performance.now() - t0));
  // A question that never comes: the failure was flashed instead.
  const flash = document.querySelector('.toast');
  if (end === 'question' && performance.now() - t0 > 500 && !title.startsWith('Checking') && flash) return done('flash: ' + flash.innerText);
  if (performance.now() - t0 > 600000) return done(-1);
  requestAnimationFrame(look);
})();"""

SET_UP = """const [url, code, done] = arguments;
const k = window.__KELVRA__;
(async () => {
  await k.invoke('sync_server_link', {url, code, name: 'Bench'});
  const keys = await k.invoke('token_add', {name: 'GitHub', secret: 'github_pat_bench0123456789', kind: 'github'});
  const gh = keys.find(x => x.kind === 'github');
  await k.invoke('sync_place_connect', {kind: 'github', url: null, repo: 'bench-data', tokenId: gh.id});
  const r = await k.invoke('sync_back_up', {message: null});
  return r.every(p => p.ok) ? 'ok' : JSON.stringify(r);
})().then(done, e => done('error: ' + e));"""

BARE = """const [cmd, args, done] = arguments;
const t0 = performance.now();
window.__KELVRA__.invoke(cmd, args).then(() => done(performance.now() - t0), e => done('error: ' + e));"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--rows", type=int, default=1_000_000)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    desk = Desktop()
    wd = None
    try:
        base = start_relay(desk, os.path.join(build, "tests", "fakes", "kelvra-fake-relay"), SETUP_CODE, "Books")
        gh = StandIn(desk, os.path.join(build, "tests", "fakes", "kelvra-fake-github"), repos=[])
        start_keyring(desk)
        data = os.path.join(desk.data, "com.kelvra.app")
        spec = os.path.join(desk.tmp, "table.json")
        with open(spec, "w") as f:
            f.write('{"name": "Big", "columns": [%s], "rows": [' % ",".join('"c%d"' % c for c in range(10)))
            f.write(",".join("[%s]" % ",".join('"%d-%d"' % (i, c) for c in range(10)) for i in range(a.rows)))
            f.write("]}")
        kelvra_call = os.path.join(build, "kelvra-call")
        made = subprocess.run([kelvra_call, "--data", data, "create_table", "@" + spec], env=desk.env(),
                              capture_output=True, text=True, timeout=3600)
        if '"error"' in made.stdout or made.returncode != 0:
            raise RuntimeError("create_table failed: %s %s" % (made.stdout[:500], made.stderr[:500]))
        os.remove(spec)
        env = account_env(desk, os.path.join(build, "tests", "fakes", "kelvra-fake-account-service"))
        env.update(KELVRA_GITHUB_API=gh.base, KELVRA_GITHUB_WEB=gh.base, KELVRA_GITHUB_CA=gh.ca)
        wd = WebDriver(desk, env)
        app = os.path.join(build, "kelvra")
        wd.start(app if os.path.exists(app) else os.path.join(build, "src", "app", "kelvra"), ["--automation"])
        wd.find("input[type=email]", 3 * PATIENCE)
        fill_sign_in(wd)
        wd.find(".grid-view", 5 * PATIENCE)
        # Both places, set up through the page's bridge (the key ring entries are the app's own), and a first back-up.
        got = wd.run_async(SET_UP, base, SETUP_CODE)
        if got != "ok":
            raise RuntimeError("setting up the places failed: %s" % got)
        wd.click_on("//div[@class='taskbar']//button[starts-with(normalize-space(.), 'Tools')]", using="xpath")
        wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'Sync')]", using="xpath")
        wd.find(".sync-screen .place-card.github", 3 * PATIENCE)

        idle = "!document.querySelector('.sync-screen button:disabled')"

        def settled():
            # The reload after an action runs on after the buttons come back: a press is timed once it is done.
            wd.until(lambda: wd.run("return " + idle), "the screen to settle", 3 * PATIENCE)
            wd.settle(lambda: wd.run("return document.querySelector('.sync-screen').innerText"), quiet=1.0, timeout=3 * PATIENCE)
        backed, asked, restored = [], [], []
        for _ in range(a.runs):
            backed.append(wd.run_async(PRESS, ".sync-screen .actions", "⬆ Back up now", "Backing up", "title"))
            settled()
            asked.append(wd.run_async(PRESS, ".sync-screen .actions", "⬇ Restore from GitHub", "", "question"))
            restored.append(wd.run_async(PRESS, "div[role=dialog]", "Yes", "", "restored"))
            wd.until(lambda: wd.run("return !document.querySelector('.toast')"), "the flash to go", 3 * PATIENCE)
            settled()
        bare_back = [wd.run_async(BARE, "sync_back_up", {"message": None}) for _ in range(a.runs)]
        bare_ask = [wd.run_async(BARE, "gh_pull_preview", {"fromShared": False, "place": "github"}) for _ in range(a.runs)]
        bare_pull = [wd.run_async(BARE, "gh_pull", {"fromShared": False, "place": "github"}) for _ in range(a.runs)]
        print("%d rows x 10 columns, %d runs" % (a.rows, a.runs))
        line("Back up now → title says backed up", backed, bare_back)
        line("Restore from GitHub → question", asked, bare_ask)
        line("Yes → restored", restored, bare_pull)
    except Exception:
        if wd is not None:
            print("the screen showed:", wd.run("return document.body.innerText.slice(0, 2000)"))
        raise
    finally:
        desk.close()
        shutil.rmtree(desk.tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
