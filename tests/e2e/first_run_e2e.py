#!/usr/bin/env python3
"""A newcomer's first run, end to end under Xvfb: the project's own account service
started the way scripts/run starts it (its shell functions, the variables they set),
the sign-in screen, an account made through the service's sign-up form (posted as a
browser posts it), a sign-in on the screen, and the main screen. Then the service
stops with the run.

    first_run_e2e.py KELVRA ACCOUNT_SERVICE LOCAL_ACCOUNT_SERVICE_SH ARTIFACT_DIR
"""
import html.parser
import os
import select
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import check, run_suite  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

EMAIL, PASSWORD = "newcomer@example.com", "first run 2025"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

# scripts/run's own steps, held open until the test closes standard input.
HOLDER = """. "$1"
kelvra_local_account_service "$2" "$3" 127.0.0.1:0 || exit 1
trap kelvra_stop_local_account_service EXIT
echo "SERVICE=$KELVRA_ACCOUNT_SERVICE"
echo "CA=$KELVRA_ACCOUNT_SERVICE_CA"
echo "PID=$KELVRA_LOCAL_SERVICE_PID"
echo READY
read -r _ || true
"""


class FormFields(html.parser.HTMLParser):
    """The sign-up page's form: where it posts and the names of its fields."""

    def __init__(self):
        super().__init__()
        self.action, self.method, self.names, self.scripts = None, None, [], 0

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.action, self.method = a.get("action"), (a.get("method") or "get").lower()
        elif tag == "input":
            self.names.append(a.get("name"))
        elif tag == "script":
            self.scripts += 1


class Run(suite.Run):
    def __init__(self, kelvra, service, lib, artifacts):
        super().__init__(kelvra, None, None, artifacts)
        self.service, self.lib = service, lib
        self.holder = None
        self.said = []

    def open(self):
        env = self.desk.env()
        for k in ("KELVRA_ACCOUNT_SERVICE", "KELVRA_ACCOUNT_SERVICE_CA"):
            env.pop(k, None)
        self.data = os.path.join(self.desk.tmp, "account-service")
        self.holder = subprocess.Popen(["bash", "-c", HOLDER, "holder", self.lib, self.service, self.data],
                                       env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.desk.procs.append(self.holder)
        # Read from the descriptor itself: a buffered reader would hold lines that select() no longer sees.
        fd, pending, got = self.holder.stdout.fileno(), b"", {}
        deadline = time.time() + 2 * PATIENCE
        while "READY" not in self.said:
            left = deadline - time.time()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise RuntimeError("the account service did not start within %d s (%r)" % (2 * PATIENCE, self.said))
            chunk = os.read(fd, 4096)
            if not chunk:
                raise RuntimeError("scripts/run's start of the service failed (%r)" % self.said)
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                line = line.decode()
                self.said.append(line)
                key = line.split("=", 1)[0]
                if "=" in line and key in ("SERVICE", "CA", "PID"):
                    got[key] = line.split("=", 1)[1]
        self.base, self.ca, self.pid = got["SERVICE"], got["CA"], int(got["PID"])
        self.tls = ssl.create_default_context(cafile=self.ca)
        self.wd = WebDriver(self.desk, self.desk.env(KELVRA_ACCOUNT_SERVICE=self.base,
                                                     KELVRA_ACCOUNT_SERVICE_CA=self.ca))
        self.wd.start(self.kelvra, ["--automation"])

    def fetch(self, path, form=None, origin=None):
        """(status, text) of a page of the service, as a browser on this computer gets it."""
        data = urllib.parse.urlencode(form).encode() if form is not None else None
        headers = {"Content-Type": "application/x-www-form-urlencoded"} if form is not None else {}
        if origin:
            headers["Origin"] = origin
        req = urllib.request.Request(self.base + path, data=data, headers=headers)
        try:
            with urllib.request.urlopen(req, context=self.tls, timeout=PATIENCE) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def close(self):
        if self.holder and self.holder.poll() is None:
            try:
                self.holder.stdin.close()
                self.holder.wait(PATIENCE)
            except Exception:  # noqa: BLE001 - the desktop's end kills what is left
                pass
        super().close()


def service_started_as_scripts_run_does(run):
    check(run.base.startswith("https://127.0.0.1:"), "the service runs on loopback (%s)" % run.base)
    check(run.ca == os.path.join(run.data, "cert.pem") and os.path.isfile(run.ca),
          "KELVRA_ACCOUNT_SERVICE_CA names its certificate (%s)" % run.ca)
    said = "\n".join(run.said)
    check("runs at %s" % run.base in said, "it says where it runs")
    check("It holds no account yet" in said and "Create your account →" in said
          and "%s add you@example.com --data %s" % (run.service, run.data) in said,
          "with no account it names both ways to make one, the command with its full path (%r)" % said)


def sign_in_screen_offers_sign_up(run):
    wd = run.wd
    check(bool(wd.wait_for("return document.body.innerText.includes('Welcome back — sign in to keep working.')",
                           2 * PATIENCE)), "the first start shows the sign-in screen")
    check(bool(wd.wait_for("return [...document.querySelectorAll('button.link')]"
                           ".some(b => b.innerText.includes('Create your account →'))")),
          "the sign-in screen offers “Create your account →”")
    pages = wd.run_async("const done = arguments[0];"
                         "window.__KELVRA__.invoke('auth_pages', {}).then(done, e => done(String(e)));")
    check(isinstance(pages, dict) and pages.get("signup") == run.base + "/signup",
          "it opens the service's own sign-up page (%r)" % (pages,))


def account_made_through_the_form(run):
    status, page = run.fetch("/signup")
    form = FormFields()
    form.feed(page)
    check(status == 200 and form.method == "post" and form.action == "/signup" and form.scripts == 0
          and form.names == ["email", "password", "password2"],
          "the sign-up page is a plain form: e-mail, password twice (%s %r %r)" % (status, form.action, form.names))
    fields = {"email": EMAIL, "password": PASSWORD, "password2": PASSWORD}
    for origin in ("https://evil.example", "null"):
        status, _ = run.fetch("/signup", fields, origin=origin)
        check(status == 403, "a post from another site (Origin %s) is refused (%s)" % (origin, status))
    # The form itself, filled in and sent by a real browser engine: it decides which Origin
    # the post carries, from the page's own headers.
    browser = WebDriver(run.desk, run.desk.env())
    browser.start(MINIBROWSER, ["--automation"], answer_first_run=False, acceptInsecureCerts=True)
    try:
        browser.request("POST", browser.s("/url"), {"url": run.base + "/signup"})
        browser.type_on("#email", EMAIL)
        browser.type_on("#password", PASSWORD)
        browser.type_on("#password2", PASSWORD)
        browser.click_on("button[type=submit]")
        def heading():
            try:
                return browser.run("const h = document.querySelector('h1'); return h && h.innerText.trim()")
            except RuntimeError:  # the answer page is loading
                return None
        said = browser.until(lambda: (lambda h: h if h and not h.startswith("Create") else None)(heading()),
                             "the form's answer page", 2 * PATIENCE)
        check(said == "Account made — go back to Kelvra and sign in.",
              "the form, sent from the browser, makes the account and says so (%r)" % said)
    finally:
        try:
            browser.request("DELETE", "/session/" + browser.session)
        except Exception:  # noqa: BLE001 - the desktop's end stops what is left
            pass


def sign_in_reaches_main_screen(run):
    wd = run.wd
    wd.type_on("input[type=email]", EMAIL)
    wd.type_on("input[type=password]", PASSWORD)
    wd.click_on("button.primary.wide")
    wd.find(".statusbar", 2 * PATIENCE)
    check(True, "signing in with the new account reaches the main screen")
    card = wd.poll(lambda: wd.run("const h = document.querySelector('.start-card h2'); return h && h.innerText.trim()"),
                   "Drop a data file to begin")
    check(card == "Drop a data file to begin", "an empty workspace shows the start card (%r)" % card)
    status = wd.run_async("const done = arguments[0];"
                          "window.__KELVRA__.invoke('auth_status', {}).then(done, e => done(String(e)));")
    check(isinstance(status, dict) and status.get("state") == "ok" and status.get("email") == EMAIL,
          "the session check answers ok for the new account (%r)" % (status,))
    run.shot("first-run-e2e-main-screen.png")


def service_stops_with_the_run(run):
    run.holder.stdin.close()
    code = run.holder.wait(PATIENCE)
    check(code == 0, "the run's end comes cleanly (%s)" % code)
    deadline = time.time() + PATIENCE
    while time.time() < deadline:
        try:
            os.kill(run.pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.1)
    else:
        check(False, "the account service stopped with the run")
        return
    check(True, "the account service stopped with the run")


TESTS = [
    (service_started_as_scripts_run_does, 30),
    (sign_in_screen_offers_sign_up, 240),
    (account_made_through_the_form, 120),
    (sign_in_reaches_main_screen, 240),
    (service_stops_with_the_run, 120),
]


def main(kelvra, service, lib, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, service, lib, artifacts), artifacts, "first-run-e2e",
                     start_limit=300, total=420)


if __name__ == "__main__":
    sys.exit(main(*[os.path.abspath(a) for a in sys.argv[1:5]]))
