#!/usr/bin/env python3
"""The GitHub page in the real kelvra under Xvfb, against the GitHub stand-in on loopback
https with a CA of its own: the start card's "From GitHub" opens it restoring; a sign-in the
stand-in refuses and one GitHub is told no to say why; a browser-code sign-in shows the code,
sends the browser (a handler of the test's own) to the stand-in, and once approved finds the
account's two back-ups; then, from the sync screen, the workspace starts a repository of its own
beside the one already named like it; last, a new empty workspace brings one back-up alone. Key
secrets go to a gnome-keyring on the test's own bus.

    github_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE FAKE_GITHUB ARTIFACT_DIR
"""
import json
import os
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, new_workspace, run_suite  # noqa: E402
from display import PATIENCE, Desktop, WebDriver  # noqa: E402
from relay_e2e import start_keyring  # noqa: E402

WORKSPACE = "Q3 Sales"
USER_CODE = "WDJB-MJHT"
GRANT = "gho_e2eStandInGrant0123456789"  # what the stand-in grants; it must stay in the key ring
PAGE = """const p = document.querySelector('.gh-connect');
if (!p) return null;
const t = css => { const e = p.querySelector(css); return e ? e.innerText.trim() : null; };
return {kicker: t('.kicker'), title: t('h2'), error: t('.error'), code: t('.gh-code .code'), repo: t('.gh-start code'),
        backups: [...p.querySelectorAll('.gh-found label.backup')].map(l => [...l.querySelectorAll('span')].map(s => s.innerText.trim())),
        buttons: [...p.querySelectorAll('button')].map(b => b.innerText.trim())};"""


class StandIn:
    """The GitHub stand-in process: one line out, one line back."""

    # Listed newest first: the workspace's namesake, another back-up, and a repository that is none.
    REPOS = ["--backup", "ann/Q3-Sales-Data=" + WORKSPACE, "--backup", "ann/payroll-data=Payroll", "--repo", "ann/website"]

    def __init__(self, desk, binary, repos=REPOS):
        self.ca = os.path.join(desk.tmp, "github-ca.pem")
        self.proc = subprocess.Popen([binary, "--ca-out", self.ca, "--login", "ann", "--user-code", USER_CODE] + repos,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        desk.procs.append(self.proc)
        self.base = self.proc.stdout.readline().strip()
        if not self.base.startswith("https://127.0.0.1:"):
            raise RuntimeError("the GitHub stand-in did not start (%r)" % self.base)

    def say(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        got = self.proc.stdout.readline().strip()
        if not got:
            raise RuntimeError("the GitHub stand-in ended (exit %s)" % self.proc.poll())
        return got

    def log(self):
        return json.loads(self.say("log"))

    def asked(self, method, target):
        return sum(1 for r in self.log() if r["method"] == method and r["target"] == target)


def browser_handler(desk):
    """A browser of the test's own for http and https addresses, the default on this desk; the file it
    writes each address it is given to."""
    seen = os.path.join(desk.tmp, "opened.txt")
    script = os.path.join(desk.tmp, "browser.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % seen)
    os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
    apps = os.path.join(desk.data, "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "kelvra-e2e-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\nNoDisplay=true\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script)
    with open(os.path.join(desk.config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=kelvra-e2e-browser.desktop\n"
                "x-scheme-handler/https=kelvra-e2e-browser.desktop\n")
    return seen


def name_workspace(call, data, name):
    """Renames the one workspace before the app starts, so the page proposes its repository."""
    env = dict(os.environ, XDG_DATA_HOME=data)

    def run(cmd, args):
        out = subprocess.run([call, cmd, json.dumps(args)], env=env, capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            raise RuntimeError("%s failed: %r %r" % (cmd, out.stdout, out.stderr))
        return json.loads(out.stdout)

    spaces = run("workspace_list", {})
    current = next((w for w in spaces if w.get("current")), spaces[0])
    run("workspace_rename", {"id": current["id"], "name": name})


class Run(suite.Run):
    def __init__(self, kelvra, call, fake, github, artifacts):
        super().__init__(kelvra, call, fake, artifacts)
        self.github = github

    def open(self):
        self.gh = StandIn(self.desk, self.github)
        start_keyring(self.desk)
        self.opened = browser_handler(self.desk)
        name_workspace(self.call, self.desk.data, WORKSPACE)
        env = account_env(self.desk, self.fake)
        env.update(KELVRA_GITHUB_API=self.gh.base, KELVRA_GITHUB_WEB=self.gh.base, KELVRA_GITHUB_CA=self.gh.ca,
                   KELVRA_GITHUB_CLIENT_ID="Iv1.kelvra-e2e")
        self.wd = WebDriver(self.desk, env)
        self.wd.start(self.kelvra, ["--automation"])
        self.wd.find("input[type=email]", 2 * PATIENCE)
        fill_sign_in(self.wd)
        self.wd.find(".start-card", 2 * PATIENCE)
        self.wd.watch_toasts()

    def button(self, text, within="//div[contains(@class, 'gh-connect')]"):
        """Clicks the first button whose text starts with text."""
        self.wd.click_on("%s//button[starts-with(normalize-space(.), %s)]" % (within, json.dumps(text, ensure_ascii=False)),
                         using="xpath")

    def page(self, want, what):
        """Waits until the GitHub page shows what want(page) accepts; the page."""
        wd = self.wd
        return wd.until(lambda: (lambda p: p if p and want(p) else None)(wd.run(PAGE)), what, show=".gh-connect")

    def title(self, text):
        return self.page(lambda p: p["title"] == text, "the title %r" % text)

    def toast(self, want):
        wd = self.wd
        return wd.until(lambda: next((t for t in reversed(wd.toasts()) if t.startswith(want)), None),
                        "a toast %r" % want, show=".toast")

    def opened_urls(self):
        try:
            with open(self.opened) as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []


def files_holding(root, text):
    """Files under root whose bytes hold text."""
    needle = text.encode()
    out = []
    for folder, _, names in os.walk(root):
        for n in names:
            path = os.path.join(folder, n)
            try:
                with open(path, "rb") as f:
                    if needle in f.read():
                        out.append(os.path.relpath(path, root))
            except OSError:
                pass
    return out


def from_github_on_the_start_card(run):
    wd = run.wd
    run.button("From GitHub", "//div[contains(@class, 'start-card')]")
    p = run.title("Bring your workspaces back from GitHub.")
    check(p["kicker"] == "Bring your workspaces back", "the start card's From GitHub opens the page restoring (%r)" % p["kicker"])
    check("Sign in with GitHub" in p["buttons"] and p["repo"] is None,
          "it offers the sign-in and proposes no repository (%r, %r)" % (p["buttons"], p["repo"]))
    check(wd.run("return !document.querySelector('.start-card')"), "in place of the start card")


def a_refused_sign_in_says_why(run):
    gh = run.gh
    # GitHub's answer when the app's device sign-in is switched off.
    check(gh.say('fail POST /login/device/code 400 {"error":"device_flow_disabled"}') == "ok", "the stand-in refuses the next start")
    run.button("Sign in with GitHub")
    p = run.page(lambda p: p["error"], "the refusal's sentence")
    check(p["error"] == "GitHub sign-in couldn't start (device_flow_disabled). Check your connection.",
          "a refused start says so (%r)" % p["error"])
    check(p["title"] == "Bring your workspaces back from GitHub." and not run.opened_urls(),
          "the page stays on its start and no browser opens (%r, %r)" % (p["title"], run.opened_urls()))

    run.button("Sign in with GitHub")
    run.title("Paste this code on GitHub.")
    check(gh.say("deny") == "ok", "GitHub is told no")
    p = run.page(lambda p: p["error"], "the denial's sentence")
    check(p["error"] == "GitHub was told no. Press Sign in to try again." and p["code"] is None,
          "a denied code says so and the code goes (%r)" % p["error"])
    check(gh.say("pending") == "ok", "the stand-in waits for approval again")


def signing_in_finds_the_back_ups(run):
    wd, gh = run.wd, run.gh
    before = len(run.opened_urls())
    asked = gh.asked("POST", "/login/device/code")
    run.button("Sign in with GitHub")
    p = run.title("Paste this code on GitHub.")
    check(p["code"] == USER_CODE and p["error"] is None, "the stand-in's code is shown (%r)" % p["code"])
    want = gh.base + "/login/device"
    urls = wd.until(lambda: run.opened_urls()[before:] or None, "the browser to be sent to the sign-in page")
    check(urls == [want], "the browser opens the stand-in's sign-in page (%r)" % urls)
    check(gh.asked("POST", "/login/device/code") == asked + 1, "one start asked of GitHub")
    check("Open " + want[len("https://"):] in p["buttons"], "and offers to open it again (%r)" % p["buttons"])
    # Polls come every two seconds while GitHub waits; the page keeps waiting.
    wd.until(lambda: gh.asked("POST", "/login/oauth/access_token") >= 1, "the page to ask whether GitHub said yes")
    check(wd.run(PAGE)["title"] == "Paste this code on GitHub.", "a pending answer keeps the code shown")

    check(gh.say("approve") == "ok", "GitHub says yes")
    p = run.title("We found 2 Kelvra back-ups on your GitHub.")
    check(p["kicker"] == "Signed in as @ann", "signed in as the stand-in's account (%r)" % p["kicker"])
    rows = [(b[0], b[1].split(" \u00b7 ")[0], b[1].endswith(" \u00b7 1 table")) for b in p["backups"] if len(b) >= 2]
    check(rows == [(WORKSPACE, "ann/Q3-Sales-Data", True), ("Payroll", "ann/payroll-data", True)],
          "both back-ups, newest first, and not the repository without one (%r)" % p["backups"])
    check("Bring 2 workspaces here" in p["buttons"] and "Start fresh in a new repository" not in p["buttons"],
          "restoring offers to bring them, not a fresh start (%r)" % p["buttons"])
    held = files_holding(run.desk.data, GRANT)
    check(held == [], "the granted token is in no file of the data folder (%r)" % held)
    path = run.shot("github-e2e-found.png")
    check(os.path.getsize(path) > 0, "a picture of the screen: %s" % path)
    run.button("Cancel", "//div[contains(@class, 'gh-connect')]//div[@class='crumbs']")
    wd.find(".start-card")
    check(True, "Cancel leaves the restoring page for the start card")


def start_fresh_in_a_new_repository(run):
    wd, gh = run.wd, run.gh
    run.button("Start a blank table", "//div[contains(@class, 'start-card')]")
    wd.find(".grid-view", 2 * PATIENCE)
    run.button("Tools", "//div[@class='taskbar']")
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'Sync')]", using="xpath")
    run.button("GitHub", "//div[contains(@class, 'sync-screen')]//div[@class='tiles']")
    p = run.title("Back this workspace up to GitHub.")
    check(p["repo"] == "q3-sales-data" and p["kicker"] == "Connect GitHub",
          "the page proposes the workspace's repository (%r)" % p["repo"])
    # The key the browser sign-in kept, offered by its account's name once the page has read the keys.
    p = run.page(lambda p: "Use @ann" in p["buttons"], "the kept key offered as @ann")
    check(True, "the kept key is offered as @ann (%r)" % p["buttons"])
    gh.say("clear")
    run.button("Use @ann")
    p = run.title("We found 2 Kelvra back-ups on your GitHub.")
    check("Start fresh in a new repository" in p["buttons"], "connecting offers a fresh start beside them (%r)" % p["buttons"])
    run.button("Start fresh in a new repository")
    # Q3-Sales-Data is taken (in another case): the workspace gets the next free name.
    wd.until(lambda: gh.asked("GET", "/repos/ann/q3-sales-data-2") >= 1, "the stand-in to be asked about ann/q3-sales-data-2")
    check(gh.asked("POST", "/user/repos") == 0, "testing the place makes no repository")
    # The first back-up comes with remote sync: until then the page says why it didn't go.
    p = wd.until(lambda: (lambda p: {"error": None} if p is None else p if p["error"] else None)(wd.run(PAGE)),
                 "the connection's outcome", show=".gh-connect")
    toasts = wd.toasts()
    went = next((t for t in toasts if t.startswith("GitHub connected")), None)
    check(went == "GitHub connected \u2014 backed up to your account's q3-sales-data-2." and not p["error"],
          "the first back-up went (%r, %r)" % (went, p["error"]))
    kept = wd.wait_for("const c = document.querySelector('.sync-screen .place-card.github dl'); return c && c.innerText")
    check("ann/q3-sales-data-2" in kept, "the sync screen's card shows the workspace kept in ann/q3-sales-data-2 (%r)" % kept)


def bringing_one_back_up_alone(run):
    wd = run.wd
    run.button("Close", "//div[contains(@class, 'sync-screen')]/div[@class='crumbs']")
    # A new, empty workspace shows the start card again.
    new_workspace(wd, "Spare")
    wd.find(".start-card", 2 * PATIENCE)
    run.button("From GitHub", "//div[contains(@class, 'start-card')]")
    run.title("Bring your workspaces back from GitHub.")
    run.page(lambda p: "Use @ann" in p["buttons"], "the kept key offered as @ann")
    run.button("Use @ann")
    run.title("We found 2 Kelvra back-ups on your GitHub.")
    wd.click_on("//div[contains(@class, 'gh-found')]//label[contains(@class, 'backup')][span[normalize-space(.)=%s]]/input"
                % json.dumps(WORKSPACE), using="xpath")
    run.page(lambda p: "Bring 1 workspace here" in p["buttons"], "one back-up left chosen")
    run.button("Bring 1 workspace here")
    toast = run.toast("\u201cPayroll\u201d")
    check(toast == "\u201cPayroll\u201d is here, still backed up to GitHub.", "Payroll alone is brought here (%r)" % toast)
    name = wd.until(lambda: (lambda n: n if n == "Payroll" else None)(
        wd.run("const n = document.querySelector('.ws-name'); return n && n.innerText.trim()")), "the top bar to name Payroll")
    check(name == "Payroll", "the top bar names Payroll")


TESTS = [(from_github_on_the_start_card, 150), (a_refused_sign_in_says_why, 150), (signing_in_finds_the_back_ups, 200),
         (start_fresh_in_a_new_repository, 200), (bringing_one_back_up_alone, 200)]


def main(kelvra, call, fake, github, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, github, artifacts), artifacts, "github-e2e",
                     start_limit=300, total=960)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:6])))
