#!/usr/bin/env python3
"""The CRM in the real kelvra under Xvfb, through WebKitWebDriver: Plugins → CRM → "Set up with a few
examples" gives the customers list with its tabs counted; CUST-0001 → INV-0001 shows the invoice and
its lines (1,160.00, total 1,259.75); a tier is changed in place; a contact is retired and brought back;
a hostile customer name reads as text; with the samples' tickets closed and one overdue and two new
ones added through the bridge, the Overview says so; timing a ticket and stopping proposes 0.25 h.

    crm_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import base64
import datetime
import email
import email.header
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402
from display import PATIENCE  # noqa: E402

APP = "CRM"
TEXT = "return document.body.innerText"
HOSTILE = "<img src=x onerror=alert(1)>"


class Sink:
    """The project's loopback SMTP sink on free ports; messages are read from its output as they come."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="crm-sink-")
        cert, key = os.path.join(self.dir, "cert.pem"), os.path.join(self.dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True, capture_output=True)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes", "mail", "smtp_sink.py")
        # Nobody logs in on the plain port, so the certificate does as the password file.
        self.proc = subprocess.Popen(["/usr/bin/python3", script, "--cert", cert, "--key", key, "--user", "me@example.test",
                                      "--password-file", cert], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.plain = json.loads(self.proc.stdout.readline())["ready"]["plain"]
        self.got = []
        os.set_blocking(self.proc.stdout.fileno(), False)

    def messages(self):
        for line in iter(self.proc.stdout.readline, ""):
            m = json.loads(line)
            msg = email.message_from_bytes(base64.b64decode(m["bytes"]))
            self.got.append({"rcpt": m["rcpt"], "subject": str(email.header.make_header(email.header.decode_header(msg["Subject"])))})
        return self.got

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def sink_can_run():
    try:
        subprocess.run(["/usr/bin/python3", "-c", "import aiosmtpd"], check=True, capture_output=True)
        return True
    except (OSError, subprocess.CalledProcessError):
        return False


def sees(wd, text, timeout=PATIENCE):
    return wd.until(lambda: text in (wd.run(TEXT) or ""), "\u201c%s\u201d on the page" % text, timeout)


def nav(wd, label):
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)=%r]" % label, using="xpath")


def tabs(wd):
    return wd.run("return [...document.querySelectorAll('.crm-tabs [role=tab]')].map(t => t.textContent.replace(/\\s+/g, ' ').trim())")


def press(wd, xpath, timeout=PATIENCE):
    """Clicks through the page: a big invoice preview can push a button out of WebDriver's reach."""
    find = "return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue"
    wd.until(lambda: wd.run(find + " !== null", xpath), "%s on the page" % xpath, timeout)
    wd.run("const b = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;"
           "b.scrollIntoView(); b.click(); return true", xpath)


def row_named(wd, name):
    wd.click_on("//ul[@class='crm-rows']//button[.//span[@class='crm-row-name' and normalize-space(.)=%r]]" % name, using="xpath")


def set_up(run):
    wd = run.wd
    wd.until(lambda: run.invoke("tour_get") != "", "the tables tour answered")
    for _ in range(3):  # a click that went astray is made again
        wd.click_on("//div[@data-group='plugins']//button[starts-with(normalize-space(.), 'Plugins')]", using="xpath")
        if wd.poll(lambda: wd.run("return !!document.querySelector('[role=menu]')"), True, timeout=10):
            break
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), %r)]" % APP, using="xpath")
    wd.find(".plh", 3 * PATIENCE)
    wd.click_on("//section[@class='crm-start']//button[normalize-space(.)='Set up with a few examples']", 3 * PATIENCE, using="xpath")
    want = ["Active 2", "Prospects 1", "Owes something 2", "Retired 0", "All 3"]
    got = wd.until(lambda: tabs(wd) if tabs(wd) == want else None, "the customers list and its tabs", 3 * PATIENCE)
    check(got == want, "the customers list counts its tabs (%r)" % got)
    names = [t["name"] for t in run.invoke("list_datasets")]
    check(all(n in names for n in ("Customers", "Tickets", "Ticket notes", "Time entries", "Invoice items")), "its eleven tables are made")


def invoice(run):
    wd = run.wd
    row_named(wd, "Harbor Dental Group")
    sees(wd, "Everything of theirs", 2 * PATIENCE)
    press(wd, "//section[@aria-label='Everything of theirs']//div[@class='crm-pills']/button[starts-with(normalize-space(.), 'Invoices')]")
    press(wd, "//div[contains(@class,'crm-rel')]//button[.//span[normalize-space(.)='INV-0001']]")
    sees(wd, "The invoice", 2 * PATIENCE)
    press(wd, "//section[@aria-label='What belongs to it']//div[@class='crm-pills']/button[starts-with(normalize-space(.), 'Invoice items')]", 2 * PATIENCE)
    amounts = wd.until(lambda: wd.run("const a = [...document.querySelectorAll('.crm-rel .crm-amount')].map(x => x.textContent.trim()); return a.length >= 3 ? a : null"),
                       "the invoice's lines with amounts", 2 * PATIENCE)
    check("1,160.00" in amounts and amounts[-1] == "1,259.75", "INV-0001's lines read 1,160.00 and total 1,259.75 (%r)" % amounts)
    check(wd.run("return !!document.querySelector('.crm-rel-colhead') && document.querySelector('.crm-rel-colhead').textContent.trim() === 'Line total'"),
          "the lines are headed \u201cLine total\u201d")
    # The paper is drawn after the page reads the invoice: wait for its frame.
    frame = wd.until(lambda: wd.run("const f = document.querySelector('.papers-preview iframe, iframe'); return f ? [f.getAttribute('sandbox')] : null"),
                     "the invoice's preview frame", 2 * PATIENCE)[0]
    check(frame == "", "the invoice preview sits in a sandboxed frame (%r)" % frame)


def tier_in_place(run):
    wd = run.wd
    wd.click_on("//nav[@aria-label='How you got here']//button[normalize-space(.)='Harbor Dental Group']", using="xpath")
    wd.click_on("button[aria-label='Tier: change']")
    wd.find("select[aria-label='Tier']")
    wd.run("const s = document.querySelector(\"select[aria-label='Tier']\"); s.value = 'Standard';"
           "s.dispatchEvent(new Event('change', {bubbles: true})); return true")

    def tier():
        t = run.table("Customers")
        at = [c["name"] for c in t["columns"]].index("tier")
        page = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 1}})
        return page["rows"][0][at]
    check(wd.until(lambda: tier() == "Standard", "the tier written") is True, "the tier is changed in place to Standard")


def retire_contact(run):
    wd = run.wd
    nav(wd, "Contacts")
    row_named(wd, "Tom Birch")
    before = len(wd.toasts())
    wd.click_on("//header[@class='rv-head']//button[normalize-space(.)='Retire']", 2 * PATIENCE, using="xpath")
    wd.click_on("//div[@role='dialog']//button[normalize-space(.)='Retire']", using="xpath")
    wd.toast_since(lambda t: t == "Now retired.", before, "the contact retired")
    before = len(wd.toasts())
    wd.click_on("//header[@class='rv-head']//button[normalize-space(.)='Bring back']", using="xpath")
    wd.click_on("//div[@role='dialog']//button[normalize-space(.)='Bring back']", using="xpath")
    wd.toast_since(lambda t: t == "Back in use.", before, "the contact brought back")
    check(True, "a contact is retired and brought back")


def hostile_name(run):
    wd = run.wd
    t = run.table("Customers")
    cols = [c["name"] for c in t["columns"]]
    values = {"customer_id": "CUST-0666", "account_name": HOSTILE, "status": "Active"}
    run.invoke("append_rows", {"req": {"id": t["id"], "rows": [[values.get(c, "") for c in cols]]}})
    inv = run.table("Invoices")
    bill = {"invoice_no": "INV-0666", "customer_id": "CUST-0666", "status": "Open", "invoice_date": "2026-01-05"}
    run.invoke("append_rows", {"req": {"id": inv["id"], "rows": [[bill.get(c["name"], "") for c in inv["columns"]]]}})
    wd.run("window.__KELVRA__.emit('qy:changed', {from: 'crm-e2e', ids: null, ws: null}); return true")
    nav(wd, "Customers")
    wd.until(lambda: wd.run("return [...document.querySelectorAll('.crm-row-name')].some(n => n.textContent === arguments[0])", HOSTILE),
             "the hostile name in the list", 2 * PATIENCE)
    row_named(wd, HOSTILE)
    wd.until(lambda: wd.run("const h = document.querySelector('.rv-title'); return h && h.textContent.includes(arguments[0])", HOSTILE), "its page")
    check(wd.run("return !document.querySelector('.crm-main img')"), "the hostile name reads as text in the list and on its page")
    press(wd, "//section[@aria-label='Everything of theirs']//div[@class='crm-pills']/button[starts-with(normalize-space(.), 'Invoices')]", 2 * PATIENCE)
    press(wd, "//div[contains(@class,'crm-rel')]//button[.//span[normalize-space(.)='INV-0666']]")
    # The paper's own escaping is checked on the page's tests; here, that it is drawn in a frame that runs nothing.
    frame = wd.until(lambda: wd.run("const f = document.querySelector('.papers-preview iframe');"
                                    "return f && f.style.visibility === 'visible' ? [f.getAttribute('sandbox')] : null"), "the invoice's paper drawn", 2 * PATIENCE)
    check(frame == [""], "the hostile customer's invoice is drawn in a sandboxed frame")


def overview(run):
    wd = run.wd
    t = run.table("Tickets")
    cols = [c["name"] for c in t["columns"]]
    page = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 50}})
    at = cols.index("status")
    run.invoke("set_cells", {"req": {"id": t["id"], "edits": [{"rid": r, "col": at, "value": "Closed"} for r in page["rids"]]}})
    today = wd.run("const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`")
    week_ago = (datetime.date.fromisoformat(today) - datetime.timedelta(days=7)).isoformat()
    rows = [
        {"ticket_no": "T-9001", "customer_id": "CUST-0002", "subject": "Late visit", "status": "Open", "opened_on": today, "due": "2020-01-01"},
        # Opened a week ago and asked to be reminded: past any answer promise.
        {"ticket_no": "T-9002", "customer_id": "CUST-0002", "subject": "Printer jam", "status": "New", "opened_on": week_ago, "remind": "Yes"},
        {"ticket_no": "T-9003", "customer_id": "CUST-0003", "subject": "Wi-Fi drops", "status": "New", "opened_on": today},
    ]
    sink = Sink() if sink_can_run() else None
    try:
        if sink:
            run.invoke("mail_set", {"account": {"from_email": "me@example.test", "smtp_host": "127.0.0.1", "smtp_port": sink.plain,
                                                "smtp_security": "none", "smtp_user": ""}})
        run.invoke("append_rows", {"req": {"id": t["id"], "rows": [[r.get(c, "") for c in cols] for r in rows]}})
        wd.run("window.__KELVRA__.emit('qy:changed', {from: 'crm-e2e', ids: null, ws: null}); return true")
        nav(wd, "Overview")
        said = wd.until(lambda: wd.run("const h = document.querySelector('.crm-ov-title'); const t = h && h.textContent.trim();"
                                       "return t && t.startsWith('One thing') ? t : null"), "the overview's sentence", 2 * PATIENCE)
        check(said == "One thing is overdue, and two nobody has answered.", "the overview says what needs doing (%r)" % said)
        check(wd.run("return !!document.querySelector('.crm-overview svg')"), "the tickets-by-week chart is drawn")
        if not sink:
            print("  (no reminder mail checked: the SMTP sink needs Debian's python3-aiosmtpd)")
            return
        got = wd.until(lambda: sink.messages() or None, "the reminder at the SMTP sink", 2 * PATIENCE)
        check([m["subject"] for m in got] == ["[T-9002] still unanswered \u2014 Printer jam"] and got[0]["rcpt"] == ["me@example.test"],
              "one reminder mailed to the user (%r)" % got)
        at = cols.index("remind")

        def remind():
            p = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 5, "conds": [{"column": "ticket_no", "op": "is", "value": "T-9002"}]}})
            return p["rows"][0][at] if p["rows"] else None
        check(wd.until(lambda: remind() == "Sent " + today, "the ticket marked reminded") is True, "the ticket reads \u201cSent %s\u201d" % today)
        # A second look reads the mark and sends nothing more.
        nav(wd, "Customers")
        wd.until(lambda: wd.run("return !document.querySelector('.crm-overview')"), "the customers list")
        nav(wd, "Overview")
        wd.until(lambda: wd.run("return !!document.querySelector('.crm-overview svg')"), "the overview drawn again", 2 * PATIENCE)
        check(wd.poll(lambda: len(sink.messages()), 2, timeout=3) == 1, "no second reminder on a second look")
    finally:
        if sink:
            sink.close()


def timer(run):
    wd = run.wd
    wd.click_on("//section[@aria-label='Open tickets']//button[.//span[contains(normalize-space(.), 'Printer jam')]]", using="xpath")
    wd.click_on("//header[@class='rv-head']//button[normalize-space(.)='Start the clock']", 2 * PATIENCE, using="xpath")
    wd.click_on("//header[@class='rv-head']//button[contains(normalize-space(.), '\u00b7 stop')]", 2 * PATIENCE, using="xpath")
    hours = wd.until(lambda: wd.run("const d = document.querySelector('[role=dialog]'); if (!d) return null;"
                                    "const v = [...d.querySelectorAll('input')].map(i => i.value); return v.includes('0.25') ? v : null"),
                     "the time entry with its hours", 2 * PATIENCE)
    check("0.25" in hours, "stopping the timer proposes 0.25 h")
    path = shot(run.desk, run.artifacts, "crm-e2e-timer.png")
    check(os.path.getsize(path) > 0, "a picture of the time entry: %s" % path)


TESTS = [(set_up, 180), (invoice, 90), (tier_in_place, 60), (retire_contact, 60), (hostile_name, 60), (overview, 90), (timer, 60)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: apps_e2e.Run(kelvra, call, fake, artifacts), artifacts, "crm-e2e", start_limit=240, total=600)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
