#!/usr/bin/env python3
"""The Hourloom link in the real kelvra under Xvfb, through WebKitWebDriver, against the stand-in on
loopback with a key ring on the test's own bus: Payroll → Connect Hourloom takes a key and the
stand-in's address; the first look brings one shift in unapproved and holds one of somebody unknown;
pairing them brings theirs; approving an entry on Hours reaches the stand-in; a change there after
approval waits on the Hours panel until "Keep what I approved"; people are shared after a dry run;
then customers after theirs, the Prospect staying here; then field work, and the crew's visit on the
stand-in's work feed comes back onto the ticket; then, with Hourloom's sales tab on, a contract signed
there is said on the next look.

    hourloom_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE FAKE_HOURLOOM ARTIFACT_DIR
"""
import datetime
import json
import os
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
from display import PATIENCE  # noqa: E402
from payroll_e2e import choose, fill, row, sees, set_up  # noqa: E402
from relay_e2e import start_keyring  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402

TODAY = datetime.date.today().isoformat()
DANA = {"id": "h1", "name": "Dana Smith", "email": "dana@example.com", "number": "77"}
SAM = {"id": "h2", "name": "Sam Other", "email": "sam@elsewhere.com", "number": "H-9"}
# Records whether a text ever showed, since a later message replaces it.
WATCH = """window.__hlSaw = [];
new MutationObserver(() => { const t = document.body.innerText;
  for (const w of arguments[0]) if (t.includes(w) && !window.__hlSaw.includes(w)) window.__hlSaw.push(w); })
  .observe(document.body, {subtree: true, childList: true, characterData: true});
return true"""


def shift(sid, who, hours=None):
    s = {"id": sid, "status": "closed", "employee": who,
         "clock_in": {"at": TODAY + "T08:00:00-04:00", "lat": 45.123456, "lon": -122.9, "accuracy_m": 5, "place": "Yard"},
         "clock_out": {"at": TODAY + "T16:20:00-04:00", "lat": 45.1, "lon": -122.9, "accuracy_m": 5, "place": "Site"}}
    if hours is not None:
        s["hours"] = hours
    return s


class Run(apps_e2e.Run):
    SEED = True  # the two people and their shifts; a benchmark brings its own

    def __init__(self, kelvra, call, fake, hourloom, artifacts):
        super().__init__(kelvra, call, fake, artifacts)
        self.hourloom = hourloom

    def open(self):
        self.hl = subprocess.Popen([self.hourloom, "--org", "org1", "Acme Crew"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        self.desk.procs.append(self.hl)
        self.base = self.hl.stdout.readline().strip()
        self.key = self.hl.stdout.readline().split()[-1]
        if self.SEED:
            self.org("POST", "/test/employees", DANA)
            self.org("POST", "/test/employees", SAM)
            self.org("POST", "/test/shifts", shift("s1", DANA))
            self.org("POST", "/test/shifts", shift("s2", SAM))
        start_keyring(self.desk)
        super().open()

    def org(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method, headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30) as r:
            return json.loads(r.read())


def go(wd, screen):
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)=%r]" % screen, using="xpath")


def click(wd, label, within="//section"):
    wd.click_on("%s//button[normalize-space(.)=%r]" % (within, label), using="xpath")


def set_up_payroll(run):
    set_up(run)
    emp = run.table("Employees")
    run.invoke("append_rows", {"req": {"id": emp["id"], "rows": [row(emp, {"emp_no": "EMP-0001", "full_name": "Dana Smith", "email": "dana@example.com", "status": "Active"}),
                                                         row(emp, {"emp_no": "EMP-0002", "full_name": "Lee Ray", "status": "Active"})]}})
    run.wd.run("window.__KELVRA__.emit('qy:changed', {from: 'hourloom-e2e', ids: null, ws: null}); return true")
    check(True, "Payroll is set up with Dana and Lee on Employees")


def connect(run):
    wd = run.wd
    go(wd, "Connect Hourloom")
    sees(wd, "Bring your crew\u2019s hours in from Hourloom.", 2 * PATIENCE)
    wd.run(WATCH, ["Connected to Acme Crew. Looking for shifts now\u2026"])
    fill(wd, "Hourloom key", run.key)
    click(wd, "Change, for testing")
    wd.find("[aria-label='Hourloom\u2019s address']")
    fill(wd, "Hourloom\u2019s address", run.base)
    click(wd, "Check it and connect")
    sees(wd, "Hourloom: 1 new shift, 1 for somebody to pair.", 2 * PATIENCE)
    check(wd.run("return window.__hlSaw.length") == 1, "\u201cConnected to Acme Crew. Looking for shifts now\u2026\u201d showed first")
    sees(wd, "Connected to Acme Crew.")


def hours_and_pairing(run):
    wd = run.wd
    go(wd, "Hours")
    sees(wd, "Somebody Hourloom knows and Kelvra doesn\u2019t", 2 * PATIENCE)
    entries = wd.run("return document.querySelector('[aria-label=Entries]').innerText")
    check("Hourloom" in entries and "8:00 AM \u2013 4:20 PM" in entries and "not reviewed" in entries,
          "the entry shows Hourloom, 8:00 AM \u2013 4:20 PM, not reviewed (%r)" % entries[:300])
    choose(wd, "Pair Sam Other", "EMP-0001")
    before = len(wd.toasts())
    click(wd, "Pair")
    wd.toast_since(lambda t: t == "Paired. 1 new shift.", before, "the pairing", 2 * PATIENCE)
    wd.until(lambda: wd.run("return document.querySelectorAll('[aria-label=Entries] tr').length") == 2, "both entries listed")


def approve(run):
    wd = run.wd
    before = len(wd.toasts())
    click(wd, "Approve", "//table[@aria-label='Entries']//tr[1]")
    wd.toast_since(lambda t: t == "1 entry marked approved. Hourloom was told about 1.", before, "the approval told", 2 * PATIENCE)
    told = run.org("GET", "/test/state")["approvals"]
    check(len(told) == 1 and told[0]["approved"] and told[0]["version"] == 1, "the stand-in holds the approval (%r)" % told)
    run.approved = told[0]["id"]


def changed_after_approval(run):
    wd = run.wd
    run.org("POST", "/test/shifts", shift(run.approved, DANA if run.approved == "s1" else SAM, 9))
    go(wd, "Connect Hourloom")
    click(wd, "Look now")
    sees(wd, "Hourloom: 1 changed after approval.", 2 * PATIENCE)
    go(wd, "Hours")
    sees(wd, "Changed in Hourloom after you approved it", 2 * PATIENCE)
    sees(wd, "Hourloom now says: hours 8.33 \u2192 9.")
    before = len(wd.toasts())
    click(wd, "Keep what I approved")
    wd.toast_since(lambda t: t == "Kept what you approved.", before, "the approval kept", 2 * PATIENCE)
    path = shot(run.desk, run.artifacts, "hourloom-e2e-hours.png")
    check(os.path.getsize(path) > 0, "a picture of the Hours screen: %s" % path)


def dry_run_then_share(run, card, dry, share, question, yes, done, path):
    """A Connect card's dry run, share and confirmation; the items the stand-in was then sent on the path."""
    wd = run.wd
    card = "//div[@aria-label=%r]" % card
    click(wd, "See what Hourloom would do", card)
    sees(wd, dry, 2 * PATIENCE)
    click(wd, share, card)
    sees(wd, question)
    click(wd, yes, card)
    sees(wd, done, 2 * PATIENCE)
    put = [p for p in run.org("GET", "/test/state")["puts"] if p["path"] == path and not p["dry_run"]]
    return [i for p in put for i in p["body"]["items"]]


def share_people(run):
    go(run.wd, "Connect Hourloom")
    sent = dry_run_then_share(run, "People", "Already in Hourloom", "Share people", "Share 2 people with Acme Crew?", "Yes, share with Acme Crew",
                              "People shared with Hourloom.", "/v1/employees")
    refs = sorted(i["ref"] for i in sent)
    check(refs == ["EMP-0001", "EMP-0002"], "both people went to the stand-in (%r)" % refs)


def share_customers(run):
    wd = run.wd
    cust = run.table("Customers")
    run.invoke("append_rows", {"req": {"id": cust["id"], "rows": [
        row(cust, {"customer_id": "C-1", "account_name": "Birch Dental", "email": "ann@birch.test", "street": "1 Elm St", "city": "Salem", "status": "Active"}),
        row(cust, {"customer_id": "C-2", "account_name": "Oak LLC", "status": "Active"}),
        row(cust, {"customer_id": "C-3", "account_name": "Pine Co", "status": "Prospect"})]}})
    sent = dry_run_then_share(run, "Customers", "1 Prospect stays in Kelvra until they become customers.", "Share customers",
                              "Share 2 customers with Acme Crew?", "Yes, share with Acme Crew", "Customers shared with Acme Crew.", "/v1/customers")
    check(len(sent) == 2 and all("contact" in i and "address" in i for i in sent), "both customers went with their contact and address (%r)" % sent)
    sees(wd, "shared with Hourloom · 2 linked · changes cross on every look", 2 * PATIENCE)


def rows(run, name):
    t = run.table(name)
    p = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 100}})
    return [dict(zip((c["name"] for c in t["columns"]), r)) for r in p["rows"]]


def field_work(run):
    wd = run.wd
    tk = run.table("Tickets")
    run.invoke("append_rows", {"req": {"id": tk["id"], "rows": [row(tk, {
        "ticket_no": "T-1", "customer_id": "C-1", "subject": "Gutters", "status": "Open", "queue": "Field", "due": TODAY + " 09:00",
        "estimated_hours": "2", "assigned_to": "EMP-0001", "steps": "- [ ] Check gutters\n- [ ] Photo"})]}})
    sent = dry_run_then_share(run, "Field work", "Become stops", "Send field work", "Send 1 job to Acme Crew?", "Yes, send to Acme Crew",
                              "Field work sent to Acme Crew.", "/v1/work-orders")
    check([(i["ref"], i["steps"]) for i in sent] == [("T-1", ["Check gutters", "Photo"])], "the ticket went as a stop with its steps (%r)" % sent)
    at = TODAY + "T10:02:00-04:00"
    run.org("POST", "/test/work", {
        "id": "hw-1", "work_order_ref": "T-1", "status": "done", "date": TODAY, "signed_by": "Mrs Birch", "completed_by": {"name": "Dana"},
        "checklist": {"done": 1, "total": 2, "items": [{"text": "Check gutters", "done": True, "at": at, "by_name": "Dana Smith"}, {"text": "Photo", "done": False}]},
        "notes": [{"id": "n1", "kind": "note", "text": "Needed the long ladder", "at": at, "by": {"name": "Dana"}}]})
    click(wd, "Look now")
    sees(wd, "Gutters done in Hourloom, signed by Mrs Birch.", 2 * PATIENCE)
    steps = [t["steps"] for t in rows(run, "Tickets") if t["ticket_no"] == "T-1"]
    check(steps == ["- [x] Check gutters\n- [ ] Photo"], "the crew's tick is on the ticket's step (%r)" % steps)
    notes = [(n["author"], n["body"]) for n in rows(run, "Ticket notes") if n["ticket_no"] == "T-1"]
    check(notes == [("Dana, from Hourloom", "Needed the long ladder")], "the crew's note is an internal note (%r)" % notes)


def signed_contract(run):
    wd = run.wd
    birch = [c for c in run.org("GET", "/test/state")["customers"] if c.get("kelvra_ref") == "C-1"]
    check(len(birch) == 1, "Birch Dental is in Hourloom (%r)" % birch)
    run.org("POST", "/test/customers", dict(birch[0], sales={"stage": None}))
    run.org("POST", "/test/contracts", {"id": "ct-1", "customer_ref": "C-1", "title": "Gutter care", "status": "signed",
                                        "signed_at": TODAY + "T11:00:00-04:00", "signed_via": "in_person"})
    click(wd, "Look now")
    sees(wd, "Birch Dental signed \u201cGutter care\u201d. The signed PDF comes on the next look.", 2 * PATIENCE)


TESTS = [(set_up_payroll, 180), (connect, 90), (hours_and_pairing, 90), (approve, 60), (changed_after_approval, 90), (share_people, 90), (share_customers, 90), (field_work, 90), (signed_contract, 90)]


def main(kelvra, call, fake, hourloom, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, hourloom, artifacts), artifacts, "hourloom-e2e", start_limit=240, total=600)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:6])))
