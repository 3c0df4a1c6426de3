#!/usr/bin/env python3
"""The Accounting app's document cycle in the real kelvra under Xvfb, through WebKitWebDriver, on the example
books: INV-0001's page says what is owed, a payment of 1,296.00 is recorded and posted from the Ledger and the
page then reads settled; BILL-0001 is paid 200.00 and reads what is left; EST-0001 is accepted into an invoice;
revising EST-0002 keeps its 70.32 of tax and its number series; the invoice designer gives way to Expenses.

    accounting_documents_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accounting_books_e2e as books  # noqa: E402
from suite import check, run_suite, shot  # noqa: E402
from display import PATIENCE  # noqa: E402

TEXT = books.TEXT
BUTTON = books.BUTTON
# As written, not as the style sheet capitalises it.
WORDS = "const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;"
TITLE = "const h = document.querySelector('.acct-page .acct-head h1, .acct-doclist .acct-head h1'); return h ? h.innerText.trim() : null;"


def tab(wd, label):
    wd.click_on("//nav[@aria-label='Documents']//button[normalize-space(.)=%r]" % label, using="xpath")


def open_row(wd, key):
    wd.click_on("//button[@role='tab'][starts-with(normalize-space(.), 'All')]", using="xpath")
    wd.click_on("//div[contains(@class,'acct-docrow')][@data-key=%r]//span[contains(@class,'acct-docwords')]/b" % key, PATIENCE, using="xpath")


def title_like(wd, pattern, what, timeout=PATIENCE):
    return wd.until(lambda: (lambda t: t if t and re.fullmatch(pattern, t) else None)(wd.run(TITLE)), what, timeout)


def receive_and_post(run):
    wd = run.wd
    books.set_up_books(run)
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Invoices']", using="xpath")
    open_row(wd, "INV-0001")
    t = title_like(wd, r"1,296\.00 is still owed, and it is (due today|due in \d+ days?|\d+ days? over)\.", "INV-0001's page")
    check(True, "INV-0001's page reads %r" % t)
    books.button(wd, "Receive a payment", "//div[contains(@class,'acct-head-buttons')]")
    amount = wd.until(lambda: wd.run("const e = document.querySelector(\"form[aria-label='Payment'] input[aria-label='Amount']\"); return e ? e.value : null"), "the payment form")
    check(amount == "1296.00", "the form starts at what is owed (%r)" % amount)
    after = len(wd.toasts())
    books.button(wd, "Record it", "//form[@aria-label='Payment']")
    said = wd.wait_toast(lambda x: " recorded against INV-0001. " in x, after, 2 * PATIENCE)
    check(re.fullmatch(r"\S+ recorded against INV-0001\. It's in the queue on the Ledger — posting it is what puts it in the books\.", said) is not None,
          "recording says where it went (%r)" % said)

    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Ledger']", using="xpath")
    wd.find("//section[@aria-label='Waiting to be posted']", PATIENCE, using="xpath")
    # The queue is read again after the payment; Post all takes what it lists, so wait for the payment in it.
    paid = said.split(" ")[0]
    wd.until(lambda: wd.run("const q = document.querySelector(\"section[aria-label='Waiting to be posted']\");"
                            " return !!q && q.innerText.includes(arguments[0])", paid), "the payment in the queue", 2 * PATIENCE)
    after = len(wd.toasts())
    wd.click_on("//div[contains(@class,'acct-head')]//button[starts-with(normalize-space(.), 'Post all')]", using="xpath")
    said = wd.wait_toast(lambda x: x.startswith("Posted "), after, 2 * PATIENCE)
    check("1 payment received" in said, "Post all posts the payment too (%r)" % said)

    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Invoices']", using="xpath")
    open_row(wd, "INV-0001")
    t = title_like(wd, r"Settled in full\. 1,296\.00 against 1,296\.00\.", "INV-0001 settled", 2 * PATIENCE)
    check(True, "INV-0001 now reads %r" % t)
    shot(run.desk, run.artifacts, "accounting-documents-settled.png")


def pay_a_bill(run):
    wd = run.wd
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Bills']", using="xpath")
    open_row(wd, "BILL-0001")
    title_like(wd, r"1,200\.00 to pay.*", "BILL-0001's page")
    books.button(wd, "Pay it", "//div[contains(@class,'acct-head-buttons')]")
    wd.find("form[aria-label='Payment'] input[aria-label='Amount']")
    wd.run(books.SET_VALUE, "form[aria-label='Payment'] input[aria-label='Amount']", "200")
    after = len(wd.toasts())
    books.button(wd, "Record it", "//form[@aria-label='Payment']")
    said = wd.wait_toast(lambda x: " paid against BILL-0001. " in x, after, 2 * PATIENCE)
    check(True, "paying says %r" % said)
    t = title_like(wd, r"1,000\.00 is left to pay(, (due today|due in \d+ days?|\d+ days? overdue))?\.", "what is left on BILL-0001", 2 * PATIENCE)
    check(True, "BILL-0001 reads %r" % t)
    more = wd.run("return [...document.querySelectorAll('.acct-head-buttons button')].map(b => b.innerText.trim())")
    check("Pay the rest" in more, "the head offers \u201cPay the rest\u201d (%r)" % more)


def accept_a_quote(run):
    wd = run.wd
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Quotes']", using="xpath")
    open_row(wd, "EST-0001")
    wd.find("//section[@aria-label='Next step']" + BUTTON % "They said yes \u2192 invoice", PATIENCE, using="xpath")
    card = wd.until(lambda: wd.run("const c = document.querySelector(\"section[aria-label='The customer']\"); return c ? c.innerText : null"), "the customer's card")
    check("quotes this year" in card and "owed on invoices" in card, "the quote page sums up the customer (%r)" % card)
    shot(run.desk, run.artifacts, "accounting-documents-quote-page.png")
    after = len(wd.toasts())
    books.button(wd, "They said yes \u2192 invoice", "//section[@aria-label='Next step']")
    yes = "//div[@role='dialog'][@aria-label=\"They've said yes. How do you invoice it?\"]"
    wd.find(yes, PATIENCE, using="xpath")
    offered = wd.run("return [...document.querySelectorAll('.acct-dialog button')].map(b => b.innerText.trim())")
    check("A deposit first\u2026" in offered and "Invoice the whole job" in offered, "their yes offers a deposit first or the whole job (%r)" % offered)
    books.button(wd, "A deposit first\u2026", yes)
    wd.run(books.SET_VALUE, ".acct-dialog input[aria-label='Deposit']", "120%")
    wd.until(lambda: "A deposit is less than the whole job" in wd.run("return document.querySelector('.acct-dialog').innerText"), "a deposit over the total refused")
    books.button(wd, "Invoice the whole job", yes)
    said = wd.wait_toast(lambda x: x.startswith("EST-0001 became "), after, 2 * PATIENCE)
    check(re.match(r"EST-0001 became INV-\d+ · 1 line came with it\b", said) is not None, "accepting says what it made (%r)" % said)
    check("didn't carry across" not in said and "title and notes went on the invoice's note" in said, "the title and notes go on the invoice (%r)" % said)
    t = title_like(wd, r"[\d,]+\.\d\d is still owed.*|It is still a draft — nobody has been asked yet\.", "the new invoice's page", 2 * PATIENCE)
    check(True, "the new invoice opens: %r" % t)
    shot(run.desk, run.artifacts, "accounting-documents-quote.png")


def revise_a_quote(run):
    wd = run.wd
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Quotes']", using="xpath")
    open_row(wd, "EST-0002")
    books.button(wd, "Revise this quote")
    page = wd.until(lambda: (lambda x: x if x and "Revising EST-0002" in x and "949.32" in x else None)(wd.run(TEXT, ".q-page")),
                    "the revision with its figures", 2 * PATIENCE)
    body = wd.run("return document.body.innerText")
    # The quote was written at 8%: the revision keeps that, whatever Business details say.
    check("70.32" in body and "Tax · 8%" in body, "the revision keeps its tax of 70.32 at 8%")
    check("No tax rate is set in Business details" not in body, "the revision doesn't claim there is no rate")
    kicker = wd.until(lambda: (lambda x: x if x and re.search(r"Quote EST\S+", x) else None)(wd.run(WORDS, ".q-page .papers-kicker")), "the revision's number",
                      show=".q-page .papers-kicker")
    check(re.search(r"Quote EST-\d{4}\b", kicker) is not None, "the revision takes the next number of its quote's series (%r)" % kicker)
    check(page is not None, "the revision page reads “Revising EST-0002”")


def designer_gives_way(run):
    wd = run.wd
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Invoices']", using="xpath")
    books.button(wd, "+ Raise an invoice")
    books.button(wd, "Design the paper")
    wd.until(lambda: "Designing the paper" in (wd.run("return document.body.innerText") or ""), "the designer", 2 * PATIENCE)
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Expenses']", using="xpath")
    wd.until(lambda: wd.run("return !document.body.innerText.includes('Designing the paper') && !!document.querySelector(\"nav[aria-label='Documents'] button.is-on\") "
                            "&& document.querySelector(\"nav[aria-label='Documents'] button.is-on\").innerText.trim() === 'Expenses'"),
             "the expenses list in place of the designer", 2 * PATIENCE)
    # And from the designer through New: the expense form shows.
    wd.click_on("//nav[@aria-label='Go to']//button[normalize-space(.)='Invoices']", using="xpath")
    books.button(wd, "+ Raise an invoice")
    books.button(wd, "Design the paper")
    wd.until(lambda: "Designing the paper" in (wd.run("return document.body.innerText") or ""), "the designer again", 2 * PATIENCE)
    wd.click_on("button[aria-label='Make something new']")
    wd.click_on("//div[@role='menu']//button[starts-with(normalize-space(.), 'Expense')]", using="xpath")
    wd.find("div[role='dialog'][aria-label='Record an expense']", 2 * PATIENCE)
    check("Designing the paper" not in wd.run("return document.body.innerText"), "New › Expense leaves the designer for the expense form")


TESTS = [(receive_and_post, 240), (pay_a_bill, 90), (accept_a_quote, 90), (revise_a_quote, 90), (designer_gives_way, 90)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: books.Run(kelvra, call, fake, artifacts), artifacts, "accounting-documents-e2e", start_limit=240, total=720)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
