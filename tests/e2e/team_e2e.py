#!/usr/bin/env python3
"""The team screens in the real kelvra under Xvfb, against the relay stand-in on loopback.
anna's workspace (Orders, 100 rows) is made before the app starts, then linked with the
server's set-up code and shared through the page's bridge. In the app she makes a code for ben; ben (kelvra-call with a key
ring of its own) links with it, joins and sends a change, which comes in with its note and
mark; his removal of 30 rows waits for anna, who looks at it and brings it in; a cell both
changed is settled from the clash notice; and his copy opens from the tab's menu.

    team_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE FAKE_RELAY ARTIFACT_DIR
"""
import json
import os
import queue
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from suite import account_env, check, fill_sign_in, run_suite, shot  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402
from lan_e2e import Peer  # noqa: E402
from relay_e2e import Run as RelayRun, start_keyring, start_relay  # noqa: E402

SETUP_CODE = "7KQ4M2XP"
INVOKE = """const done = arguments[arguments.length - 1];
window.__KELVRA__.invoke(arguments[0], arguments[1]).then(v => done({ok: v}), e => done({error: String(e)}));"""
TITLE = "const h = document.querySelector('.team-screen .team-title, .team-screen h2'); return h ? h.innerText.trim() : null"


class Member(Peer):
    """ben's computer: kelvra-call on a data folder and a key ring of its own, one "NAME JSON" line at a time."""

    # Started without the network namespace the LAN test's computer lives in.
    def __init__(self, call, data):  # pylint: disable=super-init-not-called
        support = os.path.join(HERE, "..", "support", "with-keyring.sh")
        self.proc = subprocess.Popen([support, call, "--data", data, "--stdin"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def orders(self):
        return next(t for t in self.ok("list_datasets", {}) if t["name"] == "Orders")


def make_orders(call, desk, n=100):
    """anna's Orders, n rows, before the app starts."""
    rows = [[str(i), "item %d" % i, str(i % 7 + 1)] for i in range(1, n + 1)]
    spec = os.path.join(desk.tmp, "orders.json")
    with open(spec, "w") as f:
        json.dump({"name": "Orders", "columns": ["id", "item", "qty"], "rows": rows}, f)
    out = subprocess.run([call, "create_table", "@" + spec], env=desk.env(), capture_output=True, text=True, timeout=600)
    if '"rows":%d' % n not in out.stdout.replace(" ", ""):
        raise RuntimeError("create_table did not make Orders: %r %r" % (out.stdout[-300:], out.stderr[-300:]))


class Run(RelayRun):
    """The own-server run's desk and helpers, with anna's team and ben's computer."""

    def __init__(self, kelvra, call, fake, relay, artifacts, rows=100):
        super().__init__(kelvra, call, fake, relay, artifacts)
        self.rows = rows
        self.ben = None

    def open(self):
        self.base = start_relay(self.desk, self.relay, SETUP_CODE, "Books")
        start_keyring(self.desk)
        make_orders(self.call, self.desk, self.rows)
        self.ben = Member(self.call, os.path.join(self.desk.tmp, "ben"))
        self.desk.closers.append(self.ben.close)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        self.wd.find("input[type=email]", 2 * PATIENCE)
        fill_sign_in(self.wd)
        self.wd.find(".grid-view", 2 * PATIENCE)
        # Linked as the server's owner and shared through the page's own bridge: the key goes to
        # the signed-in account's key ring. The page then starts again, as a team workspace.
        self.invoke("sync_server_link", {"url": self.base, "code": SETUP_CODE, "name": "anna"})
        self.invoke("team_start")
        before = self.invoke("team_status").get("last_checked", 0)
        self.wd.run("window.__beforeReload = true; location.reload(); return true")
        self.wd.until(lambda: self.fresh_page(), "the page to start again", 2 * PATIENCE)
        self.wd.watch_toasts()
        # The page's first automatic cycle, 4 s after it starts; the next is minutes away, so the
        # steps below decide what goes when.
        self.wd.until(lambda: self.invoke("team_status").get("last_checked", 0) > before or None,
                      "the first automatic cycle", every=0.5)

    def fresh_page(self):
        """Whether the page that started again shows its grid (a read during the reload may fail)."""
        try:
            return self.wd.run("return !window.__beforeReload && !!document.querySelector('.grid-view')")
        except RuntimeError:
            return False

    def title(self, want):
        wd = self.wd
        return wd.until(lambda: (lambda t: t if t == want else None)(wd.run(TITLE)), "the title %r" % want, show=".team-screen")

    def invoke(self, cmd, args=None):
        a = self.wd.run_async(INVOKE, cmd, args or {})
        if "error" in a:
            raise RuntimeError("%s failed: %s" % (cmd, a["error"]))
        return a["ok"]


def a_teammate_joins_and_his_change_comes_in(run):
    wd, ben = run.wd, run.ben
    run.button("Team", "//div[contains(@class, 'topbar')]")
    run.title("Just you on Default so far.")
    run.button("Invite someone")
    wd.type_on("input[placeholder='Sam Carter']", "ben")
    run.button("Make a code")
    code = wd.wait_for("const c = document.querySelector('.code-made .code'); return c && c.innerText.trim()")
    check(len(code.replace("-", "")) >= 6, "a code shows (%r)" % code)
    ben.ok("sync_server_link", {"url": run.base, "code": code, "name": "ben"})
    ben.ok("team_start", {})
    orders = ben.orders()
    check(orders["rows"] == 100, "ben has anna's 100 rows (%s)" % orders["rows"])
    ben.ok("update_cell", {"req": {"id": orders["id"], "rid": 2, "col": 2, "value": "77"}})
    sent = ben.ok("team_sync", {"mode": "send"})
    check(sent.get("sent") == "everyone", "ben's change goes to everyone (%r)" % sent.get("sent"))
    run.button("Back")
    run.button("Check now")
    toast = run.toast("1 change")
    check(toast == "1 change came in.", "Check now says what came in (%r)" % toast)
    note = wd.wait_for("const n = document.querySelector('.team-note .text'); return n && n.innerText.trim()")
    check(note == "ben\u2019s 1 change to Orders came in", "the arrivals note names ben and Orders (%r)" % note)
    run.button("See them", "//div[contains(@class, 'team-note')]")
    marked = wd.until(lambda: wd.run("return [...document.querySelectorAll('.g-cell.tm-mark')].map(c => c.innerText.trim())") or None,
                      "the marked cell", show=".grid-view")
    check(marked == ["77"], "the grid shows ben's value with his mark (%r)" % marked)
    wd.run("document.querySelector('.g-cell.tm-mark').dispatchEvent(new MouseEvent('mouseover', {bubbles: true})); return true")
    card = wd.wait_for("const c = document.querySelector('.g-teamcard b'); return c && c.innerText.trim()")
    check(card == "ben changed this", "the mark's card says who changed it (%r)" % card)
    path = shot(run.desk, run.artifacts, "team-e2e-arrived.png")
    check(os.path.getsize(path) > 0, "a picture of the change that came in: %s" % path)


def a_big_change_waits_and_is_brought_in(run):
    wd, ben = run.wd, run.ben
    orders = ben.orders()
    ben.ok("delete_rows", {"id": orders["id"], "rids": list(range(31, 61))})
    sent = ben.ok("team_sync", {"mode": "send"})
    check(sent.get("sent") == "waiting", "30 rows removed wait for a person (%r)" % sent.get("sent"))
    run.button("Team", "//div[contains(@class, 'topbar')]")
    run.button("Check now")
    tag = wd.until(lambda: wd.run("const t = document.querySelector('.waiting li.change .tag'); return t && t.innerText.trim()"),
                   "the waiting change's tag", show=".team-screen")
    check(tag == "30 rows, over 25", "the change waits with its size (%r)" % tag)
    run.button("Look at it", "//div[contains(@class, 'waiting')]")
    why = wd.until(lambda: (lambda t: t if t and t.startswith("It waited because:") else None)(
        wd.run("const n = document.querySelector('.team-screen.change .note'); return n && n.innerText.trim()")),
        "why it waited", show=".team-screen")
    check("Orders" in why and "30" in why, "it says why it waited (%r)" % why)
    run.button("Approve and bring it in")
    # The engine may ask first; the question is answered yes.
    wd.until(lambda: wd.run("""const d = document.querySelector("[role=dialog] button.danger, [role=dialog] button.primary");
        if (d) { d.click(); return 'asked'; }
        return [...document.querySelectorAll('.toast')].some(t => t.innerText.includes('change is in')) ? 'done' : null"""),
        "the change to be brought in", show=".team-screen")
    toast = run.toast("ben\u2019s change")
    check(toast == "ben\u2019s change is in, for everyone.", "the bring-in is confirmed (%r)" % toast)
    rows = next(t["rows"] for t in run.invoke("list_datasets") if t["name"] == "Orders")
    check(rows == 70, "anna's Orders has 70 rows (%s)" % rows)
    wd.until(lambda: wd.run("return !!document.querySelector('.team-screen.home') && !document.querySelector('.waiting li.change')"),
             "the change to leave the waiting list", show=".team-screen")
    path = shot(run.desk, run.artifacts, "team-e2e-brought-in.png")
    check(os.path.getsize(path) > 0, "a picture of the team screen after it: %s" % path)


def both_change_one_cell(run):
    wd, ben = run.wd, run.ben
    run.button("Close", "//section[contains(@class, 'team-screen')]")
    orders = next(t for t in run.invoke("list_datasets") if t["name"] == "Orders")
    run.invoke("update_cell", {"req": {"id": orders["id"], "rid": 3, "col": 2, "value": "11"}})
    theirs = ben.orders()
    ben.ok("update_cell", {"req": {"id": theirs["id"], "rid": 3, "col": 2, "value": "22"}})
    sent = ben.ok("team_sync", {"mode": "send"}).get("sent")
    check(sent == "everyone", "ben's edit of id 3 goes to everyone (%r)" % sent)
    run.button("Team", "//div[contains(@class, 'topbar')]")
    run.button("Check now")
    wd.find("//section[contains(@class, 'team-screen')]//li[contains(@class, 'clash')]", using="xpath")
    run.button("Close", "//section[contains(@class, 'team-screen')]")
    said = wd.wait_for("const c = document.querySelector('.team-clash .what'); return c && c.innerText.trim()")
    check(said == "You and ben both changed the qty of 3 in Orders.", "the clash notice says what both changed (%r)" % said)
    run.button("Take ben’s", "//div[contains(@class, 'team-clash')]")
    wd.until(lambda: wd.run("return !document.querySelector('.team-clash')"), "the clash notice to go")
    cells = wd.until(lambda: (lambda v: v if v and "22" in v else None)(
        wd.run("return [...document.querySelectorAll('.g-row')].map(r => r.innerText.split('\\n').map(x => x.trim()))"
               ".filter(r => r[0] === '3').flat()")), "ben's value in the grid", show=".grid-view")
    check("22" in cells, "the cell shows ben's value (%r)" % cells)


def a_teammates_copy_from_the_tab(run):
    wd = run.wd
    wd.run("""const t = [...document.querySelectorAll('.tab')].find(x => x.querySelector('.tab-name').innerText.trim() === 'Orders');
        const r = t.getBoundingClientRect();
        t.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.top + 10}));
        return true""")
    run.button("Team", "//div[@role='menu']")
    run.button("ben's copy", "//div[@role='menu']")
    toast = run.toast("Showing what")
    check(toast == "Showing what ben changed", "ben's copy opens as a comparison (%r)" % toast)
    path = shot(run.desk, run.artifacts, "team-e2e-copy.png")
    check(os.path.getsize(path) > 0, "a picture of the comparison: %s" % path)


TESTS = [(a_teammate_joins_and_his_change_comes_in, 150), (a_big_change_waits_and_is_brought_in, 150),
         (both_change_one_cell, 150), (a_teammates_copy_from_the_tab, 150)]


def main(kelvra, call, fake, relay, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, relay, artifacts), artifacts, "team-e2e",
                     start_limit=300, total=560)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:6])))
