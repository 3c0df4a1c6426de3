#!/usr/bin/env python3
"""CRM tickets in the real kelvra under Xvfb, through WebKitWebDriver: with Acme, its contact Ann, a
"Workshop printer", an open Printing ticket and 95.00 labour seeded through the bridge and mail on the SMTP
sink, "Open a ticket" for Acme on "Printing" proposes the printer and warns of the duplicate; "No, it's
new" and a subject with markup open it and mail Ann one confirmation; a step is ticked, the ticket held on
parts and put back to work; 2.5 h booked read "about 237.50" and "Close it and invoice" drafts the invoice;
made Open and due yesterday, the invoices board's "Send a reminder" mails it with its PDF; "Print the
ticket" hands the viewer a PDF showing the subject as typed and "Total". People on it puts a watcher on the
ticket; the tickets list counts its tabs by state and groups the open ones; Employees shows the staff board.

    crm_tickets_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import base64
import datetime
import email
import email.header
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
import crm_e2e  # noqa: E402
from pdf_e2e import install_viewer, pdftext  # noqa: E402
from suite import check, run_suite  # noqa: E402
from display import PATIENCE, WaitTimeout  # noqa: E402

SUBJECT = "Jam <b>again</b>"
STATE = {}


class Sink(crm_e2e.Sink):
    """The sink, keeping whether each message carried a PDF. Its output is drained as it comes: a message
    with a PDF is more than a pipe holds, and a full pipe would stall the sink mid-mail."""

    def __init__(self):
        super().__init__()
        os.set_blocking(self.proc.stdout.fileno(), True)
        self.lines = []
        self.reader = threading.Thread(target=lambda: self.lines.extend(iter(self.proc.stdout.readline, "")), daemon=True)
        self.reader.start()

    def messages(self):
        taken = self.lines[len(self.got):]
        for line in taken:
            m = json.loads(line)
            msg = email.message_from_bytes(base64.b64decode(m["bytes"]))
            pdf = any(p.get_content_type() == "application/pdf" for p in msg.walk())
            self.got.append({"rcpt": m["rcpt"], "subject": str(email.header.make_header(email.header.decode_header(msg["Subject"]))), "pdf": pdf})
        return self.got


def add(run, table, rows):
    t = run.table(table)
    cols = [c["name"] for c in t["columns"]]
    run.invoke("append_rows", {"req": {"id": t["id"], "rows": [[r.get(c, "") for c in cols] for r in rows]}})


def rows(run, table, conds=None):
    t = run.table(table)
    cols = [c["name"] for c in t["columns"]]
    page = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 500, "conds": conds or []}})
    return [dict(zip(cols, r), __rid=rid) for r, rid in zip(page["rows"], page["rids"])]


def changed(wd):
    wd.run("window.__KELVRA__.emit('qy:changed', {from: 'crm-tickets-e2e', ids: null, ws: null}); return true")


def press(wd, xpath, timeout=PATIENCE):
    crm_e2e.press(wd, xpath, timeout)


def seed(run):
    wd = run.wd
    crm_e2e.set_up(run)
    today = wd.run("const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`")
    STATE["today"] = today
    add(run, "Customers", [{"customer_id": "CUST-0100", "account_name": "Acme", "email": "desk@acme.test", "street": "1 Main St",
                            "city": "Portland", "state": "ME", "zip": "04101", "status": "Active"}])
    add(run, "Contacts", [{"contact_id": "CON-0100", "customer_id": "CUST-0100", "full_name": "Ann Lee", "email": "ann@acme.test", "active": "Yes"}])
    add(run, "Assets", [{"item_id": "ASSET-0100", "customer_id": "CUST-0100", "item_name": "Workshop printer", "item_type": "Printer", "active": "Yes"}])
    add(run, "Products", [{"sku": "LAB", "product_name": "Labour", "unit_price": "95.00", "unit": "hour", "active": "Yes"}])
    add(run, "Tickets", [{"ticket_no": "T-0100", "customer_id": "CUST-0100", "subject": "Printer offline", "status": "Open",
                          "issue_type": "Printing", "opened_on": today}])
    run.invoke("crm_settings_set", {"json": json.dumps({"billTime": {"mode": "one", "sku": "LAB"}})})
    STATE["sink"] = Sink() if crm_e2e.sink_can_run() else None
    changed(wd)
    check(True, "Acme, Ann, the printer, an open Printing ticket and 95.00 labour are seeded")


def pick_link(wd, label, typed, shown):
    wd.click_on("button.link-field[aria-label='%s']" % label)
    box = wd.find(".link-picker input, .link-field-open input")
    wd.type(box, typed)
    press(wd, "//div[@role='listbox']//*[@role='option'][.//span[normalize-space(.)='%s']]" % shown, 2 * PATIENCE)
    wd.until(lambda: wd.run("return !document.querySelector('.link-field-open')"), "the picker closed")
    check(wd.run("return document.activeElement && document.activeElement.getAttribute('aria-label')") == label,
          "picking the %s keeps the cursor on its field" % label.lower())


def no_mail_account(run):
    wd = run.wd
    crm_e2e.nav(wd, "Tickets")
    press(wd, "//button[normalize-space(.)='Open a ticket']", 2 * PATIENCE)
    wd.find("article.tk-new", 2 * PATIENCE)
    check(wd.run("return document.activeElement && document.activeElement.getAttribute('aria-label')") == "What it's about",
          "the form opens with the cursor in its subject line")
    # The contact alone brings their customer onto the ticket.
    pick_link(wd, "Contact", "Ann", "Ann Lee")
    wd.until(lambda: wd.run("const b = document.querySelector(\"button.link-field[aria-label='Customer']\"); return b && b.textContent.includes('Acme')"),
             "Acme as the customer", 2 * PATIENCE)
    crm_e2e.sees(wd, "There's no mail account yet", 2 * PATIENCE)
    check(wd.run("const c = document.querySelector(\"input[aria-label='Email a confirmation']\"); return !!c && !c.checked && c.disabled"),
          "without a mail account the confirmation says so and stays unticked")
    press(wd, "//footer[@class='tk-bar']//button[normalize-space(.)='Cancel']")
    wd.until(lambda: wd.run("return !document.querySelector('article.tk-new')"), "the form closed", 2 * PATIENCE)
    if STATE["sink"]:
        run.invoke("mail_set", {"account": {"from_email": "me@example.test", "smtp_host": "127.0.0.1", "smtp_port": STATE["sink"].plain,
                                            "smtp_security": "none", "smtp_user": ""}})


def open_a_ticket(run):
    wd = run.wd
    crm_e2e.nav(wd, "Tickets")
    press(wd, "//button[normalize-space(.)='Open a ticket']", 2 * PATIENCE)
    wd.find("article.tk-new", 2 * PATIENCE)
    pick_link(wd, "Customer", "Acme", "Acme")
    press(wd, "//div[@aria-label='Issue']/button[normalize-space(.)='Printing']", 2 * PATIENCE)
    got = wd.until(lambda: wd.run("const b = [...document.querySelectorAll(\"[aria-label='Which of their things'] button[aria-pressed=true]\")];"
                                  "return b.length ? b[0].textContent : null"), "the asset proposed", 2 * PATIENCE)
    check("Workshop printer" in got, "\u201cPrinting\u201d proposes the Workshop printer (%r)" % got)
    crm_e2e.sees(wd, "already has an open printing ticket", 2 * PATIENCE)
    press(wd, "//button[normalize-space(.)=\"No, it's new\"]")
    wd.until(lambda: wd.run("return !document.querySelector('.tk-dup')"), "the warning gone")
    check(True, "the duplicate warning shows, and \u201cNo, it's new\u201d hides it")
    pick_link(wd, "Contact", "Ann", "Ann Lee")
    subject = wd.find("input[aria-label=\"What it's about\"]")
    wd.type(subject, SUBJECT)
    sink = STATE["sink"]
    if sink:
        wd.until(lambda: wd.run("const c = document.querySelector(\"input[aria-label='Email a confirmation']\"); return c && c.checked && !c.disabled"),
                 "the confirmation on", 2 * PATIENCE)
    before = len(wd.toasts())
    press(wd, "//footer[@class='tk-bar']//button[normalize-space(.)='Open the ticket']")
    said = wd.toast_since(lambda t: " opened" in t, before, "the ticket opened", 2 * PATIENCE)[0]
    key = said.split(" ")[0]
    STATE["key"] = key
    if sink:
        check(said == "%s opened \u00b7 emailed ann@acme.test." % key, "it says what it did (%r)" % said)
    if sink:
        got = wd.until(lambda: sink.messages() or None, "the confirmation at the sink", 2 * PATIENCE)
        check(len(got) == 1 and got[0]["rcpt"] == ["ann@acme.test"] and got[0]["subject"] == "[%s] %s" % (key, SUBJECT),
              "one confirmation to Ann, subject as typed (%r)" % got)


# The click, and the box as the page drew it right after (a press is drawn before the click returns).
PRESS_BOX = ("const b = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)"
             ".singleNodeValue; b.scrollIntoView(); b.click(); window.__kelvraBox = b; return b.checked")
# The commands the page had answers to since recording began (it records a command once answered).
ANSWERED = ("return (window.__kelvraSent || []).filter(x => x.name !== 'can_undo')"
            ".map(x => x.name + ' ' + JSON.stringify(x.args).slice(0, 120))")


def ticket_page(run):
    wd = run.wd
    key = STATE["key"]
    wd.until(lambda: wd.run("const k = document.querySelector('.tk-view .rv-key'); return k && k.textContent === arguments[0]", key),
             "the new ticket's page", 2 * PATIENCE)
    ticked = lambda: rows(run, "Tickets", [{"column": "ticket_no", "op": "is", "value": key}])[0]["steps"].startswith("- [x]")
    # A press made as soon as the page shows; what the page sent after it goes into a failure's message.
    wd.run("window.__kelvraSent = []; window.__kelvraRecord = 'args'; return true")
    box = "(//section[@aria-label='First steps']//input[@type='checkbox'])[1]"
    found = "return !!document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue"
    shown = found + "?.checked"
    try:
        # A press that lands while the page draws the ticket again can be lost (the box shows unticked and nothing is
        # sent): it is said here, and the box is pressed again only once it shows unticked after a long wait.
        for attempt in range(3):
            wd.until(lambda: wd.run(found, box), "the first step's box", 2 * PATIENCE)
            at_once = wd.run(PRESS_BOX, box)
            # Shown ticked, the write is on its way: wait for it below, never press again.
            if wd.poll(ticked, True, timeout=15) or attempt == 2 or wd.run(shown, box):
                break
            # Whether the page took the press at all, and whether it drew the box anew since, tell where it was lost.
            print("   (the press on the first step was lost: try %d; the box showed %s at the press, was %s since; "
                  "answered since: %s)" % (attempt + 2, "ticked" if at_once else "unticked",
                                            "kept" if wd.run("return !!window.__kelvraBox?.isConnected") else "drawn anew",
                                            ", ".join(wd.run(ANSWERED))), flush=True)
        wd.until(ticked, "the step ticked")
    except Exception:
        print("after the press the page had answers to:\n  " + "\n  ".join(wd.run(ANSWERED)) + "\nand said: %r" % wd.toasts(), flush=True)
        raise
    finally:
        wd.run("window.__kelvraRecord = false; return true")
    check(True, "ticking a step rewrites the checklist")
    press(wd, "//section[@aria-label='Where it stands']//button[normalize-space(.)='Put on hold']")
    press(wd, "//section[@aria-label=\"What's it waiting on?\"]//button[normalize-space(.)='Put on hold']")
    crm_e2e.sees(wd, "On hold \u00b7 waiting on parts", 2 * PATIENCE)
    press(wd, "//button[normalize-space(.)='Back to work']", 2 * PATIENCE)
    wd.until(lambda: wd.run("const n = document.querySelector('.tk-steps .now'); return n && n.textContent === 'Open'"), "back to Open", 2 * PATIENCE)
    check(True, "held on parts and put back to work")
    people = "//section[@aria-label='People on it']"
    press(wd, people + "//button[normalize-space(.)='+ Watch']")
    press(wd, people + "//div[@role='dialog']//button[starts-with(normalize-space(.), 'Jordan Blake')]", 2 * PATIENCE)
    wd.until(lambda: wd.run("return [...document.querySelectorAll(\"[aria-label='People on it'] [aria-label='Watching'] .crm-chip\")]"
                            ".some((c) => c.textContent.startsWith('Jordan Blake'))"), "Jordan watching", 2 * PATIENCE)
    helpers = rows(run, "Ticket helpers", [{"column": "ticket_no", "op": "is", "value": key}])
    check([h["doing"] for h in helpers] == ["Watching"], "People on it writes one Watching row (%r)" % [h["doing"] for h in helpers])
    add(run, "Time entries", [{"entry_no": "TIME-0100", "ticket_no": key, "hours": "2.5", "billable": "Yes", "worked_on": STATE["today"]}])
    changed(wd)
    crm_e2e.sees(wd, "about 237.50", 2 * PATIENCE)
    press(wd, "//section[@aria-label='Where it stands']//button[normalize-space(.)='Close it']")
    before = len(wd.toasts())
    press(wd, "//button[normalize-space(.)='Close it and invoice']", 2 * PATIENCE)
    said = wd.toast_since(lambda t: "drafted from %s" % key in t, before, "the invoice drafted", 2 * PATIENCE)[0]
    STATE["invoice"] = said.split(" ")[0]
    wd.find("input[aria-label='Invoice number']", 2 * PATIENCE)
    check(True, "closing drafts the invoice and opens it (%r)" % said)


def reminder(run):
    wd = run.wd
    inv = STATE["invoice"]
    yesterday = (datetime.date.fromisoformat(STATE["today"]) - datetime.timedelta(days=1)).isoformat()
    t = run.table("Invoices")
    cols = [c["name"] for c in t["columns"]]
    row = rows(run, "Invoices", [{"column": "invoice_no", "op": "is", "value": inv}])[0]
    edits = [{"rid": row["__rid"], "col": cols.index(c), "value": v} for c, v in (("status", "Open"), ("due_date", yesterday), ("sent_on", yesterday))]
    run.invoke("set_cells", {"req": {"id": t["id"], "edits": edits}})
    run.invoke("lookups_refresh_dependents", {"changedTable": "Invoices"})
    press(wd, "//div[@class='papers-bar']//button[@title='Leave it as it was']", 2 * PATIENCE)
    crm_e2e.nav(wd, "Invoices")
    changed(wd)
    wd.until(lambda: wd.run("return !document.querySelector('.rv-head')") or (wd.run("document.querySelector('.rv-back').click(); return false")), "the invoices board", 2 * PATIENCE)
    press(wd, "//section[@aria-label='Chase these']//li[.//small[contains(., %r)]]//button[normalize-space(.)='Send a reminder']" % inv, 3 * PATIENCE)
    crm_e2e.sees(wd, "To desk@acme.test \u00b7 the invoice goes with it as a PDF.", 2 * PATIENCE)
    before = len(wd.toasts())
    press(wd, "//div[@role='dialog']//button[normalize-space(.)='Send']")
    want = "Reminder sent to desk@acme.test about %s, with the invoice attached." % inv
    # Any toast ends the wait: a refusal is quoted at once, not after the step's whole time.
    said = wd.wait_toast(lambda t: True, before, 150)
    check(said == want, "the reminder is said sent (%r)" % said)
    if said != want:
        wd.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return true")
    sink = STATE["sink"]
    if sink:
        got = wd.until(lambda: [m for m in sink.messages() if m["rcpt"] == ["desk@acme.test"]] or None, "the reminder at the sink", 2 * PATIENCE)
        check(got[0]["pdf"], "its mail carries the invoice as a PDF")


def print_ticket(run):
    wd, desk = run.wd, run.desk
    key = STATE["key"]
    record = os.path.join(desk.tmp, "viewer-record")
    install_viewer(desk, record)
    crm_e2e.nav(wd, "Tickets")
    # It is closed by now: its row is under Closed, once the list has settled on Tickets.
    row = "//ul[@class='crm-rows']//button[.//span[contains(normalize-space(.), %r)]]" % SUBJECT
    tab = "//*[contains(@class,'crm-tabs')]//*[@role='tab'][starts-with(normalize-space(.), 'Closed')]"
    find = "return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue"
    wd.until(lambda: wd.run(find + " !== null", row) or wd.run("const t = " + find[7:] + "; if (t) t.click(); return false", tab),
             "the closed ticket's row", 2 * PATIENCE)
    press(wd, row)
    wd.until(lambda: wd.run("const k = document.querySelector('.tk-view .rv-key'); return k && k.textContent === arguments[0]", key), "the ticket again", 2 * PATIENCE)
    # One press, then the page's word that the file is saved: on a loaded machine the PDF takes longer than a
    # press's patience, and pressing again meanwhile starts a second job or finds the menu closed.
    said = None
    for attempt in range(3):
        before = len(wd.toasts())
        press(wd, "//header[@class='rv-head']//button[starts-with(normalize-space(.), 'More')]")
        press(wd, "//div[@role='menu']//button[starts-with(normalize-space(.), 'Print the ticket')]")
        try:
            said = wd.wait_toast(lambda t: t.startswith("Saved ") or "render" in t, before, PATIENCE)
            break
        except WaitTimeout:
            if attempt == 2:
                raise
    check(said.startswith("Saved ") and said.endswith(".pdf"), "printing says where the PDF is (%r)" % said)
    path, end = None, time.time() + PATIENCE
    while time.time() < end and not path:
        if os.path.exists(record) and open(record).read():
            path = open(record).read()
        time.sleep(0.1)
    check(bool(path) and path.endswith(".pdf"), "Print the ticket hands the viewer a PDF (%r)" % path)
    if path:
        # The viewer is told as the file lands; on a loaded machine its reader can get there first.
        text, end = "", time.time() + PATIENCE
        while time.time() < end and not (SUBJECT in text and "Total" in text):
            text = pdftext(path) if os.path.exists(path) else ""
            if not (SUBJECT in text and "Total" in text):
                time.sleep(0.5)
        check(SUBJECT in text and "Total" in text, "the PDF shows the subject as typed and the time's Total (%r)" % text[:300])
    if STATE.get("sink"):
        STATE["sink"].close()


def list_and_team(run):
    wd = run.wd
    crm_e2e.nav(wd, "Tickets")
    # The tabs count each state over the whole table: the examples' tickets and ours.
    states = [r["status"] for r in rows(run, "Tickets")]
    closed = sum(1 for x in states if x == "Closed")
    waiting = sum(1 for x in states if x.startswith("Waiting"))
    want = ["Open %d" % (len(states) - closed - waiting), "Waiting %d" % waiting, "Closed %d" % closed, "All %d" % len(states)]
    tabs = "return [...document.querySelectorAll('.tl .crm-tabs [role=tab]')].map(t => t.textContent.replace(/\\s+/g, ' ').trim())"
    got = wd.until(lambda: wd.run(tabs) if wd.run(tabs) == want else None, "the tickets' tabs %r" % want, 2 * PATIENCE)
    check(got == want, "the tickets list counts its tabs by state (%r)" % got)
    press(wd, "//div[@class='tl']//*[@role='tab'][starts-with(normalize-space(.), 'Open')]")
    fact = "//section[@aria-label='Open']//button[.//span[normalize-space(.)='Printer offline']]//small[contains(@class,'tl-fact')]"
    find = "const f = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue; return f && f.textContent"
    said = wd.until(lambda: wd.run(find, fact), "the open ticket under Open", 2 * PATIENCE)
    check(said == "opened %s" % STATE["today"], "the open ticket sits under Open, saying when it opened (%r)" % said)
    crm_e2e.nav(wd, "Employees")
    crm_e2e.sees(wd, "Who has what", 2 * PATIENCE)
    crm_e2e.sees(wd, "The team", 2 * PATIENCE)
    check(True, "Employees with nobody open shows the staff board")


TESTS = [(seed, 200), (no_mail_account, 90), (open_a_ticket, 90), (ticket_page, 150), (reminder, 200), (print_ticket, 200), (list_and_team, 60)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: apps_e2e.Run(kelvra, call, fake, artifacts), artifacts, "crm-tickets-e2e", start_limit=240, total=660)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
