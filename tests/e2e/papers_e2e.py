#!/usr/bin/env python3
"""The papers in the real kelvra under Xvfb, through WebKitWebDriver, on the billing proof app: Products →
"Start from a list" → IT services adds its six usual products; an invoice of three of them for a customer
in Connecticut stores 6.35 % of 410.00 as 26.04; "Print / send" asks who the invoices are from first, and
"Print it" puts the page in the hidden print frame with the tax line, the total and the business's name; designing the paper hides the note, keeps the design as
"Lean" and makes it the default; a quote of 500.00 less 10 % at 8 % comes to 486.00, and with a second option
saves two rows in one group.

    papers_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402
from display import PATIENCE  # noqa: E402

NAME = "Acme & <Sons>"

# A button by its text, clicked on the page; false while there is none.
CLICK = """const b = [...document.querySelectorAll(arguments[1] + ' button')].find(b => !b.disabled &&
  (b.textContent.trim() === arguments[0] || (b.firstElementChild && b.firstElementChild.textContent.trim() === arguments[0])));
if (!b) return false; b.click(); return true;"""

# React hears typing through the value setter and a bubbling input event.
TYPE = """const i = document.querySelector(arguments[0]);
if (!i) return false;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, arguments[1]);
i.dispatchEvent(new Event('input', {bubbles: true})); return true;"""


# The hidden frame the page prints from, once its page has loaded.
PRINT_FRAME = """const f = document.querySelector('iframe[aria-hidden=true]');
const d = f && f.contentDocument;
return d && d.body && d.body.innerText.includes('Invoice') ? {sandbox: f.getAttribute('sandbox'), text: d.body.innerText} : null;"""


def click(run, text, within="body", what=None):
    wd = run.wd
    wd.until(lambda: wd.run(CLICK, text, within), what or "the button \u201c%s\u201d" % text)


def rows(run, name):
    t = run.table(name)
    page = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 100}})
    cols = [c["name"] for c in t["columns"]]
    return [dict(zip(cols, r)) for r, rid in zip(page["rows"], page["rids"]) if rid is not None]


def go(run, label):
    run.wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)=%r]" % label, using="xpath")


def starter_products(run):
    wd = run.wd
    apps_e2e.set_up_and_tour(run)
    wd.click_on("//div[@data-group='plugins']//button[starts-with(normalize-space(.), 'Plugins')]", using="xpath")
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), %r)]" % apps_e2e.APP, using="xpath")
    wd.find(".plh", 2 * PATIENCE)
    go(run, "Products")
    click(run, "Start from a list")
    wd.until(lambda: wd.run("return !!document.querySelector('.papers-starter .papers-kind:not([disabled])')"), "the kinds to pick from")
    wd.until(lambda: wd.run("const b = [...document.querySelectorAll('.papers-kind')].find(b => b.innerText.startsWith('IT services'));"
                            "if (!b) return false; b.click(); return true"), "IT services")
    click(run, "Add 6 products")
    wd.until(lambda: wd.run("return !document.querySelector('.papers-starter')"), "the list added and closed")
    names = [r["product_name"] for r in rows(run, "Products") if r["category"] == "Services"]
    want = ["Consulting hour", "Remote support", "On-site visit", "Workstation setup", "Managed services", "Software installation"]
    check(sorted(names) == sorted(want), "IT services adds its six usual products (%r)" % names)


def invoice_tax(run):
    wd = run.wd
    prods = {r["product_name"]: r for r in rows(run, "Products")}
    cust = run.table("Customers")
    cols = [c["name"] for c in cust["columns"]]
    row = {"customer_id": "CUST-0100", "account_name": "Nutmeg Dental", "email": "office@nutmeg.test", "status": "Active",
           "street": "1 Elm St", "city": "Hartford", "state": "CT", "zip": "06103"}
    run.invoke("append_rows", {"req": {"id": cust["id"], "rows": [[row.get(c, "") for c in cols]]}})
    inv = run.table("Invoices")
    icols = [c["name"] for c in inv["columns"]]
    head = {"invoice_no": "INV-0100", "customer_id": "CUST-0100", "invoice_date": "2026-06-01", "status": "Open",
            "tax_rate": "6.35", "due_date": "2026-07-01"}
    run.invoke("append_rows", {"req": {"id": inv["id"], "rows": [[head.get(c, "") for c in icols]]}})
    items = run.table("Invoice items")
    lcols = [c["name"] for c in items["columns"]]
    lines = [("Consulting hour", "1"), ("Remote support", "1"), ("Managed services", "3")]
    body = []
    for n, (name, qty) in enumerate(lines):
        p = prods[name]
        v = {"item_no": "IT-%d" % n, "invoice_no": "INV-0100", "sku": p["sku"], "quantity": qty, "unit": p["unit"], "unit_price": p["unit_price"]}
        body.append([v.get(c, "") for c in lcols])
    run.invoke("append_rows", {"req": {"id": items["id"], "rows": body}})
    run.invoke("lookups_refresh_dependents", {"changedTable": "Invoice items"})
    got = wd.until(lambda: next(([r["subtotal"], r["tax"], r["total"]] for r in rows(run, "Invoices")
                                 if r["invoice_no"] == "INV-0100" and r["tax"]), None), "the invoice's worked-out figures")
    check([float(x) for x in got] == [410.0, 26.04, 436.04], "6.35 %% of 410.00 is stored as 26.04 (%r)" % (got,))


def print_it(run):
    wd = run.wd
    wd.run("window.__KELVRA__.emit('qy:changed', {from: 'papers-e2e', ids: null, ws: null}); return true")
    go(run, "Invoices")
    wd.until(lambda: wd.run("const b = [...document.querySelectorAll('.proof-list button')].find(b => b.innerText.trim() === 'INV-0100');"
                            "if (!b) return false; b.click(); return true"), "INV-0100 in the list")
    click(run, "Print / send", ".proof-papers")
    title = wd.until(lambda: wd.run("const h = document.querySelector('.papers-business h2'); return h && h.innerText.trim()"), "the business form")
    check(title == "Who are these invoices from?", "the business details come first (%r)" % title)
    wd.until(lambda: wd.run(TYPE, "[aria-label='Business name']", NAME), "the name typed")
    click(run, "Save", ".papers-business")
    wd.until(lambda: wd.run("const f = document.querySelector('.papers-send iframe'); return !!f && f.style.visibility === 'visible'"),
             "the send view's preview drawn")
    kicker = wd.run("return document.querySelector('.papers-send .papers-kicker').textContent.trim()")
    check(kicker == "Invoice INV-0100 · Nutmeg Dental", "the kicker names the invoice and who it's to (%r)" % kicker)
    stored = run.invoke("business_get")
    check(stored.get("name") == NAME, "the business name is stored (%r)" % stored.get("name"))
    click(run, "Print it", ".papers-ways")
    # A view driven by WebDriver drops window.print() before it reaches the app, so the page printed is read
    # from its frame: same-origin, its own script off.
    frame = wd.until(lambda: wd.run(PRINT_FRAME), "the print frame with its page")
    check(frame["sandbox"] == "allow-same-origin allow-modals", "the print frame runs no script of its own (%r)" % frame["sandbox"])
    for want in ["Tax at 6.35%", "436.04", NAME, "Nutmeg Dental"]:
        check(want in frame["text"], "the printed page holds %r" % want)
    wd.until(lambda: wd.run("const b = [...document.querySelectorAll('.papers-way b')].find(b => b.textContent === 'Print it'); return !!b"),
             "“Print it” again once printing has started")
    shot(run.desk, run.artifacts, "papers-e2e-send.png")


def design(run):
    wd = run.wd
    click(run, "Done", ".papers-send")
    click(run, "Design the paper", ".proof-papers")
    wd.until(lambda: wd.run("const h = [...document.querySelectorAll('.inv-handle')].find(h => h.textContent.includes('A note on this invoice'));"
                            "if (!h) return false; h.querySelector('button').click(); return true"), "the note's handle")
    wd.until(lambda: "hidden on the paper" in wd.run("return document.querySelector('.inv-sheet').textContent"), "the note marked hidden")
    click(run, "Save as…", ".inv-design")
    wd.until(lambda: wd.run(TYPE, ".inv-design [aria-label='Template name']", "Lean"), "the name typed")
    click(run, "Keep", ".inv-design")
    click(run, "Use by default", ".inv-design")
    stored = wd.until(lambda: (lambda t: t if '"invoice":"lean"' in t.replace(" ", "") else None)(run.invoke("doc_templates_get")),
                      "the default stored")
    s = json.loads(stored)
    lean = next(t for t in s["templates"] if t["id"] == "lean")
    check(lean["name"] == "Lean" and {"id": "note", "hidden": True} in lean["blocks"], "“Lean” is kept with the note hidden (%r)" % lean)
    check(s["defaults"] == {"invoice": "lean"}, "and is the default for invoices (%r)" % s["defaults"])


SIDE = """const c = document.querySelector("section[aria-label='It adds up to']");
return c ? [...c.querySelectorAll('tr')].map(r => [...r.querySelectorAll('td')].map(d => d.textContent.trim())) : null;"""


def quote(run):
    wd = run.wd
    run.invoke("business_set", {"business": dict(run.invoke("business_get"), tax_rate="8")})
    go(run, "Estimates")
    click(run, "New quote")
    wd.until(lambda: wd.run("const k = document.querySelector('.q-page .papers-kicker'); return k && !k.textContent.includes('…')"), "the quote's key")
    wd.click_on(".q-party button[aria-label='Customer']")
    wd.until(lambda: wd.run("const o = [...document.querySelectorAll('[role=option]')].find(o => o.textContent.includes('Nutmeg Dental'));"
                            "if (!o) return false; o.click(); return true"), "Nutmeg Dental to pick")
    wd.until(lambda: wd.run("return !!document.querySelector('.q-chip b')"), "the customer's chip")
    wd.until(lambda: wd.run(TYPE, ".q-line input[aria-label='Price each']", "500.00"), "the price typed")
    click(run, "+ Discount", "section[aria-label='Discount']")
    wd.until(lambda: wd.run(TYPE, "section[aria-label='Discount'] input[aria-label='Discount']", "10%"), "the discount typed")
    side = wd.until(lambda: (lambda r: r if r and any("486.00" in " ".join(x) for x in r) else None)(wd.run(SIDE)), "the quote's total")
    flat = [" ".join(r) for r in side]
    check(any(x.startswith("Less") and x.endswith("− 50.00") for x in flat), "10%% off shows − 50.00 (%r)" % flat)
    check("Tax · 8% 36.00" in flat and "Total 486.00" in flat, "Tax · 8%% 36.00 and the total 486.00 (%r)" % flat)
    click(run, "+ Offer a second option", ".q-tabs")
    wd.until(lambda: wd.run("return document.querySelectorAll('.q-tab').length === 2"), "a second option")
    wd.until(lambda: wd.run(TYPE, ".q-line input[aria-label='Price each']", "300.00"), "the second option's price")
    click(run, "Save, then send", ".papers-bar")
    wd.until(lambda: wd.run("return !document.querySelector('.q-page')"), "the quote saved")
    saved = [r for r in rows(run, "Estimates") if r["customer_id"] == "CUST-0100"]
    groups = {r["option_group"] for r in saved}
    check(len(saved) == 2 and len(groups) == 1 and saved[0]["estimate_no"] in groups,
          "two quote rows in one group (%r)" % [(r["estimate_no"], r["option_group"], r["option_label"], r["total"]) for r in saved])
    check(sorted(r["total"] for r in saved) == ["324.00", "486.00"], "each with its own total")


TESTS = [(starter_products, 200), (invoice_tax, 90), (print_it, 150), (design, 120), (quote, 150)]


def main(kelvra, call, fake, artifacts):
    os.environ["KELVRA_PROOF_APP"] = "1"
    return run_suite(TESTS, lambda: apps_e2e.Run(kelvra, call, fake, artifacts), artifacts, "papers-e2e", start_limit=240, total=600)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
