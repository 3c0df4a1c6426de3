// Accounting's definition: the double-entry ledger and the documents around it.
import { defineApp, navGroup } from "../frame/defineApp";
import { timeclockSections } from "./timeclock";

export const ACCOUNTING = defineApp({
  id: "accounting",
  name: "Accounting",
  icon: "money",
  setUpMark: "acct.journal_entry",
  blurb: "A real double-entry ledger — every transaction balances, or it doesn't post",
  nav: [
    navGroup(undefined, ["home", "Overview"], ["ledger", "Ledger"]),
    navGroup(
      "Money coming in",
      ["cycle/invoices", "Invoices"],
      ["cycle/quotes", "Quotes"],
      ["cycle/credits", "Credit notes"],
    ),
    navGroup(
      "Money going out",
      ["cycle/bills", "Bills"],
      ["vendors", "Vendors"],
      ["cycle/orders", "Purchase orders"],
      ["cycle/expenses", "Expenses"],
    ),
    navGroup("Keeping it straight", ["bank", "Bank"], ["cycle/recurring", "Recurring"], ["reports", "Reports"]),
  ],
  tour: {
    the: "Accounting",
    welcome: "A real double-entry ledger: every transaction balances, or it doesn't post.",
    finds: "an invoice, a quote, an expense or a journal entry",
    makes: "An invoice, a quote, a bill, an expense or a journal entry",
    stops: [
      {
        section: "Money coming in",
        title: "Money coming in",
        body: "Invoices, quotes and credit notes. Record a payment on an invoice and it knows what's still owed.",
      },
      {
        section: "Money going out",
        title: "Money going out",
        body: "Bills, the vendors who send them, purchase orders and expenses.",
      },
      {
        section: "Keeping it straight",
        title: "Keeping it straight",
        body: "Match your bank statement, set up what repeats, and read your reports: profit and loss, the balance sheet and more.",
      },
    ],
  },
  declaration: () => import("./declaration").then((m) => m.ACCOUNTING_DECL),
  load: () => import("./AccountingApp").then((m) => m.AccountingApp),
  setUp: () => import("./setUp").then((m) => m.setUpAccountingRoutine),
  timeclock: timeclockSections,
  ownStart: true,
});
