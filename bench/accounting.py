#!/usr/bin/env python3
"""The Accounting app on big books in the real kelvra under a private Xvfb: the chart, 100k invoices,
100k payments and 450k journal entries with 1M lines, made with kelvra-call and set up (and locked) once.
Times (a) Plugins → Accounting until the overview is drawn, (b) Ledger → Overview, (c) Overview → Ledger
until the rail and the queue are drawn, (g) Invoices until the list and its side cards are drawn, (h) "Record it"
on a payment and then its "Post →"; each beside the commands the page sent for that step, run bare
through the page's bridge in the same order ((h)'s once the page is still, with keys of its own, so its writes
do the same work and aren't refused); (g)'s bare side is the tab's own reads (newest 500, count, customers'
names), sent at the press or ahead of it while the app was open. With 100k bank lines (scaled) it also times (d) the trial
balance over the whole history (From → "Total" drawn) beside its bare ledger_report, (e) the general
ledger's CSV (press → file written) beside bare ledger_detail_csv to the same file, and
(f) Bank (press → lines drawn) beside its bare query_page. Prints medians, the ratios, the command counts, ledger_relock's
bare time, whether it went out before the overview was drawn and its share of (a) where it did, and the machine's load;
it never fails on a time.

    bench/accounting.py [--build DIR] [--runs N] [--scale F] [--trace]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import documents_e2e  # noqa: E402
from display import ANSWER_SAVE, PATIENCE, WebDriver  # noqa: E402

# The columns the app declares for the tables made here, in field order.
ACCOUNTS = ["account_no", "account_name", "account_type", "normal_side", "parent_account", "active"]
ENTRIES = ["entry_no", "entry_date", "memo", "state", "source", "amended"]
LINES = ["line_no", "entry_no", "account", "debit", "credit", "line_memo"]
INVOICES = ["invoice_no", "customer_id", "reference", "invoice_date", "due_date", "status", "tax_rate", "subtotal", "tax",
            "total", "note", "sent_on", "posted_as", "paid", "credited", "settled", "outstanding"]
BANK = ["txn_no", "posted_on", "description", "memo", "amount", "bank_account", "state", "matched_to", "bank_ref"]
PAYMENTS = ["payment_no", "direction", "paid_on", "amount", "settles", "bank_account", "posted_as"]
CHART = [("1000", "Bank", "Asset", "Debit"), ("1100", "Accounts receivable", "Asset", "Debit"), ("2000", "Accounts payable", "Liability", "Credit"),
         ("2100", "Sales tax payable", "Liability", "Credit"), ("3000", "Owner's equity", "Equity", "Credit"), ("4000", "Sales", "Income", "Credit"),
         ("4100", "Services", "Income", "Credit"), ("6100", "Rent", "Expense", "Debit"), ("6800", "Other expenses", "Expense", "Debit")]

# Every command the page sends from now on is kept by the page itself: names and arguments only, as the
# answers of big reads would stay held by the page and slow it.
RECORD = "window.__kelvraRecord = 'args'; window.__kelvraSent = []; return true;"

OVERVIEW_JS = """const h = document.querySelector('.acct-head h1'); const w = document.querySelector("[aria-label='Waiting for you']");
const m = document.querySelector("[aria-label='Money in and out']");
return !!h && !!document.querySelector('.acct-figures') && h.innerText !== 'Reading the books\u2026'
  && !!w && !w.innerText.includes('Looking\u2026') && !!m && !m.innerText.includes('Reading the last six months');"""
LEDGER_JS = """return document.querySelectorAll('.acct-rail > button').length > 1 && !!document.querySelector("[aria-label='Waiting to be posted']")
  && !!document.querySelector('.acct-rail');"""
# The ledger at rest: the selected entry's own reads are answered too, so the next step doesn't queue behind them.
LEDGER_SETTLED = LEDGER_JS.replace("return ", "const t = document.querySelector(\"[aria-label='What it adds up to'] p\");\nreturn (!t || t.innerText.trim() !== '0 lines') && ", 1)
# The invoices tab: its list and the side cards drawn from its rows.
INVOICES_JS = """const h = document.querySelector('.acct-doclist .acct-head h1');
return !!h && !!document.querySelector('.acct-docrow') && [...document.querySelectorAll('.acct-card h3')].some(x => x.innerText.startsWith('Getting paid'));"""
PICK_JS = """document.querySelector("[data-group='plugins'] button").click();
setTimeout(() => [...document.querySelectorAll('[role=menu] button')].find(b => b.textContent.includes('Accounting')).click(), 0);"""
NAV_JS = """[...document.querySelectorAll("nav[aria-label='Go to'] button")].find(b => b.innerText.trim() === arguments[0]).click();"""

# Runs a step's trigger ("pick" or a nav label) and answers (ms) when its screen ("overview" or "ledger") is drawn.
STEP = ("const done = arguments[arguments.length - 1]; const how = arguments[0]; const want = arguments[1];"
        "const overview = () => { " + OVERVIEW_JS + " }; const ledger = () => { " + LEDGER_JS + " };"
        "const pick = () => { " + PICK_JS + " }; const nav = function () { " + NAV_JS + " };"
        "window.__kelvraLog = (window.__kelvraLog || []).concat(window.__kelvraSent || []); window.__kelvraSent = [];"
        "const t0 = performance.now(); window.__kelvraT0 = t0;"
        "const invoices = () => { " + INVOICES_JS + " };"
        "const toast = () => { const t = document.querySelector('.toast'); return !!t && t.innerText.includes(want.slice(6)); };"
        "const ready = want === 'overview' ? overview : want === 'invoices' ? invoices : want.startsWith('toast:') ? toast : ledger;"
        "window.__kelvraFrames = []; window.__kelvraInDom = null;"
        "const mo = new MutationObserver(() => { if (window.__kelvraInDom === null && ready()) { window.__kelvraInDom = performance.now() - t0; mo.disconnect(); } });"
        "mo.observe(document.body, {childList: true, subtree: true});"
        "const look = () => { window.__kelvraFrames.push(performance.now() - t0); if (ready()) { mo.disconnect(); window.__kelvraAtDone = window.__kelvraSent.length; done(performance.now() - t0); }"
        # A write's step whose sentence never comes (a refusal says something else) ends with what the toast said.
        " else if (want.startsWith('toast:') && performance.now() - t0 > 300000) { mo.disconnect(); const t = document.querySelector('.toast');"
        " done('no \u201c' + want.slice(6) + '\u201d after 300 s; the toast said: ' + (t ? t.innerText : 'nothing')); }"
        " else requestAnimationFrame(look); };"
        "if (how === 'pick') pick(); else if (how.startsWith('css:')) document.querySelector(how.slice(4)).click(); else nav(how);"
        "requestAnimationFrame(look);")

REPLAY = """const done = arguments[arguments.length - 1];
(async () => { const k = window.__KELVRA__; const t0 = performance.now();
  for (const s of arguments[0]) { try { await k.invoke(s.name, s.args); } catch (e) { /* as the page would */ } }
  done(performance.now() - t0); })();"""
# (h)'s bare side: a write replayed with its own arguments is refused ("already posted") or doubles a key, so each
# key the page's next_key answered (in `olds`, in order) is replaced in the later commands by the bare next_key's
# answer, and `extra` names other values to replace. Answers the time and what each key became.
REPLAY_FRESH = """const done = arguments[arguments.length - 1];
const [sent, olds, extra] = arguments; const map = Object.assign({}, extra); let n = 0;
const fresh = (v) => { let t = JSON.stringify(v); for (const [a, b] of Object.entries(map)) t = t.split(JSON.stringify(a)).join(JSON.stringify(b)); return JSON.parse(t); };
(async () => { const k = window.__KELVRA__; const each = []; const t0 = performance.now(); let failed = '';
  for (const s of sent) { const t1 = performance.now();
    try { const r = await k.invoke(s.name, fresh(s.args)); if (s.name === 'next_key' && n < olds.length) map[olds[n++]] = String(r); }
    catch (e) { failed = failed || s.name + ': ' + String(e && e.message || e); }
    each.push([s.name, performance.now() - t1]); }
  done({ms: performance.now() - t0, map, each, failed}); })();"""
# The queue's items as drawn (memo and key), the one marked for the press first.
QUEUE_ITEMS = """const lis = [...document.querySelectorAll("[aria-label='Waiting to be posted'] li")];
const mark = lis.findIndex(l => l.querySelector("[data-bench='post']"));
return [lis[mark], ...lis.filter((_, i) => i !== mark)].map(l => l.querySelector('span').innerText.trim());"""
COUNT_SENT = "return (window.__kelvraSent || []).length"
OVERVIEW_DRAWN = OVERVIEW_JS
LEDGER_DRAWN = LEDGER_JS
PICK = PICK_JS


def write_table(call, env, tmp, name, columns, rows):
    path = os.path.join(tmp, "t.json")
    with open(path, "w") as f:
        f.write(json.dumps({"name": name, "columns": columns})[:-1] + ', "rows": [')
        first = True
        for r in rows:
            f.write(("" if first else ",") + json.dumps(r))
            first = False
        f.write("]}")
    out = subprocess.run([call, "create_table", "@" + path], env=env, capture_output=True, text=True, timeout=1800)
    os.remove(path)
    if '"error"' in out.stdout or out.returncode != 0:
        raise RuntimeError("create_table %s: %s %s" % (name, out.stdout[-300:], out.stderr[-300:]))


def make_books(call, desk, scale):
    env = dict(os.environ, XDG_DATA_HOME=desk.data)
    n_inv, n_pay, n_je = int(100_000 * scale), int(100_000 * scale), int(450_000 * scale)
    day = lambda i: "2025-%02d-%02d" % (1 + i % 12, 1 + i % 28)  # noqa: E731
    write_table(call, env, desk.tmp, "Accounts", ACCOUNTS, ([no, nm, ty, side, "", "Yes"] for no, nm, ty, side in CHART))
    write_table(call, env, desk.tmp, "Invoices", INVOICES, (
        ["INV-%06d" % i, "CUST-%04d" % (i % 500), "", day(i), day(i + 30), "Open", "8", "100.00", "8.00", "108.00", "", "",
         "JE-%07d" % i if i % 10 else "", "", "", "", ""] for i in range(1, n_inv + 1)))
    write_table(call, env, desk.tmp, "Payments", PAYMENTS, (
        # One in five is paid in part (five shares no factor with the dates' cycle of 84), so the newest invoices
        # have money to chase and a payment to take.
        ["PAY-%06d" % i, "Received", day(i), "50.00" if i % 5 == 0 else "108.00", "INV-%06d" % i, "", "JE-%07d" % (n_inv + i)] for i in range(1, n_pay + 1)))
    write_table(call, env, desk.tmp, "Bank transactions", BANK, (
        ["BT-%06d" % i, day(i), "LINE %d" % i, "", "-%d.00" % (1 + i % 90), "1000", "Reconciled" if i % 3 else "Unmatched", "", "B%06d" % i]
        for i in range(1, int(100_000 * scale) + 1)))
    write_table(call, env, desk.tmp, "Journal entries", ENTRIES, (
        ["JE-%07d" % i, day(i), "Entry %d" % i, "Posted", "", ""] for i in range(1, n_je + 1)))

    def lines():
        k = 0
        for i in range(1, n_je + 1):
            parts = 3 if i % 5 < 1 else 2  # 1M lines over 450k entries
            amt = "%d.00" % (10 + i % 900)
            legs = [("1000", amt, ""), ("4000", "", amt)] if parts == 2 else [("1000", amt, ""), ("4000", "", "%d.00" % (5 + i % 450)), ("2100", "", "%.2f" % (float(amt) - (5 + i % 450)))]
            for a, d, c in legs:
                k += 1
                yield ["L-%07d" % k, "JE-%07d" % i, a, d, c, ""]
    write_table(call, env, desk.tmp, "Journal lines", LINES, lines())


class Run(documents_e2e.Run):
    def __init__(self, kelvra, call, fake, artifacts, scale):
        super().__init__(kelvra, call, fake, artifacts)
        self.scale = scale

    def open(self):
        make_books(self.call, self.desk, self.scale)
        super().open()


# What the page had sent when the step's screen was drawn: what it sends afterwards isn't part of the step.
SENT_BY_DONE = "return window.__kelvraSent.slice(0, window.__kelvraAtDone).map(s => ({name: s.name, args: s.args}))"


TRACE = False
# Each command's going out and coming back, in ms after the press.
TIMES = "return window.__kelvraSent.map(s => [s.name, s.sent - window.__kelvraT0, s.back - window.__kelvraT0])"


# The invoices tab's reads, wherever the page sent them: at the press, or ahead of it while the app was open (the
# newest of each in everything recorded). Its bare side is these reads, whatever the press itself sent.
TAB_READS = """const [inv, cust] = arguments;
const all = (window.__kelvraLog || []).concat(window.__kelvraSent || []);
const last = (f) => { for (let i = all.length - 1; i >= 0; i--) if (f(all[i])) return all[i]; return null; };
const req = (s) => s.args.req || {};
const plain = (s) => !req(s).conds || !req(s).conds.length;
return [last(s => s.name === 'query_page' && req(s).id === inv && req(s).sort_dir === 'desc' && req(s).limit === 500 && plain(s)),
        last(s => s.name === 'count_rows' && req(s).id === inv && plain(s)),
        last(s => s.name === 'query_page' && req(s).id === cust && req(s).limit === 10000 && plain(s))]
  .filter(Boolean).map(s => ({name: s.name, args: s.args}));"""
TABLE_IDS = """const done = arguments[arguments.length - 1];
window.__KELVRA__.invoke('list_datasets', {}).then(ts => done(Object.fromEntries(ts.map(t => [t.name, t.id]))));"""


def settle(wd, quiet=1.5, most=30.0):
    """Until the page has had no command answered for `quiet` s (at most `most` s): the native side answers one
    command at a time, so a bare replay sent sooner waits behind the reads the page's write set off."""
    t0 = last = time.time()
    n = wd.run(COUNT_SENT)
    while time.time() - last < quiet and time.time() - t0 < most:
        time.sleep(0.05)
        m = wd.run(COUNT_SENT)
        if m != n:
            n, last = m, time.time()
    if TRACE:
        print("  still %.0f ms after the step, %d commands answered in all" % (1000 * (last - t0), n), flush=True)


def fresh_bare(wd, sent, names, olds, extra):
    out = wd.run_async(REPLAY_FRESH, [s for s in sent if s["name"] in names], olds, extra)
    if out["failed"]:
        raise RuntimeError("(h)'s bare side was refused: " + out["failed"])
    if TRACE:
        print("  bare: %s" % ", ".join("%s %.1f" % tuple(e) for e in out["each"]), flush=True)
    return out


def step(wd, trigger, ready, replay=True):
    ms = wd.run_async(STEP, trigger, ready)
    if isinstance(ms, str):
        raise RuntimeError("%s: %s" % (trigger, ms))
    if TRACE:
        print("  %s: %.1f ms (drawn in the page at %.1f ms, frames at %s); %s" % (trigger, ms, wd.run("return window.__kelvraInDom") or -1,
              ", ".join("%.0f" % x for x in wd.run("return window.__kelvraFrames")[:8]),
              ", ".join("%s %.1f\u2192%.1f" % tuple(t) for t in wd.run(TIMES))), flush=True)
    sent = wd.run(SENT_BY_DONE)
    bare = wd.run_async(REPLAY, sent) if replay else None
    return ms, bare, sent


FROM_HOLDS = """const e = document.querySelector("input[aria-label='From']");
if (e && e.value !== arguments[0]) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, arguments[0]);
  e.dispatchEvent(new Event('input', {bubbles: true}));
}
return !!e && e.value === arguments[0];"""
TOTAL_JS = """const r = [...document.querySelectorAll('.acct-statement tr')].find(r => r.cells[0] && r.cells[0].innerText.trim() === 'Total');
const k = document.querySelector('.acct-head .kicker');
return !!r && !!k && k.innerText.startsWith(arguments[0]) && (r.cells[1].innerText.trim() === '0.00') === arguments[1];"""
SET_FROM = """const e = document.querySelector("input[aria-label='From']");
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, arguments[0]);
e.dispatchEvent(new Event('input', {bubbles: true})); return true;"""
TIMED_TOTAL = ("const done = arguments[arguments.length - 1]; const from = arguments[0];"
               "const total = function () { " + TOTAL_JS + " }; const setFrom = function () { " + SET_FROM + " };"
               "window.__kelvraSent = []; const t0 = performance.now(); setFrom(from);"
               "const look = () => { if (total(from, false)) done(performance.now() - t0); else requestAnimationFrame(look); };"
               "requestAnimationFrame(look);")
BANK_JS = "return document.querySelectorAll('.acct-bank-line').length > 0;"
# The newest read of Bank's lines (the first account's, as Bank opens on) the page has made, wherever it was made: the
# record is kept through the steps' resets of the list.
KEEP_BANK_READ = """let sent = window.__kelvraSent || [];
const bank = (s) => s.name === 'query_page' && (s.args.req || {}).limit === 1000 && ((s.args.req || {}).conds || []).some(c => c.column === 'bank_account');
const seen = (l) => { for (const s of l) if (bank(s)) window.__bankRead = {name: s.name, args: s.args}; };
Object.defineProperty(window, '__kelvraSent', {configurable: true, get: () => sent, set: (v) => { seen(sent); sent = v; }});
window.__bankSeen = () => { seen(sent); return window.__bankRead || null; };
return true;"""
BANK_READ_JS = "return window.__bankSeen();"


def bare(wd, sent, names):
    return wd.run_async(REPLAY, [s for s in sent if s["name"] in names])


def reports_steps(wd, tmp):
    """(d), (e) and (f): each (page ms, bare ms, commands)."""
    out = {}
    wd.run(NAV_JS + " return true;", "Reports")
    wd.until(lambda: wd.run("return !!document.querySelector(\"input[aria-label='From']\")"), "the reports", 10 * PATIENCE)
    wd.run("[...document.querySelectorAll('[role=tab]')].find(b => b.innerText.trim() === 'Trial balance').click(); return true")
    # Set again while it doesn't hold: the screen can be drawn afresh as the tables written by the last steps arrive.
    # The empty period's statement drawn, not just its kicker: its read would still be running at the press.
    wd.until(lambda: wd.run(FROM_HOLDS, "2099-01-01") and wd.run(TOTAL_JS, "2099-01-01", True), "an empty period's statement", 10 * PATIENCE)
    # Timed in the page, from the change to the drawn total, as the other steps and the bare replay are.
    ms = wd.run_async(TIMED_TOTAL, "2000-01-01")
    sent = wd.run("return window.__kelvraSent.map(s => ({name: s.name, args: s.args}))")
    out["d"] = (ms, bare(wd, sent, {"ledger_report"}), [s for s in sent if s["name"] == "ledger_report"])

    wd.run("[...document.querySelectorAll('[role=tab]')].find(b => b.innerText.trim() === 'General ledger').click(); return true")
    wd.until(lambda: wd.run("return document.querySelectorAll('.acct-reports .acct-card h3').length > 2"), "the general ledger", 30 * PATIENCE)
    path = os.path.join(tmp, "gl.csv")
    if os.path.exists(path):
        os.remove(path)
    wd.run_async(ANSWER_SAVE, path)
    wd.run("window.__kelvraSent = []; return true;")
    t0 = time.time()
    wd.run("[...document.querySelectorAll('.acct-head button')].find(b => b.innerText.trim() === 'CSV').click(); return true")
    # The file appears whole (written beside, then renamed); a toast may hide behind one still showing.
    wd.until(lambda: os.path.exists(path), "the general ledger's CSV", 10 * PATIENCE, every=0.02)
    ms = 1000 * (time.time() - t0)
    # The page records a command when its answer is in, which can be after the file is renamed into place.
    wd.until(lambda: wd.run("return window.__kelvraSent.some(s => s.name === 'ledger_detail_csv')"), "the CSV's answer", 10 * PATIENCE, every=0.02)
    sent = wd.run("return window.__kelvraSent.map(s => ({name: s.name, args: s.args}))")
    out["e"] = (ms, bare(wd, sent, {"ledger_detail_csv"}), [s for s in sent if s["name"] == "ledger_detail_csv"])

    # Bank from the overview, so the general ledger's unmounting isn't counted against it.
    wd.run(NAV_JS + " return true;", "Overview")
    wd.until(lambda: wd.run(OVERVIEW_DRAWN), "the overview", 10 * PATIENCE)
    # A user reads the overview before pressing: the page reads Bank's lines ahead once nothing else is out, and
    # again only after a write to them. Waited for (its answer recorded; at most a few seconds), else the press reads.
    for _ in range(100):
        if wd.run(BANK_READ_JS):
            break
        time.sleep(0.05)
    wd.run("window.__kelvraSent = []; return true;")
    ms = wd.run_async("const done = arguments[arguments.length - 1]; const t0 = performance.now();"
                      "[...document.querySelectorAll(\"nav[aria-label='Go to'] button\")].find(b => b.innerText.trim() === 'Bank').click();"
                      # After the render the press queued (React flushes it in a microtask queued first).
                      "queueMicrotask(() => { window.__bankRendered = performance.now() - t0; });"
                      "const look = () => { if (document.querySelectorAll('.acct-bank-line').length > 0) {"
                      " window.__kelvraAtDone = window.__kelvraSent.length; done(performance.now() - t0); }"
                      " else requestAnimationFrame(look); }; requestAnimationFrame(look);")
    sent = wd.run(SENT_BY_DONE)
    lines = [s for s in sent if s["name"] == "query_page"][:1]
    # Drawn from lines read ahead: the bare side is that read, the one the press would otherwise have made.
    read_ahead = not lines
    if read_ahead:
        lines = [wd.run(BANK_READ_JS)]
    out["f"] = (ms, bare(wd, lines, {"query_page"}), lines)
    out["f_ahead"] = (read_ahead, wd.run("return window.__bankRendered"))
    wd.run(NAV_JS + " return true;", "Overview")
    wd.until(lambda: wd.run(OVERVIEW_DRAWN), "the overview again", 10 * PATIENCE)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--trace", action="store_true", help="print when each command of a step went out and came back")
    a = ap.parse_args()
    global TRACE
    TRACE = a.trace
    b = os.path.abspath(a.build)
    WebDriver.SCRIPT_MS = 1_800_000  # a step on big books may take minutes on a loaded machine
    run = Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"),
              os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"), os.path.join(b, "bench-artifacts"), a.scale)
    got = {"a": [], "b": [], "c": [], "d": [], "e": [], "f": [], "g": [], "h": []}
    counts = {}
    press = {"g": []}
    relock = []
    relock_before = []
    ahead_f = []
    rendered_f = []
    try:
        t0 = time.time()
        run.open()
        wd = run.wd
        print("books made and the app started in %.0f s" % (time.time() - t0), flush=True)
        # Set up once: the ledger binds the tables made above and locks what is posted.
        wd.run(PICK + " return true;")
        # A workspace whose tables carry the app's names may be bound already; else the start screen sets it up.
        first = wd.until(lambda: "start" if wd.run("return !!document.querySelector('.acct-start')") else (
            "overview" if wd.run(OVERVIEW_DRAWN) else None), "the start screen or the overview", 30 * PATIENCE)
        if first == "start":
            wd.run("[...document.querySelectorAll('.acct-start button')].find(b => b.innerText.trim() === 'Set up the ledger').click(); return true")
        wd.until(lambda: wd.run(OVERVIEW_DRAWN), "the overview after set-up", 30 * PATIENCE)
        wd.run(RECORD)
        wd.run(KEEP_BANK_READ)
        for _ in range(a.runs):
            wd.run("document.querySelector('.side .side-tables').click(); return true")
            wd.until(lambda: wd.run("return !document.querySelector('.plh')"), "the app closed")
            ms, _, sent = step(wd, "pick", "overview", replay=False)
            # The relock may go out once the overview's reads are answered: the bare side waits for it, and it
            # is timed bare wherever it went.
            settle(wd)
            got["a"].append((ms, wd.run_async(REPLAY, sent)))
            counts["a"] = sent
            later = wd.run("return window.__kelvraSent.map(s => ({name: s.name, args: s.args}))")
            relock.append(wd.run_async(REPLAY, [s for s in later if s["name"] == "ledger_relock"]))
            relock_before.append(any(s["name"] == "ledger_relock" for s in sent))
            wd.run(NAV_JS + " return true;", "Ledger")
            wd.until(lambda: wd.run(LEDGER_SETTLED), "the ledger and its entry", 10 * PATIENCE)
            ms, bare, sent = step(wd, "Overview", "overview")
            got["b"].append((ms, bare))
            counts["b"] = sent
            ms, bare, sent = step(wd, "Ledger", "ledger")
            got["c"].append((ms, bare))
            counts["c"] = sent
            ms, _, sent = step(wd, "Invoices", "invoices")
            ids = wd.run_async(TABLE_IDS)
            reads = wd.run(TAB_READS, ids.get("Invoices"), ids.get("Customers"))
            got["g"].append((ms, wd.run_async(REPLAY, reads)))
            counts["g"] = reads
            press["g"].append([s["name"] for s in sent])
        # The payments after every press of the tabs: their bare sides write behind the page's back, and the page
        # would then read again at the next press what it had read ahead.
        for _ in range(a.runs):
            wd.run(NAV_JS + " return true;", "Invoices")
            wd.until(lambda: wd.run(INVOICES_JS), "the invoices", 10 * PATIENCE)
            # A payment against the newest invoice that can take one, then its posting from the ledger.
            wd.run("[...document.querySelectorAll('.acct-docrow button')].find(b => b.innerText.trim() === 'Receive' && !b.disabled).click(); return true")
            wd.until(lambda: wd.run("return !!document.querySelector(\"form[aria-label='Payment'] button[type=submit]\")"), "the payment form")
            # Each bare side once the page is still, and with keys of its own: the same writes doing the same work.
            ms, _, sent = step(wd, "css:form[aria-label='Payment'] button[type=submit]", "toast: recorded against ", replay=False)
            key = (wd.run("const t = document.querySelector('.toast'); return t ? t.innerText : ''") or "").split(" ")[0]
            settle(wd)
            bare = fresh_bare(wd, sent, {"next_key", "append_rows"}, [key], {})
            wd.run(NAV_JS + " return true;", "Ledger")
            wd.until(lambda: wd.run(LEDGER_DRAWN), "the ledger", 10 * PATIENCE)
            wd.run("const lis = [...document.querySelectorAll(\"[aria-label='Waiting to be posted'] li\")];"
                   "const li = lis.find(l => l.innerText.includes(arguments[0])) || lis[0];"
                   "li.querySelector('button').setAttribute('data-bench', 'post'); return true", key)
            items = wd.run(QUEUE_ITEMS)
            # Its own sentence: a refusal ("… was already posted as …") isn't a posting.
            ms2, _, sent2 = step(wd, "css:[data-bench='post']", "toast:%s posted as " % items[0], replay=False)
            posted = next(s["args"] for s in sent2 if s["name"] == "document_post")
            if posted["key"] == key:
                extra = {key: bare["map"][key]}  # the payment just recorded bare
            else:
                # Another document of the same kind from the queue's far end, which the page's presses don't reach.
                memo = items[0].rsplit(" ", 1)[0]
                spare = [t for t in reversed(items[1:]) if t.rsplit(" ", 1)[0] == memo]
                if not spare:
                    raise RuntimeError("(h) needs a second %s in the queue for its bare side" % memo)
                extra = {posted["key"]: spare[0].rsplit(" ", 1)[1]}
            settle(wd)
            bare2 = fresh_bare(wd, sent2, {"next_key", "document_post"}, [posted["entryNo"]], extra)
            got["h"].append((ms + ms2, bare["ms"] + bare2["ms"]))
            counts["h"] = [s for s in sent + sent2 if s["name"] in ("next_key", "append_rows", "document_post")]
        for _ in range(a.runs):
            for k, v in reports_steps(wd, run.desk.tmp).items():
                if k == "f_ahead":
                    ahead_f.append(v[0])
                    rendered_f.append(v[1])
                    continue
                got[k].append(v[:2])
                counts[k] = v[2]
    finally:
        run.close()
    load = os.getloadavg()
    targets = {"a": 1.1, "b": 1.1, "c": 1.2, "d": 1.1, "e": 1.5, "f": 1.2, "g": 1.2, "h": 1.2}
    names = {"a": "opening Accounting until the overview is drawn", "b": "Ledger \u2192 Overview", "c": "Overview \u2192 Ledger until rail and queue",
             "d": "trial balance over the whole history, From \u2192 Total drawn", "e": "general ledger CSV, press \u2192 file written",
             "f": "Bank, press \u2192 lines drawn", "g": "Invoices until the list and side cards are drawn",
             "h": "Record it on a payment, then its Post \u2192"}
    for k in "abcdefgh":
        page = statistics.median(x for x, _ in got[k])
        bare = statistics.median(y for _, y in got[k])
        cmds = [s["name"] for s in counts[k]]
        tally = {}
        for c in cmds:
            tally[c] = tally.get(c, 0) + 1
        if not cmds:
            print("(%s) %s: %.0f ms; no commands (drawn from what the app already read)" % (k, names[k], page))
            continue
        print("(%s) %s: %.0f ms; the same %d commands bare: %.0f ms; ratio %.2f (target <= %.1f); commands %s"
              % (k, names[k], page, len(cmds), bare, page / bare, targets[k], json.dumps(tally)))
    print("(f) drawn from lines read ahead in %d of %d presses; the press's own task done at %s ms"
          % (sum(ahead_f), len(ahead_f), ", ".join("%.0f" % x for x in rendered_f)))
    print("(g) the presses themselves sent: %s" % json.dumps(press["g"]))
    a_page = statistics.median(x for x, _ in got["a"])
    before = sum(relock_before)
    print("ledger_relock: %.0f ms bare (median; %s), sent before the overview was drawn in %d of %d openings; "
          "%.0f%% of (a) where it was" % (statistics.median(relock), ", ".join("%.0f" % x for x in relock), before,
                                          len(relock_before), 100 * statistics.median(relock) / a_page if a_page and before else 0))
    print("machine load (1, 5, 15 min): %.1f %.1f %.1f on %d cores" % (load[0], load[1], load[2], os.cpu_count() or 0))


if __name__ == "__main__":
    main()
