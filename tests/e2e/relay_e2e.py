#!/usr/bin/env python3
"""The own-server pages in the real kelvra under Xvfb, against the relay stand-in on
loopback: this computer links with the code the server's set-up printed and becomes its
owner, makes a code that another computer (this script, over the relay's own link
request) redeems, removes that computer, and connects with a pasted access key. While
the server keeps its access list back, the window still answers. Key
secrets go to a gnome-keyring started on the test's own bus.

    relay_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE FAKE_RELAY ARTIFACT_DIR
"""
import json
import os
import select
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import suite  # noqa: E402
from suite import account_env, check, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

SETUP_CODE = "7KQ4M2XP"
RELAY_CARD = "//div[contains(@class, 'place-card') and contains(@class, 'relay')]"
H2 = "const h = document.querySelector('.own-server h2'); return h ? h.innerText.trim() : null"
# React keeps its own copy of a field's value: set it through the element's setter, then tell it.
CHOOSE = """const s = document.querySelector(arguments[0]);
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, arguments[1]);
s.dispatchEvent(new Event('change', {bubbles: true}));
return true;"""


def make_table(call, data):
    env = dict(os.environ, XDG_DATA_HOME=data)
    spec = {"name": "Orders", "columns": ["id", "city"], "rows": [["1", "Oslo"], ["2", "Lima"]]}
    out = subprocess.run([call, "create_table", json.dumps(spec)], env=env, capture_output=True, text=True, timeout=120)
    if '"rows":2' not in out.stdout.replace(" ", ""):
        raise RuntimeError("create_table did not make the table: %r %r" % (out.stdout, out.stderr))


def start_keyring(desk):
    """An unlocked gnome-keyring on the desk's bus, with its files in the desk's folder."""
    home = tempfile.mkdtemp(prefix="keyring-", dir=desk.tmp)
    run = os.path.join(home, "run")
    os.makedirs(run, mode=0o700)
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=desk.bus_address, HOME=home,
               XDG_DATA_HOME=os.path.join(home, "share"), XDG_RUNTIME_DIR=run)
    # In the foreground it stays our child, ended with the desk. The newline matters: without it
    # no login keyring is made and storing fails.
    ring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    desk.procs.append(ring)
    ring.stdin.write(b"\n")
    ring.stdin.close()
    ask = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
           "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"]
    deadline = time.time() + PATIENCE
    while "boolean true" not in subprocess.run(ask, env=env, capture_output=True, text=True, timeout=30).stdout:
        if ring.poll() is not None or time.time() > deadline:
            raise RuntimeError("gnome-keyring did not start (exit %s)" % ring.poll())
        time.sleep(0.2)


def start_relay(desk, binary, code, space):
    """The relay stand-in, whose set-up code makes its computer the owner of a new space; its address."""
    svc = subprocess.Popen([binary, "--setup-code", code, "--space", space], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    desk.procs.append(svc)
    base = svc.stdout.readline().strip()
    if not base.startswith("http://127.0.0.1:"):
        raise RuntimeError("the relay stand-in did not start (%r)" % base)
    return base


def relay_post(base, path, body, key=None):
    """One request to the stand-in, as another computer would send it; (status, JSON answer)."""
    req = urllib.request.Request(base + path, data=json.dumps(body).encode() if body is not None else None,
                                 method="POST" if body is not None else "GET")
    req.add_header("Content-Type", "application/json")
    if key:
        req.add_header("Authorization", "Bearer " + key)
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, json.loads(r.read() or b"null")
    except urllib.error.HTTPError as e:
        return e.code, None


class Run(suite.Run):
    def __init__(self, kelvra, call, fake, relay, artifacts):
        super().__init__(kelvra, call, fake, artifacts)
        self.relay = relay

    def open(self):
        self.base = start_relay(self.desk, self.relay, SETUP_CODE, "Books")
        self.svc = self.desk.procs[-1]  # the stand-in's own pipes: the tests hold its answers
        self.host = self.base[len("http://"):]
        start_keyring(self.desk)
        make_table(self.call, self.desk.data)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        self.wd.find("input[type=email]", 2 * PATIENCE)
        fill_sign_in(self.wd)
        self.wd.find(".grid-view", 2 * PATIENCE)
        self.wd.watch_toasts()

    def button(self, text, within=""):
        """Clicks the first button whose text starts with text."""
        self.wd.click_on("%s//button[starts-with(normalize-space(.), %s)]" % (within, json.dumps(text, ensure_ascii=False)), using="xpath")

    def toast(self, want):
        """Waits for a toast that starts with want; the toast."""
        wd = self.wd
        return wd.until(lambda: next((t for t in reversed(wd.toasts()) if t.startswith(want)), None),
                        "a toast %r" % want, show=".toast")

    def title(self, want):
        wd = self.wd
        return wd.until(lambda: (lambda t: t if t == want else None)(wd.run(H2)), "the title %r" % want, show=".own-server h2")


def link_as_owner(run):
    wd = run.wd
    run.button("Tools", "//div[@class='taskbar']")
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'Sync')]", using="xpath")
    run.button("Your own server", "//div[contains(@class, 'sync-screen')]//div[@class='tiles']")
    run.title("Is your Kelvra server running yet?")
    run.button("Yes — link this computer")
    run.title("Link this computer to your server.")
    name = wd.until(lambda: (lambda n: n if n and n != "This computer" else None)(
        wd.run("const b = document.querySelector('.link-block .note b'); return b && b.innerText.trim()")),
        "this computer's name")
    wd.type_on("input[placeholder='http://192.168.1.20:8787']", run.host)
    wd.type_on("input[placeholder='XXXX-XXXX']", "7kq4 m2xp")
    shown = wd.run("return document.querySelector(\"input[placeholder='XXXX-XXXX']\").value")
    check(shown == "7KQ4-M2XP", "the typed code shows as 7KQ4-M2XP (%r)" % shown)
    wd.focused("input[placeholder='XXXX-XXXX']")
    wd.keys(wd.ENTER)  # Enter in the code links, as the button does
    toast = run.toast("Linked to")
    want = "Linked to %s as %s. This computer is the owner \u2014 it can link the others." % (run.host, name)
    check(toast == want, "the toast says this computer owns the server (%r)" % toast)
    wd.find("%s//button[normalize-space(.)='Link another computer']" % RELAY_CARD, using="xpath")
    check(True, "the sync screen's server card offers to link another computer")


def held_answer(run):
    """Waits for the stand-in to say it holds an access-list request back."""
    ready, _, _ = select.select([run.svc.stdout], [], [], 2 * PATIENCE)
    return bool(ready) and run.svc.stdout.readline().strip() == "held"


def a_code_used_and_the_computer_removed(run):
    wd = run.wd
    # While the server keeps the access list back, the window still answers.
    run.svc.stdin.write("hold access\n")
    run.svc.stdin.flush()
    run.button("see them", RELAY_CARD)
    check(held_answer(run), "the page asks the server for its access list")
    # A round trip through the window while the answer is held: a window that
    # waited on the server would answer only once the request had given up.
    check(wd.run("return document.querySelectorAll('button').length") > 0, "the window answers while it waits")
    run.svc.stdin.write("release access\n")
    run.svc.stdin.flush()
    listed = wd.until(lambda: wd.run("return document.querySelectorAll('ul.people li').length") or None,
                      "the access list once the server answers", show=".own-server")
    check(listed > 0, "the list comes in once the server answers, with no error in between")
    run.title("Who can use this server")
    run.button("Link another computer")
    wd.type_on("input[placeholder='Front desk, Anna\u2019s laptop']", "Front desk")
    run.button("Make a link code")
    run.title("Enter this code on the other computer.")
    code = wd.wait_for("const c = document.querySelector('.code-box .code'); return c && c.innerText.trim()")
    status, grant = relay_post(run.base, "/v1/link", {"code": code, "name": "Front desk"})
    check(status == 200 and grant and grant.get("key"), "another computer redeems %s (%s)" % (code, status))
    run.title("Front desk is linked.")
    check(True, "the page sees Front desk use its code")
    wd.find("//ul[@class='people']/li[contains(., 'Front desk')]", using="xpath")
    run.button("Remove", "//ul[@class='people']/li[contains(., 'Front desk')]")
    run.button("Remove", "//div[@role='dialog']")
    toast = run.toast("\u201cFront desk\u201d")
    check(toast == "\u201cFront desk\u201d can't use the server any more.", "the toast says it is cut off (%r)" % toast)
    status, _ = relay_post(run.base, "/v1/whoami", None, grant.get("key") if grant else None)
    check(status == 401, "the server no longer takes its key (%s)" % status)
    wd.until(lambda: not wd.run("return [...document.querySelectorAll('.people li')].some(l => l.innerText.includes('Front desk'))"),
             "Front desk to leave the list")
    check(True, "it leaves the list of computers")


def connect_with_an_access_key(run):
    wd = run.wd
    # A key the server gave another computer, pasted here.
    run.button("Link another computer")
    field = wd.find("input[placeholder='Front desk, Anna\u2019s laptop']")
    wd.clear(field)  # it keeps the last computer's name
    wd.type(field, "Laptop")
    run.button("Make a link code")
    code = wd.wait_for("const c = document.querySelector('.code-box .code'); return c && c.innerText.trim()")
    status, grant = relay_post(run.base, "/v1/link", {"code": code, "name": "Laptop"})
    check(status == 200 and grant and grant.get("key"), "the laptop redeems its code (%s)" % status)
    run.title("Laptop is linked.")
    run.button("Done")
    run.button("Change", RELAY_CARD)
    run.title("Where is your Kelvra relay?")
    addr = wd.run("return document.querySelector(\"input[placeholder='https://sync.yourcompany.com']\").value")
    check(addr == run.base, "the form starts on the server's address (%r)" % addr)
    wd.find(".key-connect select")
    wd.run(CHOOSE, ".key-connect select", "+add")
    wd.type_on("input[placeholder='A name for it, e.g. Office relay']", "Laptop key")
    wd.type_on("input[placeholder='rly_\u2026 (paste here)']", grant["key"] if grant else "")
    run.button("Connect", "//div[contains(@class, 'key-connect')]")
    toast = run.toast("Connected to")
    check(toast == "Connected to %s as Laptop." % (grant or {}).get("space"), "the test answers as the laptop (%r)" % toast)
    path = run.shot("relay-e2e-connected.png")
    check(os.path.getsize(path) > 0, "a picture of the screen: %s" % path)


TESTS = [(link_as_owner, 150), (a_code_used_and_the_computer_removed, 150), (connect_with_an_access_key, 150)]


def main(kelvra, call, fake, relay, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, relay, artifacts), artifacts, "relay-e2e",
                     start_limit=300, total=560)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:6])))
