#!/usr/bin/env python3
"""Sales in the real kelvra under Xvfb, through WebKitWebDriver: Plugins → Sales sets its tables up and
the Overview says nothing is open; a customer seeded through the bridge is picked in the find box, which
opens a new deal for them; the deal (10,000.00, closing today) is dragged on the Pipeline from New to
Qualified, and the Forecast counts 3,000.00 likely; "Make a quote" on the deal writes a 500.00 quote on
Accounting's quote page and the deal moves to Quoted; the quote accepted in Accounting, reopening Sales
wins the deal, and the Forecast counts it won; with owners and rates set through the bridge and a second
deal won, Commission sends 740.00 to Payroll once, as two rows, and then has nothing new to send.

    sales_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import apps_e2e  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402
from display import PATIENCE, WebDriver  # noqa: E402

APP = "Sales"
TEXT = "return document.body.innerText"
TITLE = "const t = document.querySelector('.sales-title'); return t ? t.innerText.trim() : null"
DEAL = "Ovens for the second shop"

# React hears a field's change through the value setter and a bubbling event; the form saves it when left.
FILL = """const el = document.querySelector(arguments[0]);
if (!el) return false;
el.focus();
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
el.dispatchEvent(new Event('input', {bubbles: true}));
el.dispatchEvent(new Event('change', {bubbles: true}));
el.blur();
return true"""


def sees(wd, text, timeout=PATIENCE):
    return wd.until(lambda: text in (wd.run(TEXT) or ""), "\u201c%s\u201d on the page" % text, timeout)


def nav(wd, label):
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)=%r]" % label, using="xpath")


def today(run):
    return run.wd.run("const d = new Date(); return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`")


def set_up(run):
    wd = run.wd
    wd.until(lambda: run.invoke("tour_get") != "", "the tables tour answered")
    wd.run(apps_e2e.WATCH_SETUP)
    apps_e2e.pick_app(wd, APP)
    check(wd.run("return window.__sawSetUp[0]"), "\u201cSetting up\u2026\u201d showed while the tables were made")
    title = wd.until(lambda: wd.run(TITLE), "the Overview's title", 3 * PATIENCE)
    check(title == "Nothing open yet \u2014 add the first deal.", "the Overview says nothing is open (%r)" % title)
    names = [t["name"] for t in run.invoke("list_datasets")]
    check(all(n in names for n in ("Deals", "Deal notes", "Next steps", "Stages", "Sales targets", "Commissions")), "its tables are made (%r)" % names)
    stages = run.table("Stages")
    check(stages["rows"] == 6, "the six standard stages are written (%r rows)" % stages["rows"])


def add_deal(run):
    wd = run.wd
    t = run.table("Customers")
    row = {"customer_id": "CUST-0001", "account_name": "Harbor Street Bakery", "status": "Active"}
    run.invoke("append_rows", {"req": {"id": t["id"], "rows": [[row.get(c["name"], "") for c in t["columns"]]]}})
    wd.run("window.__KELVRA__.emit('qy:changed', {from: 'sales-e2e', ids: null, ws: null}); return true")
    box = wd.find("input[placeholder='Find a deal or a customer\u2026']")
    wd.type(box, "Harbor")
    wd.click_on("//*[contains(@class, 'plh-hit') or @role='option'][contains(normalize-space(.), 'Harbor Street Bakery')]", 2 * PATIENCE, using="xpath")
    dialog = "[role=dialog][aria-label='New deal']"
    wd.find(dialog + " .nr-key", 2 * PATIENCE)
    fixed = wd.run("const f = document.querySelector(\"[role=dialog] .is-fixed .form-ro\"); return f && f.innerText.trim()")
    check(fixed == "Harbor Street Bakery", "the customer picked is fixed on the new deal (%r)" % fixed)
    for label, value in (("What it's for", DEAL), ("Value", "10000.00"), ("Expected to close", today(run))):
        check(wd.run(FILL, "%s [aria-label=\"%s\"]" % (dialog, label), value), "the dialog has %r" % label)
    before = len(wd.toasts())
    wd.click_on("//div[@role='dialog']//button[normalize-space(.)='Add deal']", using="xpath")
    said = wd.toast_since(lambda t: t.endswith(" added."), before, "the deal added")[0]
    key = said[: -len(" added.")]
    sees(wd, "Nothing planned next", 2 * PATIENCE)
    page = wd.run("const p = document.querySelector('.sales-deal'); return p && p.getAttribute('aria-label')")
    check(page == "Deal %s" % key, "the new deal %r is saved and its page opens (%r)" % (key, page))
    # Won by a slip of the hand, and Ctrl+Z takes it back to where it was.
    before = len(wd.toasts())
    wd.click_on(".sales-stepper button[aria-label='Mark it won']")
    wd.toast_since(lambda t: t == "%s is won." % DEAL, before, "the deal won", 2 * PATIENCE)
    before = len(wd.toasts())
    wd.keys(WebDriver.CTRL, "z")
    got = wd.toast_since(lambda t: t.startswith(DEAL + " is back in"), before, "the win taken back", 2 * PATIENCE)[0]
    check(got == "%s is back in New." % DEAL, "Ctrl+Z takes the win back (%r)" % got)
    wd.until(lambda: wd.run("const b = document.querySelector(\".sales-stepper button[aria-current=step]\"); return b && b.textContent.trim()") == "New",
             "the deal back in New", 2 * PATIENCE)


def lane_of(wd, title):
    return wd.run("const c = [...document.querySelectorAll('.sales-deal-card')].find(x => x.innerText.includes(arguments[0]));"
                  "return c ? c.closest('[data-lane]').getAttribute('aria-label') : null", title)


def drag_to(run, lane, said):
    wd = run.wd
    card = wd.find("//div[contains(@class, 'sales-deal-card')][contains(., %r)]" % DEAL, using="xpath")
    target = wd.find("//div[@data-lane][@aria-label=%r]//header" % lane, using="xpath")
    wd.run("arguments[0].scrollIntoView({block: 'nearest', inline: 'nearest'}); return true", {wd.ELEMENT: target})
    before = len(wd.toasts())
    x1, y1 = wd.centre(target)
    wd.drag(card, (x1, y1 + 60), steps=10)
    got = wd.toast_since(lambda t: t == said, before, "the move to %s" % lane, 2 * PATIENCE)[0]
    check(got == said, "dragging the card says %r" % got)
    picked = wd.run("return String(window.getSelection())")
    check(picked == "", "dragging picked up no text on the board (%r)" % picked)


def move_along(run):
    wd = run.wd
    nav(wd, "Pipeline")
    wd.until(lambda: lane_of(wd, DEAL), "the card on the board", 2 * PATIENCE)
    check(lane_of(wd, DEAL) == "New", "the new deal sits in New")
    drag_to(run, "Qualified", "%s \u2192 Qualified." % DEAL)
    wd.until(lambda: lane_of(wd, DEAL) == "Qualified", "the card in Qualified", 2 * PATIENCE)
    shot(run.desk, run.artifacts, "sales-e2e-pipeline.png")
    nav(wd, "Forecast")
    title = wd.until(lambda: (lambda t: t if t and "3,000.00 likely" in t else None)(wd.run(TITLE)), "the forecast counting it", 2 * PATIENCE)
    check(title.endswith(": 0.00 won, 3,000.00 likely."), "the forecast counts 30%% of it as likely this month (%r)" % title)
    nav(wd, "Pipeline")
    wd.until(lambda: lane_of(wd, DEAL), "the card on the board again", 2 * PATIENCE)


def pick_plugin(wd, name):
    wd.click_on("//nav[@aria-label='Go to']//button[contains(@class, 'side-head')][contains(normalize-space(.), %r)]" % name, using="xpath")


def quote(run):
    """"Make a quote" on the deal writes it on Accounting's quote page and moves the deal to Quoted; accepted
    in Accounting, the deal is won the next time Sales opens."""
    wd = run.wd
    wd.click_on("//div[contains(@class, 'sales-deal-card')][contains(., %r)]" % DEAL, using="xpath")
    wd.find(".sales-deal", 2 * PATIENCE)
    shot(run.desk, run.artifacts, "sales-e2e-deal.png")
    wd.click_on("//*[@aria-label='Quote']//button[normalize-space(.)='Make a quote']", 2 * PATIENCE, using="xpath")
    wd.find("[aria-label='Price each']", 2 * PATIENCE)
    title = wd.run("return document.querySelector(arguments[0]).value", "input.q-title-input")
    check(title == DEAL, "the quote starts with the deal's title (%r)" % title)
    wd.run(FILL, "[aria-label='Price each']", "500.00")
    before = len(wd.toasts())
    wd.click_on("//button[normalize-space(.)='Keep as a draft']", using="xpath")
    said = wd.toast_since(lambda t: t.endswith(" written. Send it from Accounting's Quotes when it's ready."), before, "the quote written", 2 * PATIENCE)[0]
    key = said.split(" ")[0]
    check(key.startswith("EST"), "the quote is written as %r" % key)
    wd.click_on("//small[contains(@class, 'crumbs')]//button[normalize-space(.)='Deals']", using="xpath")
    wd.until(lambda: lane_of(wd, DEAL) == "Quoted", "the card in Quoted", 2 * PATIENCE)
    check(key in wd.run("return document.querySelector('.sales-board').innerText"), "the card names its quote")
    t = run.table("Estimates")
    page = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 10, "conds": [{"column": "estimate_no", "op": "is", "value": key}]}})
    state = [c["name"] for c in t["columns"]].index("state")
    run.invoke("set_cells", {"req": {"id": t["id"], "edits": [{"rid": page["rids"][0], "col": state, "value": "Accepted"}]}})
    pick_plugin(wd, "Accounting")
    wd.until(lambda: "Accounting" in (wd.run("const p = document.querySelector('.plh-place'); return p && p.innerText") or ""), "Accounting open", 2 * PATIENCE)
    before = len(wd.toasts())
    pick_plugin(wd, APP)
    got = wd.toast_since(lambda t: "the quote was accepted in Accounting" in t, before, "the deal won by its quote", 2 * PATIENCE)[0]
    check(got == "%s is won — the quote was accepted in Accounting." % DEAL, "Sales wins the deal whose quote was accepted (%r)" % got)
    see_forecast(run)


def see_forecast(run):
    wd = run.wd
    nav(wd, "Forecast")
    title = wd.until(lambda: (lambda t: t if t and "10,000.00 won" in t else None)(wd.run(TITLE)), "the forecast counting the win", 2 * PATIENCE)
    check(title.endswith(": 10,000.00 won, 0.00 likely."), "won, the forecast counts it in full (%r)" % title)
    path = shot(run.desk, run.artifacts, "sales-e2e-forecast.png")
    check(os.path.getsize(path) > 0, "a picture of the forecast: %s" % path)


def button_text(wd, starts):
    return wd.run("const b = [...document.querySelectorAll('.sales-screen button')].find(x => x.innerText.trim().startsWith(arguments[0]));"
                  "return b ? b.innerText.trim() + (b.disabled ? ' (disabled)' : '') : null", starts)


def commission(run):
    """The won deal is EMP-A's at 5 %, a second deal won today is EMP-B's at 6 %: 500.00 + 240.00 go to
    Payroll as one Commissions row per deal, and a second press sends nothing."""
    wd = run.wd
    emp = run.table("Employees")
    people = [{"emp_no": "EMP-A", "full_name": "Ana Park", "status": "Active", "commission_rate": "5"},
              {"emp_no": "EMP-B", "full_name": "Ben Ortiz", "status": "Active", "commission_rate": "6 %"}]
    run.invoke("append_rows", {"req": {"id": emp["id"], "rows": [[p.get(c["name"], "") for c in emp["columns"]] for p in people]}})
    deals = run.table("Deals")
    names = [c["name"] for c in deals["columns"]]
    page = run.invoke("query_page", {"req": {"id": deals["id"], "offset": 0, "limit": 10, "conds": [{"column": "title", "op": "is", "value": DEAL}]}})
    run.invoke("set_cells", {"req": {"id": deals["id"], "edits": [{"rid": page["rids"][0], "col": names.index("owner"), "value": "EMP-A"}]}})
    day = today(run)
    d3 = {"deal_no": "DEAL-E2E-3", "title": "Espresso machine", "customer_id": "CUST-0001", "owner": "EMP-B", "value": "4,000.00",
          "stage": "Won", "opened_on": day, "stage_since": day, "closed_on": day}
    run.invoke("append_rows", {"req": {"id": deals["id"], "rows": [[d3.get(n, "") for n in names]]}})
    wd.run("window.__KELVRA__.emit('qy:changed', {from: 'sales-e2e', ids: null, ws: null}); return true")
    nav(wd, "Commission")
    send = "Send 740.00 to Payroll"
    got = wd.until(lambda: (lambda t: t if t and t.startswith(send) else None)(button_text(wd, "Send ")), "the button to send 740.00", 2 * PATIENCE)
    check(got == send, "the month's commission is 500.00 + 240.00, unsent (%r)" % got)
    title = wd.run(TITLE)
    check(title == "740.00 earned on 14,000.00 won.", "the title sums what was won (%r)" % title)
    before = len(wd.toasts())
    wd.click_on("//section[contains(@class, 'sales-screen')]//button[normalize-space(.)=%r]" % send, using="xpath")
    said = wd.toast_since(lambda t: t.startswith("Sent "), before, "the commission sent", 2 * PATIENCE)[0]
    check(said == "Sent 2 commissions to Payroll \u2014 740.00, on each person's next pay run.", "sending says %r" % said)
    after = wd.until(lambda: (lambda t: t if t and t.startswith("Nothing new") else None)(button_text(wd, "Nothing new")), "nothing left to send", 2 * PATIENCE)
    check(after == "Nothing new to send (disabled)", "a second send has nothing to do (%r)" % after)
    t = run.table("Commissions")
    rows = run.invoke("query_page", {"req": {"id": t["id"], "offset": 0, "limit": 10}})
    cols = [c["name"] for c in t["columns"]]
    got = sorted("%s %s %s" % (r[cols.index("who")], r[cols.index("amount")], r[cols.index("paid_on")] or "-") for r in rows["rows"])
    check(got == ["EMP-A 500.00 -", "EMP-B 240.00 -"], "one Commissions row per deal, waiting for Payroll (%r)" % got)


TESTS = [(set_up, 180), (add_deal, 120), (move_along, 150), (quote, 150), (commission, 120)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: apps_e2e.Run(kelvra, call, fake, artifacts), artifacts, "sales-e2e", start_limit=240, total=600)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
