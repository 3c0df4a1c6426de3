#!/usr/bin/env python3
"""The sync screen in the real kelvra under Xvfb, against the relay and GitHub stand-ins on
loopback. Another computer (a second data folder driven by kelvra-call) keeps "Orders" on the
relay and makes a link code; this computer brings it back from the start card, adds GitHub with
a pasted token, backs up with GitHub failing once and tries again, restores what the other
computer changed after the question, opens the relay's history and backs up every workspace.
Key secrets go to a gnome-keyring on the test's own bus.

    sync_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE FAKE_RELAY FAKE_GITHUB ARTIFACT_DIR
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WaitTimeout, WebDriver  # noqa: E402
from github_e2e import StandIn  # noqa: E402
from relay_e2e import start_keyring, start_relay  # noqa: E402

SETUP_CODE = "9QW3RT5Z"
TOKEN = "github_pat_e2eSyncScreen0123456789"
SCREEN = """const s = document.querySelector('.sync-screen');
if (!s) return null;
const t = css => { const e = s.querySelector(css); return e ? e.innerText.trim() : null; };
// The kicker's capitals are the style's: its text as written.
return {kicker: s.querySelector('.kicker') && s.querySelector('.kicker').textContent.trim(), title: t('.sync-title'), tables: t('.figure.tables'),
        cards: Object.fromEntries([...s.querySelectorAll('.place-card')].map(c =>
          [c.classList.contains('relay') ? 'relay' : 'github', c.querySelector('.state').innerText.trim()])),
        recent: [...s.querySelectorAll('.recent li')].map(l => l.innerText.trim()),
        all: t('.back-up-all'),
        buttons: [...s.querySelectorAll('button')].filter(b => !b.disabled).map(b => b.innerText.trim())};"""
# The workspace's tables as the native side has them, through the page's own bridge.
TABLES = """const done = arguments[0];
window.__KELVRA__.invoke('list_datasets', {}).then(l => done(l.map(t => [t.name, t.rows])), e => done('error: ' + e));"""
EDIT = """const done = arguments[0];
(async () => {
  const [t] = await window.__KELVRA__.invoke('list_datasets', {});
  const p = await window.__KELVRA__.invoke('query_page', {req: {id: t.id, offset: 0, limit: 1}});
  await window.__KELVRA__.invoke('update_cell', {req: {id: t.id, rid: p.rids[0], col: 1, value: 'Bergen'}});
  return 'ok';
})().then(done, e => done('error: ' + e));"""


class Other:
    """The other computer: its own data folder, the desk's key ring."""

    def __init__(self, desk, call):
        self.call = call
        self.data = os.path.join(desk.tmp, "other")
        self.env = desk.env()

    def run(self, *pairs):
        args = [self.call, "--data", self.data]
        for name, body in pairs:
            args += [name, json.dumps(body)]
        out = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=180)
        answers = [json.loads(line) for line in out.stdout.splitlines() if line.strip()]
        for (name, _), a in zip(pairs, answers):
            if isinstance(a, dict) and "error" in a and len(a) == 1:
                raise RuntimeError("the other computer's %s failed: %s" % (name, a["error"]))
        if len(answers) != len(pairs):
            raise RuntimeError("the other computer answered %d of %d (%r)" % (len(answers), len(pairs), out.stderr))
        return answers


class Run(suite.Run):
    def __init__(self, kelvra, call, fake, relay, github, artifacts):
        super().__init__(kelvra, call, fake, artifacts)
        self.relay, self.github = relay, github

    def open(self):
        self.base = start_relay(self.desk, self.relay, SETUP_CODE, "Shop")
        self.host = self.base[len("http://"):]
        self.gh = StandIn(self.desk, self.github, repos=[])
        start_keyring(self.desk)
        # The other computer keeps Orders on the relay, then makes a code for this one.
        self.other = Other(self.desk, self.call)
        rows = [[str(i), "City %d" % i] for i in range(1, 121)]
        made, _, _, code = self.other.run(
            ("create_table", {"name": "Orders", "columns": ["id", "city"], "rows": rows}),
            ("sync_server_link", {"url": self.base, "code": SETUP_CODE, "name": "Other desk"}),
            ("sync_back_up", {"message": None}),
            ("sync_server_code", {"name": "This desk"}))
        self.orders = made["id"]
        self.code = code["code"]
        env = account_env(self.desk, self.fake)
        env.update(KELVRA_GITHUB_API=self.gh.base, KELVRA_GITHUB_WEB=self.gh.base, KELVRA_GITHUB_CA=self.gh.ca,
                   KELVRA_GITHUB_CLIENT_ID="Iv1.kelvra-e2e")
        self.wd = WebDriver(self.desk, env)
        self.wd.start(self.kelvra, ["--automation"])
        self.wd.find("input[type=email]", 2 * PATIENCE)
        fill_sign_in(self.wd)
        self.wd.find(".start-card", 2 * PATIENCE)
        self.wd.watch_toasts()

    def button(self, text, within="//div[contains(@class, 'sync-screen')]"):
        """Clicks the first button whose text starts with text."""
        self.wd.click_on("%s//button[starts-with(normalize-space(.), %s)]" % (within, json.dumps(text, ensure_ascii=False)),
                         using="xpath")

    def screen(self, want, what):
        """Waits until the sync screen, idle, shows what want(screen) accepts; the screen."""
        wd = self.wd
        return wd.until(lambda: (lambda s: s if s and "Back up all workspaces" in s["buttons"] and want(s) else None)(wd.run(SCREEN)),
                        what, show=".sync-screen")

    def title(self, text):
        return self.screen(lambda s: s["title"] == text, "the title %r" % text)

    def toast(self, want, timeout=PATIENCE):
        """The toast starting with want: the one showing now or any kept (the recorder is put
        back if the page lost it); a time-out names every toast kept and what the screen shows."""
        wd = self.wd
        try:
            return wd.toast_since(lambda t: t.startswith(want), 0, "a toast %r" % want, timeout)[0]
        except WaitTimeout as e:
            raise WaitTimeout("%s\n   | toasts kept: %r\n   | sync screen: %r" % (e, wd.toasts(), wd.run(SCREEN))) from None

    def tables(self, want):
        wd = self.wd
        return wd.until(lambda: (lambda t: t if t == want else None)(wd.run_async(TABLES)), "the tables %r" % (want,))


def from_your_own_server_on_the_start_card(run):
    wd = run.wd
    run.button("From your own server", "//div[contains(@class, 'start-card')]")
    wd.find("//div[contains(@class, 'own-server')]//h2[normalize-space(.)='Link this computer to your server.']", using="xpath")
    wd.type_on("input[placeholder='http://192.168.1.20:8787']", run.base)
    wd.type_on("input[placeholder='XXXX-XXXX']", run.code)
    run.button("Link and bring it back", "//div[@class='link-block']")
    toast = run.toast("Linked to")
    want = "Linked to %s and brought back 1 tables. It keeps backing up there." % run.host
    check(toast == want, "the start card's restore brings the table back (%r)" % toast)
    check(run.tables([["Orders", 120]]) == [["Orders", 120]], "with its 120 rows")
    wd.find(".grid-view", 2 * PATIENCE)


def open_sync(run):
    wd = run.wd
    run.button("Tools", "//div[@class='taskbar']")
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'Sync')]", using="xpath")


def github_beside_the_server(run):
    wd = run.wd
    open_sync(run)
    s = run.title("Ready to back up to your server.")
    check(s["kicker"] == "Sync \u00b7 Default \u00b7 kept in 1 place" and s["tables"] == "1\ntable \u00b7 120 rows",
          "the screen names the place and the table (%r, %r)" % (s["kicker"], s["tables"]))
    run.button("Both")
    wd.find("//div[contains(@class, 'gh-connect')]//h2[normalize-space(.)='Back this workspace up to GitHub.']", using="xpath")
    run.button("Use a token", "//div[contains(@class, 'gh-connect')]")
    wd.type_on("input[placeholder^='github_pat_']", TOKEN)
    run.button("Use this token", "//div[contains(@class, 'gh-connect')]")
    toast = run.toast("GitHub connected")
    check(toast == "GitHub connected \u2014 backed up to your account's default-data.", "GitHub is connected and backed up to (%r)" % toast)
    s = run.title("Backed up to your server and GitHub just now.")
    check(s["recent"] and s["recent"][0].startswith("Today") and "both places" in s["recent"][0],
          "a Today batch of both places (%r)" % s["recent"])


def a_failed_back_up_and_trying_again(run):
    wd, gh = run.wd, run.gh
    check(wd.run_async(EDIT) == "ok", "a cell changes, so the next back-up sends a file")
    check(gh.say("fail POST /repos/ann/default-data/git/blobs 502 {\"message\":\"Server Error\"}") == "ok", "GitHub fails the next blob")
    run.button("\u2b06 Back up now")
    s = run.title("Backed up to your server. GitHub didn't answer.")
    check(s["cards"].get("github") == "didn't answer", "the GitHub card says it didn't answer (%r)" % s["cards"])
    run.button("Try it now", "//div[contains(@class, 'place-card') and contains(@class, 'github')]")
    s = run.title("Backed up to your server and GitHub just now.")
    check(s["cards"].get("github", "").startswith("\u2713 backed up"), "trying again brings GitHub back (%r)" % s["cards"])


def restoring_what_the_other_computer_changed(run):
    wd = run.wd
    page, = run.other.run(("query_page", {"req": {"id": run.orders, "offset": 0, "limit": 40}}))
    run.other.run(("delete_rows", {"id": run.orders, "rids": page["rids"][:40]}), ("sync_back_up", {"message": None}))
    run.button("\u2b07 Restore from your server")
    ask = wd.wait_for("const d = document.querySelector(\"div[role=dialog][aria-label='Restore from Your own server']\");"
                      "return d && d.innerText", show=".dialog")
    check("\u26a0 40 rows will disappear." in ask and "It has 120 rows now, and will have 80." in ask,
          "the question says what would disappear (%r)" % ask)
    run.button("Yes", "//div[@role='dialog']")
    # The restore saves a version here and reads the server before it says so: on a busy machine that takes a while.
    t0 = time.time()
    toast = run.toast("Restored from", 2 * PATIENCE)
    check(toast == "Restored from your server \u2014 the copy that was here is saved in History.",
          "the restore says so (%r, %.1f s after yes)" % (toast, time.time() - t0))
    check(run.tables([["Orders", 80]]) == [["Orders", 80]], "and 80 rows are here")
    run.screen(lambda s: s["tables"] == "1\ntable \u00b7 80 rows", "the figures to count 80 rows")


def the_relay_history(run):
    wd = run.wd
    run.button("History", "//div[contains(@class, 'place-card') and contains(@class, 'relay')]")
    head = wd.wait_for("const h = document.querySelector('.backup-history h3'); return h && h.innerText.trim()")
    check(head == "Back-up history \u00b7 Your own server \u00b7 main", "the history names the relay (%r)" % head)
    day = wd.wait_for("const h = document.querySelector('.backup-history .bh-day h4'); return h && h.textContent.trim()")
    check(day == "Today", "its back-ups start with a Today group (%r)" % day)
    run.button("Close", "//section[contains(@class, 'backup-history')]/header")
    run.screen(lambda s: True, "the sync screen again")


def every_workspace(run):
    run.button("Back up all workspaces")
    s = run.screen(lambda s: s["all"], "the rows of every workspace")
    check(s["all"].startswith("Every workspace") and "2 backed up" in s["all"], "both places backed up (%r)" % s["all"])
    check(run.tables([["Orders", 80]]) == [["Orders", 80]], "still 80 rows")
    path = run.shot("sync-e2e-screen.png")
    check(os.path.getsize(path) > 0, "a picture of the screen: %s" % path)


TESTS = [(from_your_own_server_on_the_start_card, 150), (github_beside_the_server, 150), (a_failed_back_up_and_trying_again, 120),
         (restoring_what_the_other_computer_changed, 210), (the_relay_history, 90), (every_workspace, 120)]


def main(kelvra, call, fake, relay, github, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, relay, github, artifacts), artifacts, "sync-e2e",
                     start_limit=300, total=720)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:7])))
