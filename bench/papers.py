#!/usr/bin/env python3
"""The papers in the real kelvra under a private Xvfb, on the billing proof app with two 200-line invoices among
many invoice items: (a) "Print / send" until the preview is drawn, once pressed a while after the invoice's page
has opened (the page reads the paper ahead once it is quiet) and once pressed as soon as the page shows it, (b) "Edit"
until the invoice sheet is drawn with its lines, and (c) a new quote of 3 options × 20 lines saved as a draft until
its page closes, each beside the commands that read what it shows (for the preview read ahead, the read ahead and
the check at the press), recorded in that run and replayed bare through the page's bridge. Runs alternate which
preview goes first, so each is met in a fresh app as often as the other. Prints medians, the command counts, the
ratios and the machine's load; it never fails on a time. PAPERS_BENCH_SHOW=1 prints when each command was sent and
answered.

    bench/papers.py [--build DIR] [--runs N] [--items N] [--products N]
"""
import argparse
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import apps_e2e  # noqa: E402
from papers_e2e import PICK, click, go, rows  # noqa: E402
from schedule import settle  # noqa: E402

# Starts recording, clicks the button, answers when (ms) the condition held.
TIMED = """const done = arguments[arguments.length - 1];
const [label, within, kind] = [arguments[0], arguments[1], arguments[2]];
const ready = () => kind === 'sheet' ? document.querySelectorAll('.inv-sheet .lines-ed-row').length >= 200
  : (() => { const f = document.querySelector('.papers-send iframe'); return !!f && f.style.visibility === 'visible'; })();
window.__kelvraSent = [];
const t0 = performance.now();
// The preview's phases: when its frame is put in the page, when the frame's load fires, when it shows.
// The load is caught on the way down, before the page's own handler shows the frame.
const at = {};
const loaded = (e) => { if (e.target.tagName === 'IFRAME' && at.load === undefined) at.load = performance.now() - t0; };
document.addEventListener('load', loaded, true);
const look = () => {
  if (kind !== 'sheet' && at.frame === undefined && document.querySelector('.papers-send iframe')) at.frame = performance.now() - t0;
  if (ready()) { obs.disconnect(); clearInterval(tick); document.removeEventListener('load', loaded, true);
    // Only what the frame waited on: the dialog asks for the record's files once it is open.
    const backs = (window.__kelvraSent || []).map(s => s.back - t0).filter(b => at.frame === undefined || b <= at.frame);
    done({ms: performance.now() - t0, commands: backs.length ? Math.max(...backs) : 0, t0, ...at}); } };
const obs = new MutationObserver(look);
obs.observe(document.documentElement, {subtree: true, childList: true, characterData: true, attributes: true});
const tick = setInterval(look, 20);
[...document.querySelectorAll(within + ' button')].find(b => b.textContent.trim() === label).click();"""

REPLAY = """const done = arguments[arguments.length - 1];
(async () => {
  const t0 = performance.now();
  for (const s of arguments[0]) { try { await window.__KELVRA__.invoke(s.name, s.args); } catch (e) {} }
  done(performance.now() - t0);
})();"""

# The frame's price apart: the shown paper's own address loaded again in a frame of the preview's size, and a
# one-line page; answers both loads in ms.
FRAME_ALONE = """const done = arguments[arguments.length - 1];
const shown = document.querySelector('.papers-send iframe');
const load = (src) => new Promise((ok) => {
  const f = document.createElement('iframe');
  f.setAttribute('sandbox', '');
  f.style.cssText = 'position:fixed;left:0;top:0;width:860px;height:1180px;border:0;transform:scale(0.5);transform-origin:0 0;';
  const t0 = performance.now();
  f.onload = () => { const ms = performance.now() - t0; f.remove(); ok(ms); };
  f.src = src;
  document.body.appendChild(f);
});
(async () => {
  const tiny = URL.createObjectURL(new Blob(['<!doctype html><p>x</p>'], {type: 'text/html'}));
  const one = await load(tiny);
  const paper = await load(shown.src);
  URL.revokeObjectURL(tiny);
  done([paper, one]);
})();"""

SHEET, PREVIEW = "sheet", "preview"
# The two 200-line invoices: one preview each, so neither finds what the other read.
BIG = ("INV-BIG", "INV-BIG2")
AHEAD, AT_ONCE = "print/send, read ahead", "print/send, pressed as the page opens"

# Types a quote of `options` options of `lines` lines each, a tick between steps so React has drawn each one.
QUOTE_LINES = """const done = arguments[arguments.length - 1];
const [options, lines] = [arguments[0], arguments[1]];
const tick = () => new Promise(r => setTimeout(r, 0));
const button = (t) => [...document.querySelectorAll('.q-page button')].find(b => b.textContent.trim() === t);
const type = (i, v) => { Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, v);
  i.dispatchEvent(new Event('input', {bubbles: true})); };
(async () => {
  for (let o = 0; o < options; o++) {
    if (o > 0) { (button('+ Offer a second option') || button('+ another option')).click(); await tick(); }
    for (let n = 0; n < lines; n++) {
      if (n > 0) { button('+ Line').click(); await tick(); }
      const row = [...document.querySelectorAll('.q-line')].at(-1);
      type(row.querySelector("input[aria-label='Price each']"), String(100 + n) + '.00'); await tick();
      type(row.querySelector("input[aria-label='Quantity']"), '2'); await tick();
    }
  }
  done(document.querySelectorAll('.q-tab').length + ' ' + document.querySelectorAll('.q-line').length);
})();"""

# Saves the quote as a draft; answers when (ms) its page has closed.
SAVE_QUOTE = """const done = arguments[arguments.length - 1];
window.__kelvraSent = [];
const t0 = performance.now();
const look = () => {
  const bad = document.querySelector('.papers-bar [role=alert]');
  if (bad || !document.querySelector('.q-page')) { clearInterval(tick); done(bad ? bad.textContent : performance.now() - t0); } };
const tick = setInterval(look, 5);
[...document.querySelectorAll('.papers-bar button')].find(b => b.textContent.trim() === 'Keep as a draft').click();"""


def fill(run, items, products):
    prod = run.table("Products")
    pcols = [c["name"] for c in prod["columns"]]
    for start in range(0, products, 20000):
        batch = [{"sku": "BP-%06d" % n, "product_name": "Bench product %d" % n, "unit_price": "10.00", "unit": "each"}
                 for n in range(start, min(products, start + 20000))]
        run.invoke("append_rows", {"req": {"id": prod["id"], "rows": [[v.get(c, "") for c in pcols] for v in batch]}})
    cust = run.table("Customers")
    ccols = [c["name"] for c in cust["columns"]]
    who = {"customer_id": "CUST-0900", "account_name": "Harbour Lane Bakery", "status": "Active"}
    run.invoke("append_rows", {"req": {"id": cust["id"], "rows": [[who.get(c, "") for c in ccols]]}})
    inv = run.table("Invoices")
    icols = [c["name"] for c in inv["columns"]]
    for no in BIG:
        head = {"invoice_no": no, "customer_id": "CUST-0001", "invoice_date": "2026-06-01", "status": "Draft", "tax_rate": "8"}
        run.invoke("append_rows", {"req": {"id": inv["id"], "rows": [[head.get(c, "") for c in icols]]}})
    t = run.table("Invoice items")
    lcols = [c["name"] for c in t["columns"]]
    batch = []
    for n in range(items):
        v = {"item_no": "IT-%07d" % n, "invoice_no": BIG[n // 200] if n < 200 * len(BIG) else "INV-F%05d" % (n // 4), "sku": "SKU-1001",
             "quantity": "1", "unit": "hour", "unit_price": "145.00"}
        batch.append([v.get(c, "") for c in lcols])
        if len(batch) == 20000:
            run.invoke("append_rows", {"req": {"id": t["id"], "rows": batch}})
            batch = []
    if batch:
        run.invoke("append_rows", {"req": {"id": t["id"], "rows": batch}})
    run.invoke("business_set", {"business": {"name": "Acme"}})


def open_invoice(run, key):
    """Opens the invoice's page from the list; answers once its "Print / send" can be pressed."""
    wd = run.wd
    go(run, "Invoices")
    wd.run("window.__kelvraSent = []; return true")
    wd.until(lambda: wd.run("const b = [...document.querySelectorAll('.proof-list button')].find(b => b.innerText.trim() === arguments[0]);"
                            "if (!b) return false; b.click(); return true", key), key)
    wd.until(lambda: wd.run("const h = document.querySelector('.proof-record h2');"
                            "return [...document.querySelectorAll('.proof-papers button')].some(b => b.textContent.trim() === 'Print / send')"
                            " && (!h || h.textContent === arguments[0])", key), "the invoice's Print / send")


def read_ahead(sent):
    """The commands of the read ahead: those sent after the page's own reads, once it had been quiet a while."""
    out = []
    for c in sorted(sent, key=lambda c: c["sent"]):
        if out and c["sent"] - max(x["back"] for x in out) >= 250:
            out = []
        out.append(c)
    return out if out and out[0]["name"] == "list_datasets" else []


def preview(run, key, case):
    wd = run.wd
    open_invoice(run, key)
    ahead = []
    if case == AHEAD:
        settle(wd)
        ahead = read_ahead(wd.run("return window.__kelvraSent") or [])
        if not ahead:
            raise RuntimeError("nothing was read ahead: %s" % [c["name"] for c in wd.run("return window.__kelvraSent") or []])
    got = wd.run_async(TIMED, "Print / send", ".proof-papers", PREVIEW)
    ms = got["ms"]
    sent = wd.run("return window.__kelvraSent") or []
    # What read the paper shown: the read ahead, and what the press sent before the frame was in.
    cmds = ahead + [c for c in sent if "frame" not in got or c["sent"] <= got["t0"] + got["frame"]]
    if os.environ.get("PAPERS_BENCH_SHOW"):
        t0 = cmds[0]["sent"] if cmds else 0
        print(case, [(x["name"], round(x["sent"] - t0), round(x["back"] - t0)) for x in cmds], flush=True)
    bare = wd.run_async(REPLAY, cmds)
    # Where the preview's time goes: the commands as the page waited on them, the paper built and put in its frame,
    # the frame's own layout up to its load, and the page showing it after; then the frame's price apart.
    alone = wd.run_async(FRAME_ALONE)
    phases = (got["commands"], got.get("frame", 0) - got["commands"], got.get("load", 0) - got.get("frame", 0),
              ms - got.get("load", 0), *alone)
    click(run, "Done", ".papers-send")
    return (ms, bare, len(cmds)), phases


def one_run(run, items, products, ahead_first):
    wd = run.wd
    apps_e2e.set_up_and_tour(run)
    fill(run, items, products)
    wd.click_on("//div[@data-group='plugins']//button[starts-with(normalize-space(.), 'Plugins')]", using="xpath")
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), %r)]" % apps_e2e.APP, using="xpath")
    wd.find(".plh", 120)
    out = {}
    cases = (AHEAD, AT_ONCE) if ahead_first else (AT_ONCE, AHEAD)
    for key, case in zip(BIG, cases):
        out[case], out[case + " phases"] = preview(run, key, case)
    open_invoice(run, BIG[0])
    got = wd.run_async(TIMED, "Edit", ".proof-papers", SHEET)
    sent = wd.run("return window.__kelvraSent") or []
    if os.environ.get("PAPERS_BENCH_SHOW"):
        print("edit", [(x["name"], round(x["sent"] - got["t0"]), round(x["back"] - got["t0"])) for x in sent], flush=True)
    out["edit"] = (got["ms"], wd.run_async(REPLAY, sent), len(sent))
    assert rows(run, "Invoices")
    out["quote 3 × 20 saved"] = save_quote(run)
    return out


def count(run, name):
    return run.table(name)["rows"]


def save_quote(run):
    wd = run.wd
    go(run, "Estimates")
    click(run, "New quote")
    wd.until(lambda: wd.run("const k = document.querySelector('.q-page .papers-kicker'); return k && !k.textContent.includes('…')"), "the quote's key")
    wd.click_on(".q-party button[aria-label='Customer']")
    wd.until(lambda: wd.run(PICK, "Harbour Lane Bakery"), "a customer to pick")
    wd.until(lambda: wd.run("return !!document.querySelector('.q-chip b')"), "the customer's chip")
    drawn = wd.run_async(QUOTE_LINES, 3, 20)
    assert drawn == "3 20", drawn
    before = count(run, "Estimate lines")
    ms = wd.run_async(SAVE_QUOTE)
    assert not isinstance(ms, str), ms
    sent = wd.run("return window.__kelvraSent") or []
    saved = count(run, "Estimate lines")
    assert saved - before == 60, (before, saved)
    bare = wd.run_async(REPLAY, sent)
    # The replay writes its rows too: a replay that failed part way would look fast.
    assert count(run, "Estimate lines") - saved == 60, "the bare replay wrote every line"
    return ms, bare, len(sent)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "build"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--items", type=int, default=1000000)
    ap.add_argument("--products", type=int, default=100000)
    a = ap.parse_args()
    b = os.path.abspath(a.build)
    os.environ["KELVRA_PROOF_APP"] = "1"
    got = {}
    for i in range(a.runs):
        run = apps_e2e.Run(os.path.join(b, "src", "app", "kelvra"), os.path.join(b, "kelvra-call"),
                           os.path.join(b, "tests", "fakes", "kelvra-fake-account-service"), os.path.join(b, "bench-artifacts"))
        try:
            run.open()
            for k, v in one_run(run, a.items, a.products, i % 2 == 0).items():
                got.setdefault(k, []).append(v)
        finally:
            run.close()
    load = os.getloadavg()[0]
    for k, vs in got.items():
        if k.endswith(" phases"):
            med = [statistics.median(v[i] for v in vs) for i in range(6)]
            print("  %s: commands as waited %.0f ms, paper into its frame %.0f ms, the frame's layout to its load %.0f ms,"
                  " shown after %.0f ms; the same paper in a frame alone %.0f ms, a one-line page %.0f ms" % (k, *med))
            continue
        ms = statistics.median(v[0] for v in vs)
        bare = statistics.median(v[1] for v in vs)
        what = "%s (%d products)" % (k, a.products) if k.startswith("quote") else "%s on a 200-line invoice among %d items" % (k, a.items)
        if k in (AHEAD, AT_ONCE):
            # Marked *: the app's first preview, the first paper its page lays out.
            what += " (each: %s ms)" % ", ".join("%.0f%s" % (v[0], "*" if (n % 2 == 0) == (k == AHEAD) else "") for n, v in enumerate(vs))
        print("%s: %.0f ms; its %d commands bare: %.0f ms; ratio %.2f (load %.1f)"
              % (what, ms, vs[0][2], bare, ms / bare if bare else float("nan"), load))


if __name__ == "__main__":
    main()
