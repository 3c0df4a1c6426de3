#!/usr/bin/env python3
"""The updater end to end on a copy of the app, under Xvfb through WebKitWebDriver, against
the loopback update feed stand-in with throw-away minisign keys: a package signed by another
key is refused and leaves the program byte-identical; a signed newer package is offered as
"Kelvra 1.13.0 is ready (you have 1.12.0).", installed over the copy, and "Install & restart"
runs it (a script that leaves a mark and starts the old copy).
    updater_e2e.py KELVRA FAKE_ACCOUNT_SERVICE FAKE_UPDATE_FEED ARTIFACT_DIR
"""
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import check, account_env, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

OFFER = "Kelvra 1.13.0 is ready (you have 1.12.0)."
REFUSED = "Couldn't check for updates: The update's signature doesn't match — nothing was installed."


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Run(suite.Run):
    def __init__(self, kelvra, fake, feed, artifacts):
        super().__init__(kelvra, None, fake, artifacts)
        self.feed_bin = feed

    def minisign(self, *args):
        subprocess.run(["minisign", *args], check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def manifest(self, sig_file):
        with open(sig_file) as f:
            sig = f.read()
        m = {"version": "1.13.0", "notes": "Faster imports.\nFewer crashes.", "url": self.base + "/pkg/pkg.sh",
             "size": os.path.getsize(self.pkg), "signature": sig}
        with open(os.path.join(self.serve, "latest.json"), "w") as f:
            json.dump(m, f)

    def open(self):
        t = self.desk.tmp
        # A copy of the app that the update replaces, and the old copy its package starts.
        self.app = os.path.join(t, "app", "kelvra")
        self.old = os.path.join(t, "old", "kelvra")
        for p in (self.app, self.old):
            os.makedirs(os.path.dirname(p))
            shutil.copy2(self.kelvra, p)
        self.original = digest(self.app)
        self.mark = os.path.join(t, "installed-package-ran")
        self.serve = os.path.join(t, "feed")
        os.makedirs(self.serve)
        self.pkg = os.path.join(self.serve, "pkg.sh")
        with open(self.pkg, "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\nexec '%s' \"$@\"\n" % (self.mark, self.old))
        keys = os.path.join(t, "keys")
        os.makedirs(keys)
        for k in ("good", "other"):
            self.minisign("-G", "-W", "-p", os.path.join(keys, k + ".pub"), "-s", os.path.join(keys, k + ".sec"))
        self.good_sig, self.other_sig = os.path.join(keys, "good.minisig"), os.path.join(keys, "other.minisig")
        self.minisign("-S", "-s", os.path.join(keys, "good.sec"), "-m", self.pkg, "-t", "kelvra 1.13.0", "-x", self.good_sig)
        self.minisign("-S", "-s", os.path.join(keys, "other.sec"), "-m", self.pkg, "-t", "kelvra 1.13.0", "-x", self.other_sig)
        with open(os.path.join(keys, "good.pub"), "rb") as f:
            pubkey = base64.b64encode(f.read()).decode()

        ca = os.path.join(t, "feed-ca.pem")
        feed = subprocess.Popen([self.feed_bin, "--dir", self.serve, "--cert-out", ca],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.desk.procs.append(feed)
        self.base = feed.stdout.readline().strip()
        if not self.base.startswith("https://127.0.0.1:"):
            raise RuntimeError("the update feed stand-in did not start (%r)" % self.base)
        self.manifest(self.other_sig)

        env = account_env(self.desk, self.fake)
        env.update(KELVRA_UPDATE_FEED=self.base + "/updates/latest.json", KELVRA_UPDATE_PUBKEY=pubkey,
                   KELVRA_UPDATE_CA=ca)
        self.wd = WebDriver(self.desk, env)
        self.wd.start(self.app, ["--automation"])
        fill_sign_in(self.wd)
        self.wd.find(".statusbar", 2 * PATIENCE)

    def body_has(self, text, timeout=2 * PATIENCE):
        return bool(self.wd.wait_for("return document.body.innerText.includes(arguments[0])", timeout, text))

    def ask_and_install(self):
        wd = self.wd
        wd.run("window.dispatchEvent(new Event('kelvra:check-updates'))")
        check(self.body_has(OFFER), "an asked-for check offers the update: “%s”" % OFFER)
        check(self.body_has("Fewer crashes."), "the offer shows the release notes")
        wd.click_on("//button[normalize-space(.)='Install & restart']", using="xpath")


def bad_signature_installs_nothing(run):
    run.ask_and_install()
    check(run.body_has(REFUSED), "a package signed by another key is refused: “%s”" % REFUSED)
    check(digest(run.app) == run.original, "the program is byte-identical after the refusal")
    check(sorted(os.listdir(os.path.dirname(run.app))) == ["kelvra"], "nothing was left beside the program")
    check(not os.path.exists(run.mark), "the refused package never ran")
    # The error bar lies in the flow between the tables and the status bar, so it covers no totals row.
    place = run.wd.run("""const b = document.querySelector('.update-bar.error'), s = document.querySelector('.statusbar');
const a = document.querySelector('.main-area');
if (!b || !s || !a) return null;
const r = b.getBoundingClientRect();
return {bar: [r.top, r.bottom], above: a.getBoundingClientRect().bottom, status: s.getBoundingClientRect().top};""")
    check(bool(place) and place["above"] <= place["bar"][0] + 0.5 and place["bar"][1] <= place["status"] + 0.5,
          "the error bar sits below the tables' area and above the status bar (%r)" % (place,))
    # Dismissed with its ✕; the next asked-for check offers the update again.
    run.wd.run("const b = document.querySelector('.update-bar button'); if (b) b.click();")
    check(bool(run.wd.wait_for("return !document.querySelector('.update-bar')")), "✕ dismisses the error bar")


def signed_update_installs_and_restarts(run):
    run.manifest(run.good_sig)
    run.ask_and_install()
    deadline = time.time() + 2 * PATIENCE
    while not os.path.exists(run.mark) and time.time() < deadline:
        time.sleep(0.2)
    check(os.path.exists(run.mark), "“Install & restart” runs the installed package")
    with open(run.app, "rb") as f, open(run.pkg, "rb") as g:
        check(f.read() == g.read(), "the program file is the signed package now")
    check(os.stat(run.app).st_mode & 0o777 == 0o755, "the installed program is runnable (0755)")


TESTS = [
    (bad_signature_installs_nothing, 240),
    (signed_update_installs_and_restarts, 240),
]


def main(kelvra, fake, feed, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, fake, feed, artifacts), artifacts, "updater-e2e", start_limit=300, total=600)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
