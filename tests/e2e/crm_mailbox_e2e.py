#!/usr/bin/env python3
"""The CRM's Mailbox and Appointments in the real kelvra under Xvfb, through WebKitWebDriver, against a
loopback dovecot (started here, its own configuration) and the SMTP sink of tests/fakes, with the
passwords in a gnome-keyring on the test's own bus: Mail settings filled by hand ("Somebody else")
sends a test the sink takes; three messages appended to the inbox (a DMARC-pass reply to a ticket's
mail, a stranger's HTML mail, an automatic one) are judged; the reply is filed onto its ticket once,
even after "Start again from the oldest"; the HTML shows as text; a visit is booked at 14:30 and a
drag moves it to another day at the same time.

    crm_mailbox_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR

Exits 77 (skipped) without dovecot, root or the SMTP sink's aiosmtpd.
"""
import datetime
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
from crm_e2e import Sink, set_up, sink_can_run  # noqa: E402
from display import PATIENCE  # noqa: E402
from relay_e2e import start_keyring  # noqa: E402
from suite import check, real_clock_env, run_suite, shot  # noqa: E402

TEXT = "return document.body.innerText"
USER, PASSWORD = "desk@crm.test", "e2e pass word"
SENT_ID = "<e2e-sent-1@crm.test>"
SET = ("const e = document.querySelector(arguments[0]); if (!e) return false;"
       "const proto = e instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;"
       "Object.getOwnPropertyDescriptor(proto, 'value').set.call(e, arguments[1]);"
       "e.dispatchEvent(new Event(e instanceof HTMLSelectElement ? 'change' : 'input', {bubbles: true})); return true")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Dovecot:
    """dovecot on 127.0.0.1 without TLS, one passwd-file user, sdbox mail; messages saved with doveadm."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="crm-dovecot-")
        os.chmod(self.dir, 0o755)
        with open(os.path.join(self.dir, "passwd"), "w") as f:
            f.write("%s:{PLAIN}%s\n" % (USER, PASSWORD))
        os.makedirs(os.path.join(self.dir, "home"))
        os.chmod(os.path.join(self.dir, "home"), 0o777)
        self.port = free_port()
        d = self.dir
        self.conf = os.path.join(d, "dovecot.conf")
        with open(self.conf, "w") as c:
            c.write("base_dir = %s/run\nstate_dir = %s/state\nlog_path = %s/dovecot.log\n" % (d, d, d)
                    + "protocols = imap\nlisten = 127.0.0.1\nssl = no\ndisable_plaintext_auth = no\nauth_mechanisms = plain login\n"
                    + "passdb {\n  driver = passwd-file\n  args = %s/passwd\n}\n" % d
                    + "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=%s/home/%%u\n}\n" % d
                    + "mail_location = sdbox:~/mail\n"
                    + "namespace inbox {\n  inbox = yes\n  separator = /\n  mailbox Sent {\n    auto = create\n    special_use = \\Sent\n  }\n}\n"
                    + "service imap-login {\n  inet_listener imap {\n    address = 127.0.0.1\n    port = %d\n  }\n" % self.port
                    + "  inet_listener imaps {\n    port = 0\n  }\n}\n")
        self.proc = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", self.conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=real_clock_env())
        deadline = time.time() + PATIENCE
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=2).close()
                return
            except OSError:
                if self.proc.poll() is not None or time.time() > deadline:
                    raise RuntimeError("dovecot did not start (exit %s)" % self.proc.poll())
                time.sleep(0.1)

    def append(self, raw):
        subprocess.run(["/usr/bin/doveadm", "-c", self.conf, "save", "-u", USER], input=raw.encode(), check=True, timeout=60)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def message(frm, subject, body, mid, auth, headers="", html=False):
    kind = "text/html; charset=utf-8" if html else "text/plain; charset=utf-8"
    return ("Authentication-Results: mx.crm.test; %s\r\nFrom: %s\r\nTo: %s\r\nSubject: %s\r\nDate: Thu, 24 Jul 2025 10:05:00 +0000\r\n"
            "Message-ID: %s\r\n%sMIME-Version: 1.0\r\nContent-Type: %s\r\n\r\n%s\r\n") % (auth, frm, USER, subject, mid, headers, kind, body)


class Run(apps_e2e.Run):
    def open(self):
        start_keyring(self.desk)
        self.imap = Dovecot()
        self.desk.closers.append(self.imap.close)
        self.sink = Sink()
        self.desk.closers.append(self.sink.close)
        super().open()


def sees(wd, text, timeout=PATIENCE):
    return wd.until(lambda: text in (wd.run(TEXT) or ""), "\u201c%s\u201d on the page" % text, timeout)


def press(wd, label, within="body"):
    """Clicks the first button inside `within` whose text is the label."""
    js = ("const b = [...document.querySelectorAll(arguments[0] + ' button')].find(b => (b.innerText || '').trim() === arguments[1] ||"
          " (b.firstElementChild && b.firstElementChild.textContent.trim() === arguments[1]));"
          "if (!b || b.disabled) return false; b.scrollIntoView(); b.click(); return true")
    wd.until(lambda: wd.run(js, within, label), "the button \u201c%s\u201d" % label)


def fill(wd, label, value):
    css = "[aria-label=%s]" % json.dumps(label)
    wd.until(lambda: wd.run(SET, css, value), "the field \u201c%s\u201d" % label)


def rows(run, name):
    t = run.table(name)
    page = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 5000}})
    cols = [c["name"] for c in t["columns"]]
    return [dict(zip(cols, r)) for r in page["rows"]]


def mail_settings(run):
    wd = run.wd
    set_up(run)
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Mailbox']", using="xpath")
    sees(wd, "Nothing to show until the mailbox can be read.", 2 * PATIENCE)
    press(wd, "Open Mail settings")
    dlg = "[role=dialog][aria-label='Mail settings']"
    wd.find(dlg)
    press(wd, "Somebody else", dlg)
    fill(wd, "Your email address", USER)
    fill(wd, "Sending server", "127.0.0.1")
    fill(wd, "Sending security", "none")
    wd.until(lambda: wd.run("return document.querySelector(\"[aria-label='Sending port']\").value") == "25", "the usual port for no security")
    fill(wd, "Sending port", str(run.sink.plain))
    fill(wd, "Sending username", "")
    fill(wd, "Sending password", PASSWORD)
    fill(wd, "Receiving server", "127.0.0.1")
    fill(wd, "Receiving security", "none")
    # Choosing the security puts its usual port in: typed before that lands, the port is overwritten.
    wd.until(lambda: wd.run("return document.querySelector(\"[aria-label='Receiving port']\").value") == "143", "the usual receiving port")
    fill(wd, "Receiving port", str(run.imap.port))
    fill(wd, "Receiving username", USER)
    fill(wd, "Send a test to", "customer@elsewhere.test")
    press(wd, "Send a test", dlg)
    said = wd.until(lambda: (lambda t: t if t and not t.startswith("Mail settings") else None)(
        wd.run("const s = document.querySelector(\"[aria-label='Mail settings'] [role=status]\"); return s && s.innerText")), "the test's answer", 2 * PATIENCE)
    # The native answer adds where the copy was filed.
    check(said.startswith("Sent to customer@elsewhere.test"), "the test went out (%r)" % said)
    got = wd.until(lambda: run.sink.messages() or None, "the sink's message")
    check(got[0]["rcpt"] == ["customer@elsewhere.test"], "the sink took it for that address (%r)" % got)
    acc = run.invoke("mail_get")
    check(acc["imap_port"] == run.imap.port and acc["smtp_security"] == "none", "the account is saved as typed (%r)" % acc)
    wd.keys("\ue00c")  # Escape
    wd.until(lambda: wd.run("return !document.querySelector('[role=dialog]')"), "the dialog closed")


def judged(run):
    wd = run.wd
    notes = run.table("Ticket notes")
    cols = [c["name"] for c in notes["columns"]]
    note = {"note_no": "NOTE-E2E", "ticket_no": "TKT-0002", "written_on": "2025-07-23", "author": "Jordan Blake", "visibility": "The customer",
            "body": "Which project?", "direction": "From us", "message_id": SENT_ID}
    run.invoke("append_rows", {"req": {"id": notes["id"], "rows": [[note.get(c, "") for c in cols]]}})
    press(wd, "Try again")
    sees(wd, "Nothing new since the last look.", 2 * PATIENCE)
    run.imap.append(message("Tom Birch <tom@birchlowe.example>", "Re: Which project?",
                            "The Elm Avenue one.\r\n\r\nOn Wed, Jordan Blake wrote:\r\n> Which project?", "<tb-e2e@birchlowe.example>",
                            "dkim=pass header.d=birchlowe.example; dmarc=pass", "In-Reply-To: %s\r\nReferences: %s\r\n" % (SENT_ID, SENT_ID)))
    run.imap.append(message("Eve <eve@stranger.test>", "Hello", "<p>Try this: &lt;img src=x onerror=alert(1)&gt;</p><img src=x onerror=alert(1)>", "<eve-e2e@stranger.test>",
                            "dmarc=pass", html=True))
    run.imap.append(message("Robot <noreply@robot.test>", "Out of office", "Away until Monday.", "<oo-e2e@robot.test>", "none",
                            "Auto-Submitted: auto-replied\r\n"))
    press(wd, "Look again")
    sees(wd, "3 messages since the last look", 2 * PATIENCE)
    for want in ("Reply on TKT-0002", "Needs a look", "Not a customer reply"):
        sees(wd, want)
    check(True, "the three are judged: a reply, a stranger, an automatic one")
    press(wd, "File it")
    tags = "return [...document.querySelectorAll('.mbx-tag')].map(t => t.textContent)"
    wd.until(lambda: "On TKT-0002" in (wd.run(tags) or []), "the reply filed", 2 * PATIENCE)
    mine = [n for n in rows(run, "Ticket notes") if n["message_id"].strip("<>") == "tb-e2e@birchlowe.example"]
    check([(n["ticket_no"], n["direction"]) for n in mine] == [("TKT-0002", "From them")], "the reply is one note from them on TKT-0002 (%r)" % mine)
    body = "const b = document.querySelector('.mbx-body'); return b && b.textContent"
    wd.run("[...document.querySelectorAll('.mbx-row')].find(b => b.innerText.includes('Tom Birch')).click(); return true")
    press(wd, "Show the whole thing, untouched")
    whole = wd.until(lambda: (lambda t: t if t and "wrote:" in t else None)(wd.run(body)), "the whole reply")
    check("> Which project?" in whole, "the whole reply shows what they quoted (%r)" % whole)
    wd.run("[...document.querySelectorAll('.mbx-row')].find(b => b.innerText.includes('Eve')).click(); return true")
    said = wd.until(lambda: (lambda t: t if t and "onerror" in t else None)(wd.run(body)), "the stranger's mail")
    imgs = wd.run("return document.querySelectorAll('.mbx-message img').length")
    check("<img src=x onerror=alert(1)>" in said and imgs == 0, "markup in a mail shows as text (%r, %d images)" % (said, imgs))
    press(wd, "Start again from the oldest")
    wd.until(lambda: "On TKT-0002" in (wd.run(tags) or []), "the reply still filed", 2 * PATIENCE)
    wd.until(lambda: wd.run("return document.querySelectorAll('.mbx-row').length") >= 3, "the messages listed again")
    mine = [n for n in rows(run, "Ticket notes") if n["message_id"].strip("<>") == "tb-e2e@birchlowe.example"]
    check(len(mine) == 1, "starting again files nothing twice (%d notes)" % len(mine))
    shot(run.desk, run.artifacts, "crm-mailbox-e2e-mailbox.png")


def appointment(run):
    wd = run.wd
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Appointments']", using="xpath")
    sees(wd, "Appointments \u00b7 tickets with a time on them", 2 * PATIENCE)
    today = datetime.date.today()
    day = today + datetime.timedelta(days=1 if today.day < 20 else -1)
    other = day + datetime.timedelta(days=1 if day.day < 20 else -1)
    cell = "[data-day=%s]" % json.dumps(day.isoformat())
    wd.run("document.querySelector(arguments[0]).click(); return true", cell)
    wd.until(lambda: wd.run("return !!document.querySelector(arguments[0] + '[aria-selected=true]')", cell), "the day picked")
    press(wd, "+ Book a visit on %s %d" % (day.strftime("%B"), day.day))
    dlg = "[role=dialog]"
    wd.until(lambda: wd.run("return [...document.querySelectorAll(\"[aria-label='Which ticket?'] option\")].some(o => o.textContent.startsWith('TKT-0002'))"),
             "the open tickets listed")
    value = wd.run("return [...document.querySelectorAll(\"[aria-label='Which ticket?'] option\")].find(o => o.textContent.startsWith('TKT-0002')).value")
    fill(wd, "Which ticket?", value)
    fill(wd, "Time", "14:30")
    after = len(wd.toasts())
    press(wd, "Book it", dlg)
    check(bool(wd.wait_toast("Visit booked.", after)), "the visit is booked")
    chip = cell + " .appt-chip"
    wd.until(lambda: wd.run("const c = document.querySelector(arguments[0]); return c && c.textContent", chip), "the booked chip")
    after = len(wd.toasts())
    # The page's own drag events: WebDriver's pointer moves don't start an HTML drag under WebKitGTK.
    wd.run("document.querySelector(arguments[0]).dispatchEvent(new Event('dragstart', {bubbles: true}));"
           "document.querySelector(arguments[1]).dispatchEvent(new Event('drop', {bubbles: true, cancelable: true})); return true",
           chip, "[data-day=%s]" % json.dumps(other.isoformat()))
    said = wd.wait_toast("Birch & Lowe Architects moved to %s, %s %d, 2:30 PM." % (other.strftime("%A"), other.strftime("%B"), other.day), after)
    check(bool(said), "the drag says where it went (%r)" % said)
    t = [r for r in rows(run, "Tickets") if r["ticket_no"] == "TKT-0002"]
    check([r["due"] for r in t] == ["%s 14:30" % other.isoformat()], "the ticket is due on the new day at 14:30 (%r)" % [r["due"] for r in t])
    shot(run.desk, run.artifacts, "crm-mailbox-e2e-calendar.png")


TESTS = [(mail_settings, 240), (judged, 150), (appointment, 120)]


def can_run():
    """Root (dovecot's users), dovecot, gnome-keyring."""
    return os.geteuid() == 0 and os.access("/usr/sbin/dovecot", os.X_OK) and bool(shutil.which("gnome-keyring-daemon"))


def main(kelvra, call, fake, artifacts):
    if not can_run() or not sink_can_run():
        print("skipped: needs root, dovecot, gnome-keyring and aiosmtpd")
        return 77
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "crm-mailbox-e2e", start_limit=240, total=600)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
