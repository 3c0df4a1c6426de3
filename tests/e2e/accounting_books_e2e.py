#!/usr/bin/env python3
"""The Accounting app in the real kelvra under Xvfb, through WebKitWebDriver: Plugins → Accounting →
"Set up with example books" shows the overview's figures and "8 waiting to post"; the Ledger's
"Post all 8" posts them and the overview's month turns 5,813.60 up; closing the books to today shows
"Closed to {today}", a new entry dated today is refused before posting, and reopening asks a reason.

    accounting_books_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import documents_e2e  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402
from display import PATIENCE  # noqa: E402

# React hears a field's change through the value setter and a bubbling event.
SET_VALUE = """const e = document.querySelector(arguments[0]);
if (!e) return false;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, arguments[1]);
e.dispatchEvent(new Event('input', {bubbles: true}));
return true;"""

TEXT = "const e = document.querySelector(arguments[0]); return e ? e.innerText.trim() : null;"
PILLS = "return [...document.querySelectorAll('.plh-status')].map(p => p.innerText.trim());"
BUTTON = "//button[normalize-space(.)=%r]"


class Run(documents_e2e.Run):
    """The templates script's run: a signed-in window on a workspace holding one small table."""


def button(wd, text, scope=""):
    wd.click_on(scope + BUTTON % text, using="xpath")


def title(wd):
    return wd.run(TEXT, ".acct-head h1")


def set_up_books(run):
    wd = run.wd
    for _ in range(3):  # a click that went astray is made again
        wd.click_on("//div[@data-group='plugins']//button[starts-with(normalize-space(.), 'Plugins')]", using="xpath")
        if wd.poll(lambda: wd.run("return !!document.querySelector('[role=menu]')"), True, timeout=10):
            break
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'Accounting')]", using="xpath")
    start = wd.until(lambda: wd.run(TEXT, ".acct-start h1"), "the start screen", 3 * PATIENCE)
    check(start == "No ledger here yet", "a workspace without a ledger shows the start screen (%r)" % start)
    button(wd, "Set up with example books")
    figures = wd.until(lambda: wd.run(TEXT, ".acct-figures"), "the overview's figures", 3 * PATIENCE)
    for want in ["3,185.00", "4,320.00", "owed you · all in terms", "1,289.00", "you owe · 2 outstanding", "27,614.00", "in the bank · per the books"]:
        check(want in figures, "the overview shows %r" % want)
    pills = wd.until(lambda: [p for p in wd.run(PILLS) if "waiting" in p], "the queue pill")
    check(pills == ["8 waiting to post"], "the header reads \u201c8 waiting to post\u201d (%r)" % pills)
    t = wd.until(lambda: (lambda x: x if x and "Reading" not in x else None)(title(wd)), "the overview's title")
    check(t == "Nothing is late. 8 documents aren't in the books yet.", "the title counts the queue (%r)" % t)


def post_everything(run):
    wd = run.wd
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Ledger']", using="xpath")
    wd.find("//section[@aria-label='Waiting to be posted']", PATIENCE, using="xpath")
    after = len(wd.toasts())
    button(wd, "Post all 8", "//div[contains(@class,'acct-head')]")
    said = wd.wait_toast(lambda x: x.startswith("Posted "), after, 2 * PATIENCE)
    check(said == "Posted 8 documents \u2014 3 invoices, 2 bills, 2 expenses, 1 credit note. They're in the ledger now.",
          "Post all says what it posted (%r)" % said)
    done = wd.until(lambda: title(wd) == "Everything is posted." or None, "the ledger with nothing waiting")
    check(bool(done), "the ledger has nothing waiting")
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Overview']", using="xpath")
    t = wd.until(lambda: (lambda x: x if x and re.search(r"up so far\.$", x) else None)(title(wd)), "the month's profit", 2 * PATIENCE)
    check(re.fullmatch(r"\S+ is 5,813\.60 up so far\.", t) is not None, "the month reads 5,813.60 up (%r)" % t)


def close_and_reopen(run):
    wd = run.wd
    today = "%04d-%02d-%02d" % tuple(wd.run("const d = new Date(); return [d.getFullYear(), d.getMonth() + 1, d.getDate()]"))
    button(wd, "Close the books", "//div[contains(@class,'acct-head')]")
    wd.find("[role=dialog] input[aria-label='Closing date']")
    check(wd.run("return document.querySelector(\"[role=dialog] input[aria-label='Closing date']\").value") == today,
          "the prompt offers today")
    after = len(wd.toasts())
    button(wd, "OK", "//div[@role='dialog']")
    wd.wait_toast("Books closed up to %s." % today, after)
    pill = wd.until(lambda: next((p for p in wd.run(PILLS) if p.startswith("Closed")), None), "the closed pill")
    check(pill == "Closed to %s" % today, "the header reads %r" % pill)
    wd.find("//div[contains(@class,'acct-head')]" + BUTTON % "Change the closing date", using="xpath")
    check(True, "the head button becomes \u201cChange the closing date\u201d")

    button(wd, "New journal entry", "//div[contains(@class,'acct-head')]")
    warn = wd.until(lambda: wd.run(TEXT, "[role=dialog] .acct-warn"), "the closed warning")
    check(warn.startswith("\u26a0 The books are closed up to %s." % today), "a new entry dated today is warned off (%r)" % warn)
    disabled = wd.run("const b = [...document.querySelectorAll('[role=dialog] button')].find(b => b.innerText.trim() === 'Post entry');"
                      "return b ? b.disabled : null")
    check(disabled is True, "\u201cPost entry\u201d is disabled (%r)" % disabled)
    shot(run.desk, run.artifacts, "accounting-e2e-closed-entry.png")
    button(wd, "Cancel", "//div[@role='dialog']")
    wd.until(lambda: wd.run("return !document.querySelector('[role=dialog]')"), "the dialog gone")

    for reason, said in (("", "Reopening needs a reason."), ("A supplier credit landed late", "The books are open again.")):
        button(wd, "Change the closing date", "//div[contains(@class,'acct-head')]")
        wd.find("[role=dialog] input[aria-label='Closing date']")
        wd.run(SET_VALUE, "[role=dialog] input[aria-label='Closing date']", "")
        button(wd, "OK", "//div[@role='dialog']")
        wd.find("[role=dialog] input[aria-label='Why']")
        if reason:
            wd.run(SET_VALUE, "[role=dialog] input[aria-label='Why']", reason)
        after = len(wd.toasts())
        button(wd, "OK", "//div[@role='dialog']")
        wd.wait_toast(said, after)
        check(True, "reopening %s says %r" % ("with a reason" if reason else "without a reason", said))
    gone = wd.until(lambda: not any(p.startswith("Closed") for p in wd.run(PILLS)) or None, "the closed pill gone")
    check(bool(gone), "the books read open again")


# Two accounts offered on a journal line, set on lines 1 and 2.
PICK_ACCOUNTS = """const a = document.querySelector("[role=dialog] select[aria-label='Account 1']");
const nos = [...a.options].map(o => o.value).filter(Boolean).slice(0, 2);
const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
nos.forEach((no, i) => { const s = document.querySelector(`[role=dialog] select[aria-label='Account ${i + 1}']`);
  set.call(s, no); s.dispatchEvent(new Event('change', {bubbles: true})); });
return nos;"""


def entry_by_enter(run):
    """A journal entry opens with the cursor in its first field, and Enter in a field posts it once it balances."""
    wd = run.wd
    button(wd, "New journal entry", "//div[contains(@class,'acct-head')]")
    wd.focused("[role=dialog] input[aria-label='Date']")
    check(True, "the entry opens with the cursor on its date")
    # Each choice is made once the page has drawn the one before, as a person's are; on a loaded
    # machine a quick second change has been seen to land on lines read before the first.
    balanced = lambda: wd.run("const b = [...document.querySelectorAll('[role=dialog] button')]"  # noqa: E731
                              ".find(x => x.textContent.trim() === 'Post entry'); return !!b && !b.disabled")
    for _ in range(3):
        nos = wd.run(PICK_ACCOUNTS.replace("nos.forEach", "nos.slice(0, 1).forEach"))
        wd.idle()
        wd.run(PICK_ACCOUNTS.replace("nos.forEach", "nos.slice(1).forEach").replace("Account ${i + 1}", "Account ${i + 2}"))
        for box in ("[role=dialog] input[aria-label='Debit 1']", "[role=dialog] input[aria-label='Credit 2']"):
            wd.idle()
            wd.run(SET_VALUE, box, "12.50")
        wd.idle()
        if balanced():
            break
    check(len(nos) == 2, "two accounts chosen (%r)" % nos)
    check(balanced(), "the entry balances and can be posted")
    memo = "[role=dialog] input[aria-label=\"What it's for\"]"
    wd.run(SET_VALUE, memo, "Bank charges")
    wd.run("document.querySelector(arguments[0]).focus(); return true", memo)
    wd.focused(memo)
    after = len(wd.toasts())
    wd.keys(wd.ENTER)
    said = wd.wait_toast(lambda x: " posted \u2014 12.50 across 2 lines." in x, after, 2 * PATIENCE)
    check(True, "Enter posts the entry (%r)" % said)
    wd.until(lambda: wd.run("return !document.querySelector('[role=dialog]')"), "the dialog gone")


TESTS = [(set_up_books, 150), (post_everything, 120), (close_and_reopen, 120), (entry_by_enter, 240)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "accounting-e2e", start_limit=240, total=630)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
