#!/usr/bin/env python3
"""The CRM in the real kelvra under a private Xvfb on a big workspace (100k customers, 1M tickets of which
2,000 open and 2,000 visits in the last four weeks, 1M ticket notes, 300k invoices, 1M invoice lines, 5,000
products, 1.5M time entries): the Customers list, the Tickets "Open" tab, a search and a tab, each until its rows
and counts are drawn, the Overview until its chart is drawn, the Appointments month until its chips are drawn,
each board until its head is drawn, and a ticket pressed until its page's billing card is drawn. Each beside the same
commands the page sent, recorded in that run and replayed bare through the page's bridge. Prints medians,
the rows read per table, the ratios and the machine's load; never fails on a time. A replay right after the page
finds what the page's reads just kept natively, so the bare figure is replayed again from the state the page acted
in (the screen before it reached again, at rest); beside it go that warm figure and the page's own time: the
action's time with every moment a command was out taken away. The Appointments month's bare side asks its reads
afresh (see fresh): in a run the other steps' reads can push its reads out of what the native side keeps, and
the page then meets them cold. "Look again" cannot be reached again, so its
bare figure asks afresh the reads the page asked for the first time (see look_again); beside it, the commands
replayed as sent.

    bench/crm.py [--build DIR] [--runs N] [--scale F] [--trace] [--only NAME ...]
"""
import argparse
import collections
import datetime
import json
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from apps_e2e import Run  # noqa: E402
from crm_e2e import set_up  # noqa: E402
import crm_mailbox_e2e as mailbox  # noqa: E402
from relay_e2e import start_keyring  # noqa: E402

# Writes generated rows into a table through the bridge, a chunk at a time, by column name.
SEED = """const done = arguments[arguments.length - 1];
const [id, cols, name, from, n, start, scale] = arguments;
const t0 = new Date(start + 'T00:00:00');
const day = (k) => { const d = new Date(t0); d.setDate(d.getDate() + k); return d.toISOString().slice(0, 10); };
const p = (v, w) => String(v).padStart(w, '0');
const customers = Math.max(1, Math.round(100000 * scale)), tickets = Math.max(1, Math.round(1000000 * scale));
const invoices = Math.max(1, Math.round(300000 * scale)), products = Math.max(1, Math.round(5000 * scale));
const openEvery = Math.max(1, Math.round(tickets / Math.max(1, Math.round(2000 * scale))));
const make = {
  'Customers': (i) => ({customer_id: 'C' + p(i, 6), account_name: 'Customer ' + i, status: i % 10 ? 'Active' : 'Prospect',
    tier: ['Basic', 'Standard', 'Priority'][i % 3], customer_since: day(i % 730), email: 'c' + i + '@example.test'}),
  'Tickets': (i) => ({ticket_no: 'T' + p(i, 7), customer_id: 'C' + p(i % customers, 6), subject: 'Job ' + i,
    status: i % openEvery ? 'Closed' : (i % 3 ? 'Open' : 'New'), priority: 'Normal', opened_on: day(i % 730),
    last_update: day(Math.min(729, i % 730 + 3)),
    // One ticket in 500 is a visit in the last four weeks, at a time: the Appointments month's chips.
    due: i % 500 ? '' : day(729 - (i / 500) % 28) + ' ' + p(8 + (i / 500) % 9, 2) + ':30'}),
  'Ticket notes': (i) => ({note_no: 'N' + p(i, 7), ticket_no: 'T' + p(i % tickets, 7), written_on: day(i % 730), author: 'Person ' + (i % 50),
    visibility: i % 2 ? 'The customer' : 'Just us', body: 'Said ' + i, direction: i % 3 ? 'From us' : 'From them', sent_at: i % 4 ? '' : day(i % 730)}),
  'Invoices': (i) => ({invoice_no: 'I' + p(i, 7), customer_id: 'C' + p(i % customers, 6), invoice_date: day(i % 730), due_date: day(i % 730 + 30),
    status: i % 20 ? 'Open' : (i % 40 ? 'Draft' : 'Void'), subtotal: String(100 + i % 900), tax: '0', total: String(100 + i % 900)}),
  // One product in 50 without a price, one in 25 retired; a few priced close to their cost.
  'Products': (i) => ({sku: 'P' + p(i, 5), product_name: 'Product ' + i, unit_price: i % 50 ? String(20 + i % 200) : '',
    cost: String(i % 7 ? 10 + i % 100 : 19 + i % 200), active: i % 25 ? 'Yes' : 'No'}),
  'Invoice items': (i) => ({item_no: 'L' + p(i, 7), invoice_no: 'I' + p(i % invoices, 7), sku: 'P' + p((i * 7) % products, 5),
    quantity: String(1 + i % 4), unit_price: String(10 + i % 90) + '.50'}),
  'Time entries': (i) => ({entry_no: 'E' + p(i, 7), worked_on: day(i % 730), who: 'Person ' + (i % 50), hours: String(0.5 + (i % 8) * 0.25),
    ticket_no: 'T' + p(i % tickets, 7), billable: 'Yes', what: 'Work ' + i}),
}[name];
(async () => {
  for (let at = from; at < n; at += 50000) {
    const rows = [];
    for (let i = at; i < Math.min(n, at + 50000); i++) { const v = make(i); rows.push(cols.map((c) => v[c] ?? '')); }
    await window.__KELVRA__.invoke('append_rows', {req: {id, rows}});
  }
  done(true);
})().catch(e => done(String(e)));"""

# Does something on the page and answers when (ms) the condition holds, with the commands the page sent meanwhile.
ACT = """const done = arguments[arguments.length - 1];
const [act, until, title] = [arguments[0], arguments[1], arguments[2]];
// The list drawn is the one asked for, from a read of this action: a first paint can still show the last table's.
const ready = {
  list: () => { const c = document.querySelector('.crm-count'); const h = document.querySelector('.crm-list h3');
    return !!c && !c.textContent.includes('\u2026') && !!document.querySelector('.crm-rows li') && !!h && h.textContent === title
      && window.__kelvraSent.some((s) => s.name === 'query_page'); },
  // A tab of the list shown: pressed, its rows and counts drawn, whether read now or kept from a read ahead.
  tab: () => { const c = document.querySelector('.crm-count'); const on = document.querySelector(".crm-tabs [role=tab][aria-selected='true']");
    return !!c && !c.textContent.includes('\u2026') && !!document.querySelector('.crm-rows li') && !!on && on.textContent.startsWith(title); },
  overview: () => !!document.querySelector('.crm-overview svg') && !(document.querySelector('.crm-ov-title')?.textContent ?? '').startsWith('Reading'),
  // Every listed message judged (a judged row carries its label), the fifty new ones among them.
  mailbox: () => document.querySelectorAll('.mbx-row').length >= window.__mbxWant &&
    [...document.querySelectorAll('.mbx-row')].every((r) => r.querySelector('.mbx-tag')),
  // A board is drawn once its head names the table's board (the last table's may still show a moment).
  board: () => (document.querySelector('.crm-detail .bd-head small')?.textContent ?? '') === title,
  calendar: () => !!document.querySelector('.appt-chip') && !(document.querySelector('.crm-appointments h2')?.textContent ?? '').startsWith('Reading'),
  // The ticket pressed is open and its billing card drawn.
  billing: () => !!document.querySelector(".crm-detail section[aria-label='Billing']") && (document.querySelector('.crm-detail')?.textContent ?? '').includes(title),
}[until];
window.__kelvraRecord = true;
window.__kelvraSent = [];
const t0 = performance.now();
// When each command went out and came back, to tell the page's own time from the native reads'.
const times = () => window.__kelvraSent.map((s) => [s.name, Math.round(s.sent - t0), Math.round(s.back - t0)]);
// Where the page's thread was held: gaps of over 25 ms between the ticks below.
let beat = 0;
const held = [];
const look = () => {
  const now = performance.now() - t0;
  if (now - beat > 25) held.push([Math.round(beat), Math.round(now)]);
  beat = now;
  if (ready() && (until === 'tab' || window.__kelvraSent.length > 0)) { obs.disconnect(); clearInterval(tick);
    // Only what the action sent: a read the last screen left out is no part of it.
    done([performance.now() - t0, window.__kelvraSent.filter((s) => s.sent >= t0).map((s) => ({name: s.name, args: s.args,
      rows: s.name === 'query_page' && s.result && s.result.rids ? s.result.rids.length : 0})), times(), held]); }
};
const obs = new MutationObserver(look);
obs.observe(document.documentElement, {subtree: true, childList: true, characterData: true, attributes: true});
const tick = setInterval(look, 5);
setTimeout(() => { obs.disconnect(); clearInterval(tick); done([null, window.__kelvraSent.map((s) => ({name: s.name, args: s.args, rows: 0})), times(), held]); }, 110000);
const q = (x) => document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
// The press's own synchronous work (a press renders at once), and each frame after it, for the trace.
window.__kelvraFrames = [];
const frame = () => { window.__kelvraFrames.push(Math.round(performance.now() - t0)); if (window.__kelvraFrames.length < 40) requestAnimationFrame(frame); };
requestAnimationFrame(frame);
if (act.startsWith('type:')) {
  const box = document.querySelector('.crm-search');
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(box, act.slice(5));
  box.dispatchEvent(new Event('input', {bubbles: true}));
} else q(act).click();
window.__kelvraPress = Math.round(performance.now() - t0);"""

REPLAY = """const done = arguments[arguments.length - 1];
(async () => {
  const t0 = performance.now(), each = [];
  for (const s of arguments[0]) {
    const a = performance.now();
    try { await window.__KELVRA__.invoke(s.name, s.args); } catch (e) { /* as the page met it */ }
    each.push(s.name + ' ' + Math.round(performance.now() - a));
  }
  done(arguments[1] ? [performance.now() - t0, each] : performance.now() - t0);
})();"""


def replay(wd, sent, what):
    """The commands sent, bare, one after another: their time (and, tracing, each one's)."""
    if not TRACE:
        return wd.run_async(REPLAY, sent, False)
    ms, each = wd.run_async(REPLAY, sent, True)
    print("  %s bare: %s" % (what, " ".join(each)))
    return ms

TRACE = False
REST_MS = 400
# Names of the measures to take (a part of the name each); none: every one.
ONLY = []
# Answers once no command has come back for a while (ms) and the list is not loading: the page is at rest.
# A big workspace's reads are out for longer than a small one's, so its while is longer.
QUIET = """const done = arguments[arguments.length - 1], rest = arguments[0];
window.__kelvraRecord = true;
window.__kelvraSent = [];
const t0 = performance.now();
let last = t0, n = 0;
const tick = setInterval(() => {
  const now = performance.now(), k = window.__kelvraSent.length;
  if (k !== n) { n = k; last = now; }
  const c = document.querySelector('.crm-count');
  if (now - last > rest && (!c || !c.textContent.includes('\u2026'))) { clearInterval(tick); done(true); }
  else if (now - t0 > 100000) { clearInterval(tick); done(false); }
}, 20);"""

NAV = "//nav[@aria-label='Go to']//button[normalize-space(.)=%r]"
TAB = "//div[contains(@class,'crm-tabs')]//*[@role='tab'][starts-with(normalize-space(.), %r)]"
AWAY = {"list": NAV % "Invoice items", "overview": NAV % "Customers", "calendar": NAV % "Customers", "board": NAV % "Invoice items"}
# The boards shown with no record open, by the table and the words their head starts with.
BOARDS = [("Tickets", "Open tickets"), ("Customers", "Customers"), ("Invoices", "Owed to you"), ("Contacts", "Contacts"), ("Assets", "Assets"), ("Products", "Products"), ("Employees", "The team")]
# The Tickets list's first row, and what the page of the ticket it opens shows.
FIRST_TICKET = "(//button[contains(@class,'tl-row')])[1]"


def seed(run, scale):
    start = (datetime.date.today() - datetime.timedelta(days=729)).isoformat()
    sizes = [("Customers", 100000), ("Tickets", 1000000), ("Ticket notes", 1000000), ("Invoices", 300000), ("Products", 5000),
             ("Invoice items", 1000000), ("Time entries", 1500000)]
    for name, count in sizes:
        n = max(1, int(count * scale))
        t = run.table(name)
        cols = [c["name"] for c in t["columns"]]
        for at in range(0, n, 200000):  # each script within the driver's two minutes
            got = run.wd.run_async(SEED, t["id"], cols, name, at, min(n, at + 200000), start, scale)
            if got is not True:
                raise RuntimeError("seeding %s failed: %s" % (name, got))
    run.wd.run("window.__KELVRA__.emit('qy:changed', {from: 'bench', ids: null, ws: null}); return true")


def timed(run, act, until, before=None, title="", afresh=False, reference=None):
    """One measured action and its bare replay: (ms, bare ms, commands, rows read per table id). With afresh, the
    bare side asks the page's reads afresh (see fresh), as the page met them: a screen whose reads the other steps'
    reads push out of what the native side keeps finds nothing kept, where a replay right after it would. An action
    that sent nothing (what it draws was read ahead and kept) is set beside `reference`, the reads it asks otherwise."""
    wd = run.wd
    press_all(run, before)
    if not wd.run_async(QUIET, REST_MS):
        raise RuntimeError("the page never came to rest before %s" % act)
    ms, sent, times, held = wd.run_async(ACT, act, until, title)
    if ms is None:
        raise RuntimeError("%s never drew (%d commands sent)" % (act, len(sent)))
    asked = reference if not sent and reference else sent
    warm = replay(wd, asked, act[-40:])
    bare = warm
    if before:
        # Bare again from the state the page acted in: the same screen reached the same way, the page at rest. Right
        # after the page, the replay finds what the page's reads just kept natively.
        press_all(run, before)
        if not wd.run_async(QUIET, REST_MS):
            raise RuntimeError("the page never came to rest before replaying %s" % act)
        if afresh:
            FRESH[0] += 1
        bare = replay(wd, [fresh(s, FRESH[0]) for s in asked] if afresh else asked, act[-40:] + (" afresh" if afresh else ""))
    if TRACE:
        press, frames = wd.run("return [window.__kelvraPress, window.__kelvraFrames]")
        print("  %s: %.0f ms, bare %.0f (right after: %.0f): %s; the page held %s; the press took %s ms, frames at %s" % (act[-40:], ms, bare, warm, " ".join("%s %d-%d" % tuple(t) for t in sorted(times, key=lambda t: t[1])), held, press, frames))
        trace_pages(sent)
    return ms, bare, len(sent), rows_read(sent), own_time(ms, times), warm, asked is not sent


NAMES = {}


def press_all(run, before):
    """Presses what leads to the state an action starts from: one button, or several, each once the page is at rest."""
    for i, x in enumerate([before] if isinstance(before, str) else before or []):
        if i and not run.wd.run_async(QUIET, REST_MS):
            raise RuntimeError("the page never came to rest after %s" % x)
        run.wd.click_on(x, using="xpath")


def trace_pages(sent):
    """Each page read in the order sent: its table, conditions, offset and the rows it answered."""
    for s in sent:
        if s["name"] == "query_page":
            r = s["args"]["req"]
            print("    page %s %s offset %s: %d rows" % (NAMES.get(r["id"], r["id"]), r.get("conds") or r.get("filter") or "all", r.get("offset"), s["rows"]))


def own_time(ms, times):
    """The page's own time: what is left once every moment some command was out is taken away."""
    busy, reach = 0, 0
    for _, a, b in sorted(times, key=lambda t: t[1]):
        a = max(a, reach)
        if b > a:
            busy, reach = busy + b - a, b
    return max(0, ms - busy)


def rows_read(sent):
    """The rows each table's page reads answered."""
    rows = collections.Counter()
    for s in sent:
        if s["name"] == "query_page":
            rows[s["args"]["req"]["id"]] += s["rows"]
    return rows


def fifty(run, batch):
    """Fifty new messages in the inbox: replies to nothing we know, from five company domains."""
    for i in range(50):
        run.imap.append(mailbox.message("P %d <p%d@firm%d.test>" % (i, i, i % 5), "Re: job %d" % i, "Thanks.", "<b%d-%d@firm.test>" % (batch, i),
                                        "dmarc=pass", "In-Reply-To: <sent-%d-%d@ours.test>\r\n" % (batch, i)))


def asked(s):
    """What a read asks, as the native side keeps its answers by."""
    return json.dumps([s["name"], s["args"]], sort_keys=True)


# How many times a replay has asked afresh: each time a key nothing holds is new.
FRESH = [0]


def fresh(s, n):
    """The same read asked afresh: its answer the same, but no answer the native side keeps fits it (a key
    list gets a key nothing holds; a text to look for, its letters' case turned, which a search ignores; a
    bound of a text window a bound with no stored text between it and the old one: "after x" is "after x" and a
    control character, "before x" is before x's last character one lower and the last code point)."""
    if s["name"] != "query_page":
        return s
    req = dict(s["args"]["req"])
    conds = []
    for c in req.get("conds") or []:
        c = dict(c)
        v = c.get("value") or ""
        if c.get("op") == "one_of":
            c["value"] = v + "\x1f~%d" % n
        elif c.get("op") == "contains":
            c["value"] = v.swapcase()
        elif c.get("op") == "after" and v:
            c["value"] = v + "\x01" * (n + 1)
        elif c.get("op") == "before" and v and ord(v[-1]) > 1:
            c["value"] = v[:-1] + chr(ord(v[-1]) - 1) + "\U0010ffff" * (n + 1)
        conds.append(c)
    req["conds"] = conds
    return {"name": s["name"], "args": {**s["args"], "req": req}}


def look_again(run, batch, seen):
    """"Look again" over fifty new messages until they are judged, beside its commands bare on fifty more: as
    sent, and (the figure compared) with the reads the page asked for the first time in this run asked afresh,
    as the page met them. Replayed as sent, those reads find what the page's own reads just kept."""
    wd = run.wd
    wd.run("window.__mbxWant = document.querySelectorAll('.mbx-row').length + 50; return true")
    fifty(run, batch)
    ms, sent, times, held = wd.run_async(ACT, "//div[@class='mbx-bar']//button[normalize-space(.)='Look again']", "mailbox", "")
    if ms is None:
        said = wd.run("const n = document.querySelector('.mbx-notice.crm-error'); return n && n.textContent")
        raise RuntimeError("the look never drew (%d commands sent; %s)" % (len(sent), said or "no notice"))
    fifty(run, batch + 1)
    warm = replay(wd, sent, "look again, as sent")
    fifty(run, batch + 2)
    cold = replay(wd, [s if asked(s) in seen else fresh(s, batch) for s in sent], "look again, asked afresh")
    seen.update(asked(s) for s in sent)
    if TRACE:
        print("  look again: %.0f ms, bare %.0f (as sent: %.0f): %s; the page held %s" % (ms, cold, warm, " ".join("%s %d-%d" % tuple(t) for t in sorted(times, key=lambda t: t[1])), held))
    return ms, cold, len(sent), rows_read(sent), own_time(ms, times), warm, False


def wanted(what):
    return not ONLY or any(o.lower() in what.lower() for o in ONLY)


def one_run(run, scale):
    set_up(run)
    seed(run, scale)
    names = {t["id"]: t["name"] for t in run.invoke("list_datasets")}
    NAMES.update(names)
    out = collections.defaultdict(list)
    slow = set()

    def measure(what, *a, **kw):
        if what in slow or not wanted(what):
            return
        try:
            out[what].append(timed(run, *a, **kw))
        except RuntimeError as e:  # past the driver's script limit: said, and not tried again
            slow.add(what)
            print("%s: over 110 s (%s)" % (what, str(e)[:120]))
    for _ in range(3):
        measure("Customers list", NAV % "Customers", "list", AWAY["list"], "Customers")
        measure("Tickets \u201cOpen\u201d tab", NAV % "Tickets", "list", AWAY["list"], "Tickets")
        run.wd.click_on(NAV % "Customers", using="xpath")
        measure("a search", "type:Customer 4242", "list", None, "Customers")
        run.wd.run("const b = document.querySelector('.crm-search'); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(b, '');"
                   "b.dispatchEvent(new Event('input', {bubbles: true})); return true")
        # From "Active" each round: pressing All while the list already shows it reads nothing. Pressed once the
        # list is at rest, it draws what was read ahead; its bare side is then the read the press makes otherwise.
        customers = run.table("Customers")["id"]
        measure("a tab (All)", TAB % "All", "tab", TAB % "Active", "All", reference=[{"name": "query_page", "args": {"req": {"id": customers, "offset": 0, "limit": 200, "conds": []}}}])
        measure("Overview", NAV % "Overview", "overview", AWAY["overview"])
        measure("Appointments month", NAV % "Appointments", "calendar", AWAY["calendar"], "", True)
        for table, eyebrow in BOARDS:
            measure("%s board" % table, NAV % table, "board", AWAY["board"], eyebrow)
        if wanted("a ticket page"):
            # From the Tickets list with no ticket open: away and back, then the first row pressed.
            run.wd.click_on(NAV % "Tickets", using="xpath")
            run.wd.until(lambda: run.wd.run("return !!document.querySelector('.tl-row')"), "the tickets list's rows", 300)
            subject = run.wd.run("return document.querySelector('.tl-row .crm-row-name').textContent")
            measure("a ticket page to its billing card", FIRST_TICKET, "billing", [AWAY["board"], NAV % "Tickets"], subject)
    if getattr(run, "imap", None) and wanted("\u201cLook again\u201d"):
        run.invoke("mail_set", {"account": {"from_email": mailbox.USER, "imap_host": "127.0.0.1", "imap_port": run.imap.port, "imap_security": "none",
                                            "imap_user": mailbox.USER, "imap_same_password": True, "smtp_host": "127.0.0.1", "smtp_port": 25,
                                            "smtp_security": "none", "from_name": "", "smtp_user": "", "sent_folder": "", "check_every": 0}})
        run.invoke("mail_password_set", {"which": "smtp", "password": mailbox.PASSWORD})
        # An empty inbox keeps no mark, so one message first: the looks after it read only what is new.
        run.imap.append(mailbox.message("Seed <seed@firm.test>", "Hello", "Hi.", "<seed@firm.test>", "dmarc=pass"))
        run.wd.click_on(NAV % "Mailbox", using="xpath")
        run.wd.until(lambda: "1 message since the last look" in (run.wd.run("return document.body.innerText") or ""), "the mailbox's first look", 300)
        seen = set()
        for batch in range(0, 9, 3):
            try:
                out["\u201cLook again\u201d, 50 new"].append(look_again(run, batch, seen))
            except RuntimeError as e:
                print("Look again: %s" % str(e)[:160])
                break
    return out, names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--trace", action="store_true", help="print when each command went out and came back")
    ap.add_argument("--only", action="append", default=[], help="take only the measures whose name holds this")
    a = ap.parse_args()
    global TRACE
    TRACE = a.trace
    ONLY[:] = a.only
    global REST_MS
    REST_MS = 400 if a.scale < 0.5 else 2000
    b = os.path.abspath(a.build)
    got = collections.defaultdict(list)
    names = {}
    for _ in range(a.runs):
        run = Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"),
                  os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"), os.path.join(b, "bench-artifacts"))
        try:
            if mailbox.can_run():
                start_keyring(run.desk)
                run.imap = mailbox.Dovecot()
                run.desk.closers.append(run.imap.close)
            run.open()
            out, names = one_run(run, a.scale)
            for k, v in out.items():
                got[k] += v
        finally:
            run.close()
    load = os.getloadavg()[0]
    print("scale %g: %d customers, %d tickets, %d notes, %d invoices" % (a.scale, 100000 * a.scale, 1000000 * a.scale, 1000000 * a.scale, 300000 * a.scale))
    for what, rows in got.items():
        if not rows:
            continue
        target = 1.3 if what == "Overview" or what.startswith("\u201cLook") or what.endswith(" board") or what.startswith("a ticket page") else 1.2
        ms = statistics.median(r[0] for r in rows)
        bare = statistics.median(r[1] for r in rows)
        read = ", ".join("%s %d" % (names.get(t, t), n) for t, n in sorted(rows[-1][3].items(), key=lambda x: -x[1]))
        own = statistics.median(r[4] for r in rows)
        warm = statistics.median(r[5] for r in rows)
        kept = sum(1 for r in rows if r[6])
        if kept:
            print("%s: %d of %d drew what was read ahead and sent nothing; beside them, the read the action sends otherwise" % (what, kept, len(rows)))
        print("%s: %.0f ms; the same %d commands bare from the same state: %.0f ms (right after the page: %.0f); ratio %.2f (target <= %.1f); the page's own time %.0f ms (%.2f over its commands in flight); rows read: %s; load %.1f on %d cores"
              % (what, ms, rows[-1][2], bare, warm, ms / bare if bare else float("nan"), target, own, ms / (ms - own) if ms > own else float("nan"),
                 read or "none", load, os.cpu_count() or 0))


if __name__ == "__main__":
    main()
