#!/usr/bin/env python3
"""The Accounting app's bank and reports screens in the real kelvra under Xvfb: on the example books, a rule
sends CITY PARKING to 6800 and Enter records it; its box ticked, a closing balance of 27589.25 agrees and the
account reconciles; an OFX statement imports three lines. Reports: the trial balance from 2000-01-01 totals
37,896.00 both sides, its PDF reaches the viewer with that total as text, and "Save the whole set" writes eight
files, each with a byte-order mark and CR LF lines. "Who owes you": Remind on INV-0002, an edited text and
"Send it" reach the loopback SMTP sink addressed to the customer with the invoice as a PDF pdfinfo reads, and
the row then says "reminded {hh:mm}". Two lines ticked off with nothing recorded for them keep the books out, so
the account won't reconcile until each is put in by its best match.

    accounting_bank_reports_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import base64
import datetime
import email
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accounting_books_e2e as books  # noqa: E402
import apps_e2e  # noqa: E402
import crm_e2e  # noqa: E402
import crm_tickets_e2e  # noqa: E402
from display import PATIENCE, WaitTimeout, XKeys  # noqa: E402
from organise_e2e import ANSWER_DIALOG  # noqa: E402
from pdf_e2e import install_viewer, pdftext  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402

TEXT = books.TEXT
SET_VALUE = books.SET_VALUE
SELECT = """const e = document.querySelector(arguments[0]);
if (!e) return false;
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(e, arguments[1]);
e.dispatchEvent(new Event('change', {bubbles: true}));
return e.value === arguments[1];"""
OFX = ("OFXHEADER:100\nDATA:OFXSGML\nVERSION:102\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKTRANLIST>\n"
       "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20200305<TRNAMT>-42.10<FITID>E1<NAME>CORNER SHOP\n"
       "<STMTTRN><TRNTYPE>CREDIT<DTPOSTED>20200306<TRNAMT>1520.00<FITID>E2<NAME>SALARY\n"
       "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20200309<TRNAMT>-1.00<FITID>E3<NAME>FEE\n"
       "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n")


class Run(books.Run):
    def open(self):
        super().open()
        self.keys = XKeys(self.desk)

    def invoke(self, cmd, args=None):
        return apps_e2e.Run.invoke(self, cmd, args)


class Sink(crm_tickets_e2e.Sink):
    """The drained sink, keeping each message whole: the reminder carries its PDF."""

    def messages(self):
        for line in self.lines[len(self.got):]:
            m = json.loads(line)
            self.got.append({"rcpt": m["rcpt"], "msg": email.message_from_bytes(base64.b64decode(m["bytes"]))})
        return self.got


def go(wd, screen):
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)=%r]" % screen, using="xpath")


def today(wd):
    return "%04d-%02d-%02d" % tuple(wd.run("const d = new Date(); return [d.getFullYear(), d.getMonth() + 1, d.getDate()]"))


def bank_rule_and_reconcile(run):
    wd = run.wd
    books.set_up_books(run)
    go(wd, "Bank")
    t = wd.until(lambda: (lambda x: x if x and "sort out" in x else None)(wd.run(TEXT, ".acct-bank-title")), "the bank's title", 2 * PATIENCE)
    check(t == "4 lines to sort out, of 18.", "the bank reads %r" % t)

    books.button(wd, "Rules", "//div[contains(@class,'acct-head')]")
    wd.find("[role=dialog] input[aria-label='When the line mentions']")
    wd.run(SET_VALUE, "[role=dialog] input[aria-label='When the line mentions']", "PARKING")
    check(wd.run(SELECT, "[role=dialog] select[aria-label='Offer this account']", "6800"), "the rule offers 6800")
    check(wd.run(SELECT, "[role=dialog] select[aria-label='Only for']", "out"), "the rule is for money out")
    books.button(wd, "Add rule", "//div[@role='dialog']")
    wd.until(lambda: "PARKING" in (wd.run(TEXT, "[role=dialog] table") or "") or None, "the rule listed")
    books.button(wd, "Done", "//div[@role='dialog']")
    wd.until(lambda: wd.run("return !document.querySelector('[role=dialog]')"), "the rules dialog gone")

    wd.click_on("//div[contains(@class,'acct-bank-line')][.//span[normalize-space(.)='CITY PARKING']]", using="xpath")
    offer = wd.until(lambda: wd.run(TEXT, ".acct-bank-line.is-on .acct-offer.is-best"), "the rule offered")
    offer = " ".join(offer.split())
    check(offer.startswith("rule 6800"), "CITY PARKING is offered 6800 first (%r)" % offer)
    after = len(wd.toasts())
    wd.run("document.activeElement && document.activeElement.blur()")
    wd.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}))")
    said = wd.wait_toast(lambda x: x.startswith("CITY PARKING"), after, 2 * PATIENCE)
    check(re.fullmatch(r"CITY PARKING \u2014 recorded as JE\S+\.", said) is not None, "Enter records it (%r)" % said)

    box = "input[aria-label='Tick CITY PARKING']"
    wd.until(lambda: wd.run("const b = document.querySelector(arguments[0]); return b && !b.disabled", box), "the tick box ready")
    wd.click_on(box)
    wd.until(lambda: wd.run("const b = document.querySelector(arguments[0]); return b && b.checked", box), "the line ticked")
    check(True, "CITY PARKING is ticked off")
    closing = "input[aria-label='Closing balance']"

    def agreeing():
        # A value set by script can be lost to a render under load: set it again until it holds.
        if wd.run("const e = document.querySelector(arguments[0]); return e ? e.value : null", closing) != "27589.25":
            wd.run(SET_VALUE, closing, "27589.25")
        return "agrees" in (wd.run(TEXT, ".acct-figures") or "") or None
    agrees = wd.until(agreeing, "the figures agreeing", 2 * PATIENCE)
    check(bool(agrees), "27589.25 agrees")
    after = len(wd.toasts())
    books.button(wd, "Finish reconciling")
    said = wd.wait_toast(lambda x: x.startswith("Reconciled"), after, 2 * PATIENCE)
    check(said == "Reconciled to %s \u2014 15 lines, 27589.25." % today(wd), "finishing says %r" % said)
    shot(run.desk, run.artifacts, "accounting-bank-reconciled.png")


def import_ofx(run):
    wd = run.wd
    path = os.path.join(run.desk.data, "march.ofx")
    with open(path, "w", encoding="ascii") as f:
        f.write(OFX)
    # The head's buttons sit over the title; a script's click reaches the button itself.
    wd.run("[...document.querySelectorAll('.acct-head button')].find(b => b.innerText.trim() === 'Import a statement').click()")
    run.keys.enter_path("Import a statement", path, location=True)
    wd.until(lambda: "3 transactions" in (wd.run(TEXT, "[role=dialog]") or "") or None, "the statement previewed")
    check(True, "the OFX dialog reads 3 transactions")
    after = len(wd.toasts())
    books.button(wd, "Import", "//div[@role='dialog']")
    said = wd.wait_toast(lambda x: "added" in x, after, 2 * PATIENCE)
    check(said == "3 added \u2014 2020-03-05 to 2020-03-09", "the import says %r" % said)


def reports_and_the_set(run):
    wd = run.wd
    go(wd, "Reports")
    wd.find("input[aria-label='From']")
    want = ["37,896.00", "37,896.00"]
    seen = [None]

    def whole_history():
        # A From set by script can be lost to a render under load: set it again until it holds.
        if wd.run("return document.querySelector(\"input[aria-label='From']\").value") != "2000-01-01":
            wd.run(SET_VALUE, "input[aria-label='From']", "2000-01-01")
        seen[0] = wd.run("const r = [...document.querySelectorAll('.acct-statement tr')].find(r => r.cells[0] && r.cells[0].innerText.trim() === 'Total');"
                         "return r ? [...r.cells].slice(1).map(c => c.innerText.trim()) : null")
        return seen[0] if seen[0] == want else None
    try:
        total = wd.until(whole_history, "the whole history's trial balance", 2 * PATIENCE)
    except WaitTimeout:
        total = seen[0]
    check(total == want, "the trial balance totals 37,896.00 both sides (%r)" % total)
    record = os.path.join(run.desk.tmp, "viewer-record")
    install_viewer(run.desk, record)
    books.button(wd, "PDF", "//div[contains(@class,'acct-head')]")
    deadline = time.time() + 3 * PATIENCE
    while time.time() < deadline and not (os.path.exists(record) and open(record).read()):
        time.sleep(0.1)
    path = open(record).read() if os.path.exists(record) else ""
    check(path.endswith(".pdf"), "PDF hands the viewer a PDF (%r)" % path)
    # The viewer is told as the file lands; on a loaded machine its reader can get there before the file is whole.
    whole = lambda t: "Trial balance" in t and t.count("37,896.00") >= 2  # noqa: E731
    text, end = "", time.time() + PATIENCE
    while path and time.time() < end and not whole(text):
        text = pdftext(path) if os.path.exists(path) else ""
        if not whole(text):
            time.sleep(0.5)
    check(whole(text), "the PDF shows the trial balance and its total as text")
    folder = tempfile.mkdtemp(prefix="set-", dir=run.desk.data)
    check(wd.run_async(ANSWER_DIALOG, folder) is True, "the folder dialog will answer %s" % folder)
    after = len(wd.toasts())
    books.button(wd, "Save the whole set", "//div[contains(@class,'acct-head')]")
    said = wd.wait_toast(lambda x: x.startswith("Wrote"), after, 3 * PATIENCE)
    check(said == "Wrote 8 files to %s." % folder, "the set says %r" % said)
    names = sorted(os.listdir(folder))
    check([n.split("_")[0] for n in names] == ["0-read-me", "1-trial-balance", "2-profit-and-loss-accrual", "3-balance-sheet",
                                             "4-cash-movement", "5-general-ledger", "6-who-owes-you", "7-what-you-owe"],
          "the eight files are there (%r)" % names)
    for n in names:
        with open(os.path.join(folder, n), "rb") as f:
            b = f.read()
        check(b.startswith(b"\xef\xbb\xbf") and b.count(b"\n") == b.count(b"\r\n") > 0, "%s has a byte-order mark and CR LF lines" % n)


def remind_and_send(run):
    wd = run.wd
    if not crm_e2e.sink_can_run():
        print("  (no reminder sent: the SMTP sink needs Debian's python3-aiosmtpd)")
        return
    sink = Sink()
    run.desk.closers.append(sink.close)
    run.invoke("mail_set", {"account": {"from_name": "Example Books", "from_email": "books@example.test", "smtp_host": "127.0.0.1",
                                        "smtp_port": sink.plain, "smtp_security": "none", "smtp_user": ""}})
    wd.run("[...document.querySelectorAll('[role=tab]')].find(b => b.innerText.trim() === 'Who owes you').click(); return true")
    row = "//tr[td[normalize-space(.)='INV-0002']]"
    wd.find(row + "//button[normalize-space(.)='Remind']", 2 * PATIENCE, using="xpath")
    wd.click_on(row + "//button[normalize-space(.)='Remind']", using="xpath")
    panel = "[role=dialog][aria-label='Reminder about INV-0002']"
    said = wd.until(lambda: wd.run(TEXT, panel), "the reminder panel", 2 * PATIENCE)
    check("To office@pinestreet.test" in said, "the panel addresses Pine Street Dental (%r)" % said[:120])
    box = panel + " textarea"
    body = wd.run("return document.querySelector(arguments[0]).value", box) + "\nKind regards, Ann"

    def edited():
        # A value set by script can be lost to a render under load: set it again until it holds.
        if wd.run("return document.querySelector(arguments[0]).value", box) != body:
            wd.run("const e = document.querySelector(arguments[0]);"
                   "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(e, arguments[1]);"
                   "e.dispatchEvent(new Event('input', {bubbles: true})); return true", box, body)
            return None
        return True
    wd.until(edited, "the edited reminder")
    after = len(wd.toasts())
    books.button(wd, "Send it", "//div[@role='dialog']")
    said = wd.wait_toast(lambda x: x.startswith("Reminder sent"), after, 3 * PATIENCE)
    check(said == "Reminder sent to office@pinestreet.test about INV-0002, with the invoice attached.", "sending says %r" % said)
    got = wd.until(lambda: sink.messages() or None, "the reminder at the SMTP sink", 2 * PATIENCE)
    msg = got[0]["msg"]
    check(len(got) == 1 and got[0]["rcpt"] == ["office@pinestreet.test"], "one message, to the customer (%r)" % [g["rcpt"] for g in got])
    text = next((p.get_payload(decode=True).decode("utf-8", "replace") for p in msg.walk() if p.get_content_type() == "text/plain"), "")
    check("Kind regards, Ann" in text and "INV-0002" in text, "the edited text went (%r)" % text[-80:])
    pdf = next((p for p in msg.walk() if p.get_content_type() == "application/pdf"), None)
    check(pdf is not None and pdf.get_filename() == "INV-0002.pdf", "the invoice goes as INV-0002.pdf")
    path = os.path.join(run.desk.tmp, "INV-0002.pdf")
    with open(path, "wb") as f:
        f.write(pdf.get_payload(decode=True) if pdf else b"")
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=60)
    check(info.returncode == 0 and re.search(r"^Pages:\s+[1-9]", info.stdout, re.M) is not None, "pdfinfo reads the attached PDF (%r)" % info.stderr[-200:])
    check("INV-0002" in pdftext(path), "the attached PDF is the invoice")
    mark = wd.until(lambda: (lambda t: t if t and "reminded" in t else None)(wd.run(
        "const r = [...document.querySelectorAll('tr')].find(r => r.cells[0] && r.cells[0].innerText.trim() === 'INV-0002');"
        "return r ? r.innerText : null")), "the row marked reminded")
    now = datetime.datetime.now(datetime.timezone.utc)
    near = {(now - datetime.timedelta(minutes=m)).strftime("%H:%M") for m in range(3)}
    seen = re.search(r"reminded (\d\d:\d\d)", mark or "")
    check(bool(seen) and seen.group(1) in near, "the row says reminded {hh:mm} (%r)" % mark)
    shot(run.desk, run.artifacts, "accounting-reminder-sent.png")


CLICK_IN_VIEW = "const e = document.querySelector(arguments[0]); e.scrollIntoView({block: 'center'}); e.click();"


def books_must_agree(run):
    """The arrows move the selection. Two lines ticked off with nothing recorded for them: the ticks match the statement, but the books
    don't, so it won't finish; once each is put in by its best match, it agrees and finishes."""
    wd = run.wd
    go(wd, "Bank")
    # Real arrow presses move the selection: the page's other key listeners don't swallow them.
    on = "return document.querySelector('.acct-bank-line.is-on')?.dataset.key || null"
    first = wd.until(lambda: wd.run(on), "a line selected", 2 * PATIENCE)
    wd.run("document.activeElement && document.activeElement.blur()")
    wd.keys("\ue015")
    moved = wd.until(lambda: (lambda k: k if k and k != first else None)(wd.run(on)), "ArrowDown moving on", 2 * PATIENCE)
    wd.keys("\ue013")
    back = wd.until(lambda: (lambda k: k if k == first else None)(wd.run(on)), "ArrowUp moving back", 2 * PATIENCE)
    check(moved != first and back == first, "ArrowDown and ArrowUp move the selection (%s, %s, %s)" % (first, moved, back))
    lines = ("OFFICE LANDLORD DD", "CLOUDSTORE SUBSCRIPTION")
    # This month's line of each: earlier months' are already matched and ticked.
    find = ("return [...document.querySelectorAll('.acct-bank-line')].find(e => e.querySelector('.acct-desc')?.textContent.trim() === arguments[0]"
            " && !e.querySelector('.acct-desc small'))?.dataset.key || null")
    more = "document.querySelector('.acct-bank-more')?.scrollIntoView({block: 'end'})"  # the list draws more as its end shows
    keys = [wd.until(lambda: wd.run(find, what) or wd.run(more), "this month's %s" % what, 2 * PATIENCE) for what in lines]
    for key in keys:
        box = ".acct-bank-line[data-key='%s'] input[type=checkbox]" % key
        wd.until(lambda: wd.run("const b = document.querySelector(arguments[0]); return b && !b.disabled", box), "%s's box" % key, 2 * PATIENCE)
        # A script's click: these lines sit below the fold, and the driver's own click on one it has to scroll to first
        # has taken the browser down.
        ticked = lambda: wd.run("const b = document.querySelector(arguments[0]); return b && b.checked", box)  # noqa: E731
        # A click that lands while the list redraws can be lost: click again only after a long wait.
        for attempt in range(3):
            wd.run(CLICK_IN_VIEW, box)
            try:
                wd.until(ticked, "%s ticked" % key, PATIENCE)
                break
            except WaitTimeout:
                if attempt == 2:
                    raise
    for key in keys:
        # textContent: a line off screen isn't laid out, so it has no innerText.
        row = wd.until(lambda: (lambda t: t if t and "not in the books" in t else None)(
            wd.run("return document.querySelector(arguments[0])?.textContent || null", ".acct-bank-line[data-key='%s']" % key)),
                       "%s marked as not in the books" % key, 2 * PATIENCE)
        check("on the statement, not in the books" in row, "%s reads as on the statement, not in the books" % key)
    closing = "input[aria-label='Closing balance']"

    def figures(balance, word):
        def read():
            if wd.run("const e = document.querySelector(arguments[0]); return e ? e.value : null", closing) != balance:
                wd.run(SET_VALUE, closing, balance)
            t = " ".join((wd.run(TEXT, ".acct-figures") or "").split())
            return t if word in t else None
        return wd.until(read, "the figures saying %r" % word, 2 * PATIENCE)

    # 27,589.25 less 1,200.00 and 89.00: what is ticked matches, the books still hold the two payments.
    t = figures("26300.25", "per the books")
    check("2 on the statement, not in the books" in t and "27,589.25 per the books" in t and "1,289.00 out by" in t,
          "the figures show the books out by 1,289.00 (%r)" % t)
    finish = "//button[normalize-space(.)='Finish reconciling']"
    check(wd.run("const b = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue; return !!b && b.disabled", finish),
          "Finish reconciling stays off while the books are out")
    hint = wd.run(TEXT, ".acct-reconcile-hint") or ""
    check(hint.startswith("1,289.00 more in the books than on the statement. 2 ticked lines are on the statement, not in the books"),
          "the card says why (%r)" % hint)

    for key, bill in zip(keys, ("BILL-0001", "BILL-0002")):
        wd.run(CLICK_IN_VIEW, ".acct-bank-line[data-key='%s'] .acct-desc" % key)
        offer = wd.until(lambda: wd.run(TEXT, ".acct-bank-line.is-on[data-key='%s'] .acct-offer.is-best" % key), "%s's best match" % key, 2 * PATIENCE)
        check(bill in offer, "%s is offered %s first (%r)" % (key, bill, " ".join(offer.split())))
        after = len(wd.toasts())
        wd.run("document.activeElement && document.activeElement.blur()")
        wd.run("window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}))")
        said = wd.wait_toast(lambda x: "recorded as" in x, after, 2 * PATIENCE)
        check(("recorded as %s" % bill) in said, "Enter puts %s in (%r)" % (key, said))
    t = figures("26300.25", "agrees")
    check("not in the books" not in t, "nothing is left out of the books (%r)" % t)
    after = len(wd.toasts())
    books.button(wd, "Finish reconciling")
    said = wd.wait_toast(lambda x: x.startswith("Reconciled"), after, 2 * PATIENCE)
    check(said == "Reconciled to %s \u2014 17 lines, 26300.25." % today(wd), "finishing says %r" % said)


TESTS = [(bank_rule_and_reconcile, 200), (import_ofx, 90), (reports_and_the_set, 240), (remind_and_send, 120),
         (books_must_agree, 300)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "accounting-bank-e2e", start_limit=240, total=960)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
