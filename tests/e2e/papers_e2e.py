#!/usr/bin/env python3
"""The papers in the real kelvra under Xvfb, through WebKitWebDriver, on the billing proof app: Products →
"Start from a list" → IT services adds its six usual products; an invoice of three of them for a customer
in Connecticut, typed on its page, stores 6.35 % of 410.00 as 26.04; "Print / send" asks who the invoices are from
first, and "Print it" puts the page in the hidden print frame with the tax line, the total and the business's name;
"Save as a PDF" hands the viewer a PDF of it; "Email it" sends it with its PDF through the SMTP sink of tests/fakes; designing the paper hides the note, keeps the design as
"Lean" and makes it the default; a quote line takes a product, its price and its picture from the line's own list;
a quote of 500.00 less 10 % at 8 % comes to 486.00, and with a second option saves two rows in one group.

    papers_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import base64
import email
import email.policy
import json
import os
import queue
import re
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
import pdf_e2e  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402
from display import ANSWER_SAVE, PATIENCE  # noqa: E402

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


# The invoice typed on its page; print_it and email_it open it.
INVOICE = {}

# The nth line's picker for a column, opened; false while there is none.
OPEN_LINE_PICK = """const r = document.querySelectorAll('.lines-ed-row')[arguments[0]];
const b = r && r.querySelector("button[aria-label='" + arguments[1] + "']");
if (!b) return false; b.click(); return true;"""

# A choice of the open picker whose text holds the words, clicked.
PICK = """const o = [...document.querySelectorAll('[role=option]')].find(o => o.textContent.includes(arguments[0]));
if (!o) return false; o.click(); return true;"""

# A field of the nth line typed and left, as the line's editor hears it.
TYPE_LINE = """const r = document.querySelectorAll('.lines-ed-row')[arguments[0]];
const i = r && r.querySelector("input[aria-label='" + arguments[1] + "']");
if (!i) return false;
i.focus();
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, arguments[2]);
i.dispatchEvent(new Event('input', {bubbles: true}));
i.dispatchEvent(new FocusEvent('focusout', {bubbles: true})); return true;"""

LINE_VALUE = """const r = document.querySelectorAll('.lines-ed-row')[arguments[0]];
const i = r && r.querySelector("input[aria-label='" + arguments[1] + "']");
return i ? i.value : null;"""


def invoice_typed(run):
    wd = run.wd
    prods = {r["product_name"]: r for r in rows(run, "Products")}
    cust = run.table("Customers")
    cols = [c["name"] for c in cust["columns"]]
    row = {"customer_id": "CUST-0100", "account_name": "Nutmeg Dental", "email": "office@nutmeg.test", "status": "Active",
           "street": "1 Elm St", "city": "Hartford", "state": "CT", "zip": "06103"}
    run.invoke("append_rows", {"req": {"id": cust["id"], "rows": [[row.get(c, "") for c in cols]]}})
    go(run, "Invoices")
    click(run, "New invoice", ".proof-papers")
    key = wd.until(lambda: wd.run("const i = document.querySelector(\".inv-title input[aria-label='Invoice number']\"); return i && i.value"),
                   "the invoice's number drawn")
    wd.click_on(".inv-billto button[aria-label='Customer']")
    wd.until(lambda: wd.run(PICK, "Nutmeg Dental"), "Nutmeg Dental to pick")
    note = wd.until(lambda: wd.run("const n = document.querySelector('.inv-note'); return n && n.textContent.trim()"), "the tax rate's note")
    check(note == "6.35% \u2014 the statewide rate for Connecticut.", "Connecticut's statewide rate is suggested (%r)" % note)
    lines = [("Consulting hour", "1"), ("Remote support", "1"), ("Managed services", "3")]
    for n, (name, qty) in enumerate(lines):
        if n > 0:
            click(run, "Add a line \u2014 a product, or type anything", ".lines-ed")
        wd.until(lambda: wd.run(OPEN_LINE_PICK, n, "Product"), "line %d's product picker" % (n + 1))
        wd.until(lambda: wd.run(PICK, name), "%s to pick" % name)
        price = "%.2f" % float(prods[name]["unit_price"])
        wd.until(lambda: (wd.run(LINE_VALUE, n, "Price each") or "").replace(",", "") in (price, prods[name]["unit_price"]),
                 "%s's price filled in" % name)
        if qty != "1":
            wd.until(lambda: wd.run(TYPE_LINE, n, "Quantity", qty), "the quantity typed")
    figures = lambda: [wd.run("const c = document.querySelector(\"[aria-label='%s']\"); return c && c.textContent.trim()" % k)
                       for k in ("Subtotal", "Tax", "Amount due")]
    got = wd.until(lambda: (lambda f: f if f[2] and "436.04" in f[2] else None)(figures()), "the typed invoice's total", show=".inv-totals")
    check("410.00" in got[0] and "26.04" in got[1], "three lines typed come to 410.00, 26.04, 436.04 (%r)" % got)
    click(run, "Issue it \u2192", ".papers-bar")
    wd.until(lambda: wd.run("return !document.querySelector('.inv-page')"), "the invoice saved and its page closed")
    stored = wd.until(lambda: next(([r["subtotal"], r["tax"], r["total"], r["status"]] for r in rows(run, "Invoices")
                                    if r["invoice_no"] == key and r["tax"]), None), "the issued invoice's worked-out figures")
    check([float(x) for x in stored[:3]] == [410.0, 26.04, 436.04] and stored[3] == "Open",
          "issued, 6.35 %% of 410.00 is stored as 26.04 (%r)" % (stored,))
    INVOICE["key"] = key


def print_it(run):
    wd = run.wd
    wd.run("window.__KELVRA__.emit('qy:changed', {from: 'papers-e2e', ids: null, ws: null}); return true")
    go(run, "Invoices")
    key = INVOICE["key"]
    wd.until(lambda: wd.run("const b = [...document.querySelectorAll('.proof-list button')].find(b => b.innerText.trim() === arguments[0]);"
                            "if (!b) return false; b.click(); return true", key), "%s in the list" % key)
    click(run, "Print / send", ".proof-papers")
    title = wd.until(lambda: wd.run("const h = document.querySelector('.papers-business h2'); return h && h.innerText.trim()"), "the business form")
    check(title == "Who are these invoices from?", "the business details come first (%r)" % title)
    wd.type_on("[aria-label='Business name']", NAME)
    click(run, "Save", ".papers-business")
    wd.until(lambda: wd.run("const f = document.querySelector('.papers-send iframe'); return !!f && f.style.visibility === 'visible'"),
             "the send view's preview drawn")
    kicker = wd.run("return document.querySelector('.papers-send .papers-kicker').textContent.trim()")
    check(kicker == "Invoice %s · Nutmeg Dental" % key, "the kicker names the invoice and who it's to (%r)" % kicker)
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




def words_box(path):
    """The smallest and largest x and y of any word on the PDF's pages, in points, and the page size."""
    out = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True, timeout=60).stdout
    page = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', out)
    boxes = [tuple(float(x) for x in m) for m in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)"', out)]
    return (float(page.group(1)), float(page.group(2))) if page else None, boxes


def save_pdf(run):
    """"Save as a PDF" asks where, writes the page there with a margin on the paper, and opens nothing."""
    wd = run.wd
    record = os.path.join(run.desk.tmp, "papers-viewer-record")
    pdf_e2e.install_viewer(run.desk, record)
    path = os.path.join(run.desk.tmp, "chosen-by-hand.pdf")
    check(wd.run_async(ANSWER_SAVE, path) is True, "the next save dialog answers %s" % path)
    click(run, "Save as a PDF", ".papers-ways")
    wd.until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, "the PDF where the dialog said", 3 * PATIENCE)
    text = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, timeout=60).stdout
    for want in ["Tax at 6.35%", "436.04", NAME, "Nutmeg Dental"]:
        check(want in text, "the saved PDF holds %r" % want)
    size, boxes = words_box(path)
    check(size is not None and boxes, "the PDF has words on a page")
    w, h = size
    edge = min(min(b[0] for b in boxes), min(b[1] for b in boxes), min(w - b[2] for b in boxes), min(h - b[3] for b in boxes))
    # 10 mm is 28.3 pt: the text stands well clear of the paper's edge.
    check(edge >= 28, "no word comes within 10 mm of the paper's edge (%.1f pt)" % edge)
    check(not os.path.exists(record), "saving opens no viewer")


class Sink:
    """The SMTP sink of tests/fakes on loopback: its plain port, and each message it took."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="kelvra-papers-smtp-")
        d = self.dir.name
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=sink.example.test",
                        "-keyout", os.path.join(d, "key.pem"), "-out", os.path.join(d, "cert.pem")], check=True, capture_output=True)
        with open(os.path.join(d, "pw"), "w", encoding="utf-8") as f:
            f.write("unused")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes", "mail", "smtp_sink.py")
        self.proc = subprocess.Popen(["/usr/bin/python3", script, "--cert", os.path.join(d, "cert.pem"), "--key", os.path.join(d, "key.pem"),
                                      "--user", "nobody@example.test", "--password-file", os.path.join(d, "pw")],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(json.loads(x)) for x in self.proc.stdout], daemon=True).start()
        self.plain = self.lines.get(timeout=PATIENCE)["ready"]["plain"]

    def message(self, timeout):
        got = self.lines.get(timeout=timeout)
        return got, email.message_from_bytes(base64.b64decode(got["bytes"]), policy=email.policy.default)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.dir.cleanup()


def email_it(run):
    wd = run.wd
    key = INVOICE["key"]
    sink = Sink()
    try:
        run.invoke("mail_set", {"account": {"from_name": NAME, "from_email": "books@acme.test", "smtp_host": "127.0.0.1",
                                            "smtp_port": sink.plain, "smtp_security": "none"}})
        click(run, "Email it", ".papers-ways")
        to = wd.until(lambda: wd.run("const i = document.querySelector(\".papers-mail input[aria-label='To']\"); return i && i.value"),
                      "the customer's address filled in")
        check(to == "office@nutmeg.test", "the mail goes to the customer's address (%r)" % to)
        click(run, "Send %s" % key, ".papers-mail")
        env, msg = sink.message(PATIENCE)
        check(env["rcpt"] == ["office@nutmeg.test"] and env["auth"] is None, "the sink took it for the customer, no log-in (%r)" % {k: env[k] for k in ("rcpt", "auth")})
        check(msg["Subject"] == "%s \u2014 Invoice %s" % (NAME, key), "the subject names the business and the invoice (%r)" % msg["Subject"])
        pdfs = [p for p in msg.iter_attachments() if p.get_content_type() == "application/pdf"]
        check(len(pdfs) == 1 and pdfs[0].get_content().startswith(b"%PDF"), "a PDF goes with it (%r)" % [p.get_content_type() for p in msg.iter_attachments()])
        sent = wd.until(lambda: wd.run("const h = document.querySelector('.papers-sent h2'); return h && h.textContent.trim()"), "the sent view")
        check(sent == "\u2713 Sent to office@nutmeg.test", "the dialog says where it went (%r)" % sent)
    finally:
        sink.close()


def design(run):
    wd = run.wd
    wd.keys("\ue00c")  # Escape, heard before the grid's own keys
    wd.until(lambda: wd.run("return !document.querySelector('.papers-dialog')"), "the send sheet closed by Escape")
    check(True, "Escape closes the send sheet")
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


# A 1 × 1 PNG, for a product's picture.
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")

LIST_TEXT = "const l = document.querySelector('.q-pick-list'); return l && l.querySelector('input').value + ' | ' + l.textContent"


def product_line(run):
    """The first line takes a product from its own list, with the picture kept on the product."""
    wd = run.wd
    prod = next(r for r in rows(run, "Products") if r["product_name"] == "Consulting hour")
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "desk.png")
        with open(path, "wb") as f:
            f.write(PNG)
        run.invoke("attach_add", {"table": "Products", "row": prod["sku"], "paths": [path]})
    wd.click_on(".q-line .q-pick-btn")
    search = ".q-pick-list input[aria-label='Search products']"
    wd.type_on(search, "consultzzz")
    wd.until(lambda: (lambda t: t if "Nothing matches." in t else False)(wd.run(LIST_TEXT) or ""), "nothing matching", show=".q-pick-list")
    wd.type_on(search, "\ue003\ue003\ue003")  # three backspaces: "consult"
    wd.until(lambda: wd.run(PICK, "Consulting hour"), "Consulting hour in the list")
    price = wd.until(lambda: wd.run("const i = document.querySelector(\".q-line input[aria-label='Price each']\"); return i && i.value"),
                     "the product's price on the line")
    check(price == prod["unit_price"], "the product's price comes onto the line (%r)" % price)
    shown = wd.until(lambda: wd.run("const b = document.querySelector('.q-line .q-pick-btn'); return b && b.textContent"), "the line's title")
    check(shown == "Consulting hour", "the line is titled with the product's name (%r)" % shown)
    pic = wd.until(lambda: wd.run("const f = document.querySelector('.q-line .file'); return f && f.querySelector('img') && f.textContent.replace('\u2715', '')"),
                   "the product's picture on the line")
    check(pic == "desk.png", "the product's picture shows on its line (%r)" % pic)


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
    product_line(run)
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


TESTS = [(starter_products, 200), (invoice_typed, 120), (print_it, 150), (save_pdf, 240), (email_it, 120), (design, 120), (quote, 150)]


def main(kelvra, call, fake, artifacts):
    os.environ["KELVRA_PROOF_APP"] = "1"
    return run_suite(TESTS, lambda: apps_e2e.Run(kelvra, call, fake, artifacts), artifacts, "papers-e2e", start_limit=240, total=600)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
