#!/usr/bin/env python3
"""The "Devices on this network" card in the real kelvra under Xvfb, with the app in one network
namespace and another computer (kelvra-call with its own key ring and account service) in a second,
joined by a veth pair. Being found, pairing by the four digits from the card, turning down the other
computer's pairing, bringing its "Shop" with an attached file and opening it, sending one back, accepting its
offer of "Notes", and forgetting it. The script makes the namespaces as root and runs itself inside
the first; under CI=true a machine that can't make them fails instead of skipping.

    lan_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import queue
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import suite  # noqa: E402
from suite import EMAIL, PASSWORD, account_env, check, fill_sign_in, run_suite  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402
from relay_e2e import make_table, start_keyring  # noqa: E402

A_ADDR, B_ADDR = "10.77.1.1", "10.77.1.2"
PEER = "Beta"
CARD = """const c = document.querySelector('.devices-card');
if (!c) return null;
const t = css => [...c.querySelectorAll(css)].map(e => e.innerText.trim());
return {sharing: !!(c.querySelector('.switch input') || {}).checked, pairing: t('.pairing'), digits: t('.pairing .digits'),
        devices: t('ul.devices li'), paired: t('.paired li'), trouble: t('.trouble'), offers: t('.offer')};"""


class Peer:
    """The other computer: kelvra-call answering one "NAME JSON" line at a time inside the second namespace."""

    def __init__(self, ns, call, fake, data):
        support = os.path.join(HERE, "..", "support", "with-keyring.sh")
        host = os.path.join(HERE, "..", "lan", "two_hosts_host.sh")
        env = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy")}
        env["HOSTNAME"] = PEER
        self.proc = subprocess.Popen(["ip", "netns", "exec", ns, support, host, call, fake, data,
                                      "--account", "%s:%s" % (EMAIL, PASSWORD)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, env=env)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def ask(self, name, body):
        self.proc.stdin.write("%s %s\n" % (name, json.dumps(body)))
        self.proc.stdin.flush()
        try:
            line = self.lines.get(timeout=120)
        except queue.Empty:
            raise RuntimeError("the other computer gave no answer to %s" % name) from None
        if line is None:
            raise RuntimeError("the other computer ended (exit %s)" % self.proc.poll())
        return json.loads(line)

    def ok(self, name, body):
        a = self.ask(name, body)
        if isinstance(a, dict) and "error" in a and len(a) == 1:
            raise RuntimeError("the other computer's %s failed: %s" % (name, a["error"]))
        return a

    def until(self, name, body, want, what, timeout=PATIENCE):
        deadline = time.time() + timeout
        while True:
            a = self.ok(name, body)
            if want(a):
                return a
            if time.time() > deadline:
                raise AssertionError("the other computer waited %d s for %s; last: %r" % (timeout, what, a))
            time.sleep(0.3)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Run(suite.Run):
    def __init__(self, kelvra, call, fake, artifacts, peer_ns):
        super().__init__(kelvra, call, fake, artifacts)
        self.peer_ns = peer_ns
        self.peer = None

    def open(self):
        start_keyring(self.desk)
        self.peer = Peer(self.peer_ns, self.call, self.fake, os.path.join(self.desk.tmp, "peer"))
        self.desk.closers.append(self.peer.close)
        self.peer.ok("auth_login", {"email": EMAIL, "password": PASSWORD, "remember": True})
        self.peer.ok("auth_status", {})
        # The other computer keeps "Shop" (two tables, one attached file) and "Notes".
        pdf = os.path.join(self.desk.tmp, "a.pdf")
        with open(pdf, "wb") as f:
            f.write(b"%PDF-1.4 e2e")
        self.peer.ok("workspace_create", {"name": "Shop"})
        self.peer.ok("create_table", {"name": "Orders", "columns": ["id", "city"], "rows": [["1", "Oslo"], ["2", "Lima"]]})
        self.peer.ok("create_table", {"name": "Items", "columns": ["sku"], "rows": [["A-1"]]})
        self.peer.ok("attach_add", {"table": "Orders", "row": "1", "paths": [pdf]})
        self.peer.ok("workspace_create", {"name": "Notes"})
        self.peer.ok("create_table", {"name": "Todo", "columns": ["what"], "rows": [["call"]]})
        self.notes = next(w["id"] for w in self.peer.ok("workspace_list", {}) if w["name"] == "Notes")
        make_table(self.call, self.desk.data)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        self.wd.find("input[type=email]", 2 * PATIENCE)
        fill_sign_in(self.wd)
        self.wd.find(".grid-view", 2 * PATIENCE)
        self.wd.watch_toasts()

    def button(self, text, within="//section[contains(@class, 'devices-card')]"):
        """Clicks the first button whose text starts with text, scrolled into view first (the card sits low on the screen)."""
        path = "%s//button[starts-with(normalize-space(.), %s)]" % (within, json.dumps(text, ensure_ascii=False))
        el = self.wd.find_ready(path, using="xpath")
        self.wd.run("arguments[0].scrollIntoView({block: 'center'})", {WebDriver.ELEMENT: el})
        self.wd.click_on(path, using="xpath")

    def open_sync(self):
        if self.wd.run("return !!document.querySelector('.devices-card')"):
            return
        self.button("Tools", "//div[@class='taskbar']")
        self.wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'Sync')]", using="xpath")
        self.card(lambda c: True, "the devices card")

    def card(self, want, what):
        wd = self.wd
        return wd.until(lambda: (lambda c: c if c and want(c) else None)(wd.run(CARD)), what, show=".devices-card")

    def toast(self, want):
        wd = self.wd
        return wd.until(lambda: next((t for t in reversed(wd.toasts()) if t.startswith(want)), None), "a toast %r" % want,
                        show=".toast")


def being_found(run):
    wd = run.wd
    run.open_sync()
    run.card(lambda c: not c["sharing"], "the card, not findable yet")
    wd.click_on(".devices-card .switch input")
    toast = run.toast("This computer")
    check(toast == "This computer can be found on this network.", "the switch makes it findable (%r)" % toast)
    run.peer.ok("lan_share", {"name": PEER})
    c = run.card(lambda c: any(PEER in d for d in c["devices"]), "the other computer in the list")
    row = next(d for d in c["devices"] if PEER in d)
    check(B_ADDR in row and "here now" in row and "Connect" in row, "its row names its address, here now, Connect (%r)" % row)


def pairing_by_the_digits(run):
    run.button("Connect", "//ul[contains(@class, 'devices')]/li[contains(normalize-space(.), '%s')]" % PEER)
    c = run.card(lambda c: any(p.startswith("Does %s show these four digits?" % PEER) for p in c["pairing"]), "the four digits")
    code = c["digits"][0]
    b = run.peer.until("lan_devices", {}, lambda v: len(v["incoming"]) == 1, "the pairing asked of it")
    check(b["incoming"][0]["code"] == code and len(code) == 4, "both screens show the same digits (%r, %r)"
          % (code, b["incoming"][0]["code"]))
    run.peer.ok("lan_pair_decide", {"id": b["incoming"][0]["id"], "yes": True})
    run.button("Yes, that\u2019s my device")
    toast = run.toast("Paired with")
    check(toast == "Paired with %s." % PEER, "the pairing ends paired (%r)" % toast)
    c = run.card(lambda c: c["paired"], "the paired list")
    check(c["paired"][0].startswith(PEER) and "by you" in c["paired"][0], "paired by you (%r)" % c["paired"])
    run.peer.until("lan_devices", {}, lambda v: len(v["paired"]) == 1 and v["paired"][0]["how"] == "you",
                   "its side of the pairing")


def turning_down_the_other_computers_pairing(run):
    b = run.peer.until("lan_devices", {}, lambda v: any(d["host"] == A_ADDR for d in v["devices"]), "this computer in its list")
    port = next(d["port"] for d in b["devices"] if d["host"] == A_ADDR)
    asked = run.peer.ok("lan_pair_begin", {"host": A_ADDR, "port": port})
    c = run.card(lambda c: any("%s wants to pair with this computer" % PEER in p for p in c["pairing"]), "the other's pairing")
    check(c["digits"] == [asked["code"]], "the card shows the other computer's digits (%r, %r)" % (c["digits"], asked["code"]))
    run.button("No", "//div[contains(@class, 'pairing') and contains(@class, 'asked')]")
    toast = run.toast("Not paired")
    check(toast == "Not paired.", "saying no (%r)" % toast)
    # Its own yes asks this computer's answer, which is no.
    run.peer.ok("lan_pair_decide", {"id": asked["id"], "yes": True})
    v = run.peer.until("lan_pair_poll", {"id": asked["id"]}, lambda v: v["phase"] != "waiting", "the answer")
    check(v["phase"] == "declined", "the other computer hears no (%r)" % v["phase"])


DEVICE_ROW = "//ul[contains(@class, 'devices')]/li[contains(normalize-space(.), '%s')]" % PEER
PICK = """const p = document.querySelector('.transfer-pick');
return p && {title: p.querySelector('h4').innerText.trim(), rows: [...p.querySelectorAll('li')].map(l => l.innerText.trim())};"""
TABLES = """const done = arguments[0];
window.__KELVRA__.invoke('list_datasets', {}).then(l => done(l.map(t => [t.name, t.rows])), e => done('error: ' + e));"""


def pick_one(run, name):
    wd = run.wd
    p = wd.until(lambda: (lambda v: v if v and len(v["rows"]) > 1 else None)(wd.run(PICK)), "the pick's list", show=".transfer-pick")
    label = "//div[contains(@class, 'transfer-pick')]//li[.//b[normalize-space(.)=%s]]//input" % json.dumps(name)
    wd.click_on(label, using="xpath")
    return p


def bringing_shop(run):
    wd = run.wd
    run.button("Bring from", DEVICE_ROW)
    p = pick_one(run, "Shop")
    row = next((r for r in p["rows"] if r.startswith("Shop")), "")
    check(p["title"] == "Bring from %s" % PEER and "1 attached file" in row, "the pick lists Shop with its file (%r)" % p)
    run.button("Bring 1 workspace")
    toast = run.toast("Bringing")
    check(toast == "Bringing \u201cShop\u201d from %s." % PEER, "the bring is said (%r)" % toast)
    toast = run.toast("\u201cShop\u201d arrived")
    check(toast == "\u201cShop\u201d arrived from %s." % PEER, "and its arrival (%r)" % toast)
    run.button("Open it", "//ul[contains(@class, 'jobs')]")
    got = wd.until(lambda: (lambda t: t if isinstance(t, list) and ["Orders", 2] in t else None)(wd.run_async(TABLES)),
                   "Shop's tables in this window")
    check(sorted(got) == [["Items", 1], ["Orders", 2]], "Shop opens with its rows (%r)" % got)


def sending_and_an_offer(run):
    run.open_sync()
    run.button("Send", DEVICE_ROW)
    pick_one(run, "Default")
    run.button("Send 1 workspace")
    toast = run.toast("Sent to")
    check(toast == "Sent to %s \u2014 it arrives once somebody there accepts." % PEER, "the offer is sent (%r)" % toast)
    b = run.peer.until("lan_devices", {}, lambda v: len(v["offers"]) == 1, "the offer there")
    check(b["offers"][0]["items"][0][1] == "Default", "it waits there to be accepted (%r)" % b["offers"])
    run.peer.ok("lan_x_answer", {"id": b["offers"][0]["id"], "yes": False})
    me = run.peer.ok("lan_devices", {})["paired"][0]["id"]
    run.peer.ok("lan_x_offer", {"peer": me, "ws": [run.notes]})
    c = run.card(lambda c: c["offers"], "the other computer's offer")
    check("%s wants to send you a workspace" % PEER in c["offers"][0] and "\u201cNotes\u201d" in c["offers"][0]
          and "nothing here is replaced." in c["offers"][0], "the offer says what comes (%r)" % c["offers"])
    run.button("Accept", "//div[contains(@class, 'offer')]")
    toast = run.toast("\u201cNotes\u201d arrived")
    check(toast == "\u201cNotes\u201d arrived from %s." % PEER, "the accepted offer arrives (%r)" % toast)


def forgetting_it(run):
    wd = run.wd
    run.open_sync()
    run.button("Forget", "//div[contains(@class, 'paired')]")
    ask = wd.wait_for("const d = document.querySelector('div[role=dialog]'); return d && d.innerText", show=".dialog")
    check(("Forget %s?" % PEER) in ask, "the question names it (%r)" % ask)
    run.button("Forget", "//div[@role='dialog']")
    toast = run.toast("Forgot")
    check(toast == "Forgot %s." % PEER, "forgotten (%r)" % toast)
    run.card(lambda c: not c["paired"], "no paired device")
    path = run.shot("lan-e2e-card.png")
    check(os.path.getsize(path) > 0, "a picture of the card: %s" % path)


TESTS = [(being_found, 150), (pairing_by_the_digits, 120), (turning_down_the_other_computers_pairing, 120),
         (bringing_shop, 150), (sending_and_an_offer, 150), (forgetting_it, 90)]


def sh(*args):
    return subprocess.run(args, capture_output=True, text=True).returncode == 0


def outside(argv):
    """Makes the two namespaces and their link, runs the tests inside the first, then removes them."""
    tag = "le%d" % os.getpid()
    na, nb = tag + "-a", tag + "-b"
    try:
        if not (sh("ip", "netns", "add", na) and sh("ip", "netns", "add", nb)
                and sh("ip", "link", "add", tag + "va", "type", "veth", "peer", "name", tag + "vb")):
            print("%s: this machine can't make network namespaces" % ("FAIL" if os.environ.get("CI") == "true" else "SKIP"))
            return 1 if os.environ.get("CI") == "true" else 77
        for ns, dev, addr in ((na, tag + "va", A_ADDR), (nb, tag + "vb", B_ADDR)):
            sh("ip", "link", "set", dev, "netns", ns)
            sh("ip", "-n", ns, "addr", "add", addr + "/24", "dev", dev)
            sh("ip", "-n", ns, "link", "set", "lo", "up")
            sh("ip", "-n", ns, "link", "set", dev, "up")
        return subprocess.run(["ip", "netns", "exec", na, sys.executable, os.path.abspath(__file__), "--inside", nb]
                              + argv).returncode
    finally:
        sh("ip", "netns", "del", na)
        sh("ip", "netns", "del", nb)


def main(argv):
    if argv[0] != "--inside":
        return outside([os.path.abspath(a) for a in argv[:4]])
    peer_ns = argv[1]
    kelvra, call, fake, artifacts = argv[2:6]
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts, peer_ns), artifacts, "lan-e2e",
                     start_limit=300, total=600)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
