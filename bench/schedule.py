#!/usr/bin/env python3
"""The team schedule and the new-record dialog in the real kelvra under a private Xvfb, on the billing proof
app with a big team's tables (500 people, 1M time entries, 1M tickets with 1M helper rows, 100k days off,
100k follow-ups, 100k customers): "›" until the next week is drawn (the page reads the next week ahead once it is
quiet), "‹" to a week not read ahead, and New → Invoice until its first field has the cursor, each beside the
commands that read what it shows (for "›" the read ahead and any sent at the press), recorded in that run and
replayed bare through the page's bridge. Prints medians, the command counts, the ratios and the machine's load;
never fails on a time. BENCH_DETAIL=1 prints when each command was sent and answered.

    bench/schedule.py [--build DIR] [--runs N] [--scale F]
"""
import argparse
import datetime
import os
import statistics
import time
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from apps_e2e import Run  # noqa: E402
from schedule_e2e import open_app  # noqa: E402

# Writes n generated rows into a table through the bridge, a chunk at a time (the page allows no eval, so each
# table's generator is written out here).
SEED = """const done = arguments[arguments.length - 1];
const [id, name, from, n, start] = [arguments[0], arguments[1], arguments[2], arguments[3], arguments[4]];
const t0 = new Date(start + 'T00:00:00');
const day = (k) => { const d = new Date(t0); d.setDate(d.getDate() + k); return d.toISOString().slice(0, 10); };
const p = (v, w) => String(v).padStart(w, '0');
const make = {
  'Employees': (i) => ['E' + p(i, 4), 'Person ' + i, '', i % 10 === 0 ? 'Inactive' : 'Active'],
  'Customers': (i) => ['C' + p(i, 6), 'Customer ' + i, '', '', 'Active', '', ''],
  'Tickets': (i) => ['T' + p(i, 7), 'C' + p(i % 100000, 6), 'Job ' + i, i % 4 === 0 ? 'Closed' : 'Open',
    day(i % 730) + (i % 3 ? ' ' + p(8 + i % 9, 2) + ':30' : ''), '2', 'E' + p(i % 500, 4), 'Field'],
  'Ticket helpers': (i) => ['H' + i, 'T' + p(i, 7), 'E' + p((i + 7) % 500, 4), 'Helping'],
  'Time entries': (i) => ['TE' + i, day(i % 730), 'E' + p(i % 500, 4), '4', i % 20 === 0 ? 'Unpaid' : 'Worked', '', '', ''],
  'Time off': (i) => ['TO' + i, 'E' + p(i % 500, 4), day(i % 730), 'Taken', i % 2 ? '8' : '4', i % 5 ? 'Vacation' : 'Sick leave'],
  'Next steps': (i) => ['S' + i, 'E' + p(i % 500, 4), day(i % 730), (1 + i % 12) + ':15 pm', 'Call ' + i, ''],
}[name];
(async () => {
  for (let at = from; at < n; at += 50000) {
    const rows = [];
    for (let i = at; i < Math.min(n, at + 50000); i++) rows.push(make(i));
    await window.__KELVRA__.invoke('append_rows', {req: {id, rows, start_col: 0}});
  }
  done(true);
})().catch(e => done(String(e)));"""

# Presses a button and answers when (ms) the condition holds, with the commands the page sent meanwhile.
PRESS = """const done = arguments[arguments.length - 1];
const [css, kind, want] = [arguments[0], arguments[1], arguments[2]];
const until = kind === 'week'
  ? () => { const s = document.querySelector('.sched'); const k = document.querySelector('.sched-kicker');
            return !!s && s.getAttribute('aria-busy') === 'false' && !!k && k.textContent.startsWith(want); }
  : () => { const a = document.activeElement; return !!a && !!a.closest('[role=dialog] .nr-field'); };
window.__kelvraSent = [];
const t0 = performance.now();
// Names, arguments and times only: the answers stay in the page.
const brief = () => window.__kelvraSent.map((s) => ({name: s.name, args: s.args, sent: s.sent, back: s.back}));
let lastAnswer = 0, answers = 0;
window.__answeredAt = [];
const look = () => {
  if (window.__kelvraSent.length !== answers) { answers = window.__kelvraSent.length; lastAnswer = performance.now() - t0;
    window.__answeredAt.push([window.__kelvraSent[answers - 1].name, Math.round(lastAnswer)]); }
  if (until() && !met) { met = performance.now() - t0; obs.disconnect(); clearInterval(tick);
    // The frame that shows it: the next task after the next animation frame.
    requestAnimationFrame(() => setTimeout(() => done([met, brief(), lastAnswer, performance.now() - t0, t0]), 0)); }
};
let met = 0;
const obs = new MutationObserver(look);
obs.observe(document.documentElement, {subtree: true, childList: true, characterData: true, attributes: true});
const tick = setInterval(look, 5);
setTimeout(() => { obs.disconnect(); clearInterval(tick); const a = document.activeElement;
  const k = document.querySelector('.sched-kicker'), s = document.querySelector('.sched');
  done([null, brief(), kind === 'week' ? (s && s.getAttribute('aria-busy')) + ' ' + (k && k.textContent)
    : !!document.querySelector('[role=dialog]') + ' ' + (a ? a.outerHTML.slice(0, 120) : ''), null]); }, 20000);
document.querySelector(css).click();"""

REPLAY = """const done = arguments[arguments.length - 1];
(async () => {
  const t0 = performance.now();
  for (const s of arguments[0]) { try { await window.__KELVRA__.invoke(s.name, s.args); } catch (e) { /* as the page met it */ } }
  done(performance.now() - t0);
})();"""

def seed(run, scale):
    start = (datetime.date.today() - datetime.timedelta(days=365)).isoformat()
    n = lambda k: max(1, int(k * scale))  # noqa: E731
    sizes = [("Employees", 500), ("Customers", n(100000)), ("Tickets", n(1000000)), ("Ticket helpers", n(1000000)),
             ("Time entries", n(1000000)), ("Time off", n(100000)), ("Next steps", n(100000))]
    for name, count in sizes:
        for at in range(0, count, 200000):  # each script within the driver's two minutes
            got = run.wd.run_async(SEED, run.table(name)["id"], name, at, min(count, at + 200000), start)
            if got is not True:
                raise RuntimeError("seeding %s failed: %s" % (name, got))
    run.wd.run("window.__KELVRA__.emit('qy:changed', {from: 'bench', ids: null, ws: null}); return true")


def dialog_reads(sent):
    """The dialog's reads as the separate commands: the page asks them in one call, each part as that command answers it."""
    out = []
    for s in sent:
        a = s["args"]
        if s["name"] in ("fields_get", "relationships_get", "next_key"):
            out.append(s)
        elif s["name"] == "new_record_reads":
            out.append({"name": "fields_get", "args": {"table": a["table"]}})
            if a.get("items") is not None:
                out.append({"name": "fields_get", "args": {"table": a["items"]}})
            out.append({"name": "relationships_get", "args": {}})
            if a.get("column") is not None:
                out.append({"name": "next_key", "args": {k: a.get(k) for k in ("table", "column", "format", "prefix", "today", "first")}})
    return out


# The commands recorded since the last look, without their answers, and a fresh record.
TAKE = """const s = (window.__kelvraSent || []).map((c) => ({name: c.name, args: c.args, sent: c.sent, back: c.back}));
window.__kelvraSent = []; return [s, performance.now()];"""


def settle(wd, quiet=1.5):
    """Until the page has had no command answered for `quiet` seconds: the read ahead is back."""
    last, since = -1, time.monotonic()
    while time.monotonic() - since < quiet:
        n = wd.run("return (window.__kelvraSent || []).length")
        if n != last:
            last, since = n, time.monotonic()
        time.sleep(0.1)


def detail(what, ms, cmds, origin):
    if os.environ.get("BENCH_DETAIL"):
        print("%s: shown at %.0f ms; commands (sent, answered, ms from the press): %s" % (what, ms, ", ".join(
            "%s %.0f-%.0f" % (c["name"], c["sent"] - origin, c["back"] - origin) for c in cmds)))


def kicker_after(weeks):
    monday = datetime.date.today() - datetime.timedelta(days=datetime.date.today().weekday()) + datetime.timedelta(days=7 * weeks)
    return "Team schedule \u00b7 %s %d" % (monday.strftime("%b"), monday.day)


def one_run(run, scale):
    wd = run.wd
    open_app(run)
    seed(run, scale)
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Team schedule']", using="xpath")
    wd.until(lambda: wd.run("const s = document.querySelector('.sched'); return !!s && s.getAttribute('aria-busy') === 'false'"), "the week read", timeout=600)
    wd.run(TAKE)
    week, back, carry = [], [], []
    for k, button, rows in ((1, "Next", week), (2, "Next", week), (3, "Next", week), (2, "Previous", back), (1, "Previous", back)):
        settle(wd)
        ahead = carry + wd.run(TAKE)[0]
        ms, sent, answered, drawn, t0 = wd.run_async(PRESS, ".sched-bar button[aria-label='%s week']" % button, "week", kicker_after(k))
        if ms is None:
            raise RuntimeError("the week was never drawn: %s" % answered)
        # What read the week shown: for "›" the read ahead, and whatever the press sent before the week was on screen.
        cmds = (ahead if button == "Next" else []) + [c for c in sent if c["sent"] < t0 + ms]
        detail("%s to week %d" % (button, k), ms, cmds, t0)
        settle(wd)
        # Sent once the week was shown: the read ahead of the week after it.
        carry = [c for c in sent if c["sent"] >= t0 + ms] + wd.run(TAKE)[0]
        bare = wd.run_async(REPLAY, cmds)
        rows.append((ms, bare, len(cmds), answered, drawn))
    dialog = []
    # The dialog is opened where invoices are listed, as a person adds one.
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Invoices']", using="xpath")
    wd.until(lambda: wd.run("return !document.querySelector('.sched')"), "the invoices screen")
    for _ in range(5):
        wd.click_on("button[aria-label='Make something new']")
        wd.find("[role=menu]")
        got = wd.run_async(PRESS, "[role=menu] button[role=menuitem]", "field", "")
        ms, sent, answered = got[:3]
        settle(wd)
        if ms is None:
            raise RuntimeError("the dialog's first field never had the cursor: %s" % answered)
        reads = dialog_reads(sent)
        bare = wd.run_async(REPLAY, reads)
        dialog.append((ms, bare, len(reads), answered, got[3]))
        if os.environ.get("BENCH_DETAIL"):
            print("dialog: %.0f ms, answers at %r" % (ms, wd.run("return window.__answeredAt")))
        wd.keys("\ue00c")  # Escape
        wd.until(lambda: wd.run("return !document.querySelector('[role=dialog]')"), "the dialog closed")
    return week, back, dialog


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--scale", type=float, default=1.0)
    a = ap.parse_args()
    b = os.path.abspath(a.build)
    os.environ["KELVRA_PROOF_APP"] = "1"
    week, back, dialog = [], [], []
    for _ in range(a.runs):
        run = Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"),
                  os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"), os.path.join(b, "bench-artifacts"))
        try:
            run.open()
            w, p, d = one_run(run, a.scale)
            week += w
            back += p
            dialog += d
        finally:
            run.close()
    load = os.getloadavg()[0]
    for what, rows, target in (("\u201c\u203a\u201d to the week drawn, read ahead", week, 1.2),
                                ("\u201c\u2039\u201d to a week not read ahead", back, 1.2), ("New to the first field focused", dialog, 1.2)):
        ms = statistics.median(r[0] for r in rows)
        bare = statistics.median(r[1] for r in rows)
        answered = statistics.median(r[3] for r in rows)
        drawn = statistics.median(r[4] for r in rows)
        print("%s: %.0f ms (last answer at %.0f ms, its frame drawn at %.0f ms); the same %d commands bare: %.0f ms; ratio %.2f (target <= %.1f); load %.1f on %d cores"
              % (what, ms, answered, drawn, rows[0][2], bare, ms / bare if bare else float("nan"), target, load, os.cpu_count() or 0))


if __name__ == "__main__":
    main()
