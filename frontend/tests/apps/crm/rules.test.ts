// The CRM's rules on the page: view conditions, binding scores, ages and timer figures, settings, related rows and the overview's words.
import { describe, expect, it } from "vitest";
import { matchScore, propose } from "../../../src/apps/crm/bind";
import { passes } from "../../../src/apps/crm/conds";
import { CRM_DECL } from "../../../src/apps/crm/declaration";
import { pollMinutes, waitingText } from "../../../src/apps/crm/crm";
import { listTabs } from "../../../src/apps/crm/ListPanel";
import { addFieldRefusal, compareCells, factColumns, impactWords, layoutRow } from "../../../src/apps/crm/related";
import { cardTaken, readSettings, settingsText, typedDays } from "../../../src/apps/crm/settings";
import { redated } from "../../../src/apps/crm/setUp";
import { shownStage } from "../../../src/apps/crm/invoiceStage";
import { quotesOut } from "../../../src/apps/crm/theirThings";
import { ageWords, hms, kickerAge, singular, timerHours } from "../../../src/apps/crm/texts";
import type { CrmTable } from "../../../src/apps/crm/crm";

const TODAY = "2025-08-10";
const customers = CRM_DECL.tables[0]!;

describe("view conditions on the page", () => {
  it.each([
    ["at_least", "0.01", "0.01", "money", true],
    ["at_least", "0.01", "", "money", false],
    ["at_least", "0.01", "0", "money", false],
    ["at_least", "0.01", "$1,200.00", "money", true],
    ["is", "1", "1.00", "number", true],
    ["is", "active", "Active", "choice", true],
    ["is_not", "Prospect", "prospect", "choice", false],
    ["blank", "", "  ", "date", true],
    ["within_days", "30", "2025-07-11", "date", true],
    ["within_days", "30", "2025-07-10", "date", false],
    ["within_days", "30", "2025-08-11", "date", false],
    ["within_days", "0", "2025-08-10", "date", true],
    ["older_than_days", "0", "2025-08-09", "date", true],
    ["older_than_days", "0", "2025-08-10", "date", false],
    ["older_than_days", "0", "", "date", false],
    ["before", "2025-01-01", "", "date", false],
    ["lacks", "void", "Voided", "choice", false],
    ["lacks", "void", "", "choice", true],
    ["not_after", "2025-07-14", "2025-07-14", "date", true],
    ["not_after", "2025-07-14", "2025-07-14 09:00", "date", false],
    ["not_after", "2025-07-14", "", "date", true],
    ["someday", "x", "anything", "text", true],
  ])("%s %s against %j (%s) → %s", (op, value, cell, kind, want) => {
    expect(passes({ column: "c", op, value }, cell, kind, TODAY)).toBe(want);
  });

  it("offers the declared views, the retired word and All", () => {
    const t = { t: customers } as CrmTable;
    expect(
      listTabs(
        t,
        customers.fields.map((f) => f.column),
      ).map((x) => x.label),
    ).toEqual(["Active", "Prospects", "Owes something", "Retired", "All"]);
    // A view over a column the table lacks is left out.
    expect(
      listTabs(
        t,
        customers.fields.map((f) => f.column).filter((c) => c !== "balance"),
      ).map((x) => x.label),
    ).toEqual(["Active", "Prospects", "Retired", "All"]);
  });
});

describe("matching a list's columns to the customer fields", () => {
  it.each([
    ["Customer ID", "customer_id", 100],
    ["Company", "account_name", 80],
    ["Cust Email Address", "email", 45],
    ["Mobile number", "phone", 36],
    ["Postcode area", "zip", 38],
    ["xy", "zip", 0],
  ])("%s scores %s for %s", (column, field, score) => {
    expect(
      matchScore(
        customers.fields.find((f) => f.column === field)!,
        column,
      ),
    ).toBe(score);
  });

  it("gives each field and column once, best first", () => {
    expect(propose(customers, ["Name", "Company"])).toEqual({ account_name: "Company", first_name: "Name" });
  });
});

describe("ages, timers and nouns", () => {
  const at = (iso: string) => new Date(iso).getTime();
  it.each([
    ["2025-07-27", "14 days ago"],
    ["2025-07-26", ""],
    ["2025-08-10", "today"],
    ["2025-08-09", "yesterday"],
    ["2025-08-12", "in the future"],
    ["2025-08-10 10:30", "1h 30m ago"],
    ["2025-08-10 11:55", "5m ago"],
  ])("opened %s reads %j", (opened, want) => {
    expect(kickerAge(opened, at("2025-08-10T12:00:00"))).toBe(want);
  });

  it.each([
    [0, 0.25],
    [1, 0.25],
    [16, 0.5],
    [46, 1],
    [61, 1.25],
  ])("a timer stopped after %i min proposes %s h", (min, hours) => {
    expect(timerHours(min * 60_000)).toBe(hours);
  });

  it("shows elapsed time, overview ages and table nouns", () => {
    expect(hms(3725)).toBe("1:02:05");
    expect([ageWords(0), ageWords(1), ageWords(29), ageWords(45)]).toEqual([
      "today",
      "yesterday",
      "29 days ago",
      "2 months ago",
    ]);
    expect(["Companies", "Tickets", "Staff"].map(singular)).toEqual(["Company", "Ticket", "Staff"]);
  });

  it("counts the inbox only when asked to and a server is set", () => {
    expect([
      pollMinutes({ check_every: 15, imap_host: "imap.example" }),
      pollMinutes({ check_every: 0, imap_host: "imap.example" }),
      pollMinutes({ check_every: 15, imap_host: "" }),
    ]).toEqual([15, null, null]);
    expect([waitingText(99), waitingText(100)]).toEqual(["99", "99+"]);
  });
});

describe("the settings record", () => {
  it("keeps a stored tier field by field and drops unknown tiers", () => {
    const s = readSettings(
      JSON.stringify({
        tiers: [
          { name: "Priority", answerWithinDays: 2 },
          { name: "Gold", color: "#000000" },
        ],
      }),
    );
    expect(s.tiers.map((t) => t.name)).toEqual(["Basic", "Standard", "Priority"]);
    expect(s.tiers[2]).toEqual({ name: "Priority", color: "#e5484d", answerDays: 2, touchDays: 1 });
  });

  it("reads text that is not JSON as the defaults, and writes a whole record", () => {
    const s = readSettings("not json");
    expect([s.answerWithinDays, s.touchEveryDays, s.tiers.length]).toEqual([1, 3, 3]);
    const back = JSON.parse(settingsText({ ...s, answerWithinDays: 0 }));
    expect(back).toMatchObject({ answerWithinDays: 0, touchEveryDays: 3 });
    expect(back.tiers).toHaveLength(3);
  });

  it.each([
    ["", 1, 0],
    ["x", 1, 1],
    ["x", 3, 3],
    ["-2", 5, 5],
    ["4", 1, 4],
  ])("a typed target %j (falling back to %i) reads %i", (text, fallback, want) => {
    expect(typedDays(text, fallback)).toBe(want);
  });

  it.each([
    [{ payments: [{ inv: "INV-7", amount: 100 }] }, true],
    [JSON.stringify({ payments: [{ inv: " INV-7 " }] }), true],
    [{ quoteDeposit: { "Q-1": "INV-7" } }, true],
    [{ payments: [{ inv: "INV-70" }], quoteDeposit: { "INV-7": "INV-8" } }, false],
    ["not json", false],
    [null, false],
  ])("the time-clock state %j took INV-7's money by card: %s", (state, want) => {
    expect(cardTaken(state, "INV-7")).toBe(want);
  });
});

describe("related rows and deleting", () => {
  const items = CRM_DECL.tables.find((t) => t.name === "Invoice items")!;
  const cols = items.fields.map((f) => f.column);
  const line = (q: string, p: string) =>
    cols.map((c) => ({ item_no: "ITEM-1", invoice_no: "INV-1", sku: "SKU-1001", quantity: q, unit_price: p })[c] ?? "");
  const row = (r: string[]) =>
    layoutRow({
      columns: cols,
      row: r,
      t: items,
      keyColumn: "item_no",
      via: "invoice_no",
      defs: {},
      names: {},
      each: ["quantity", "unit_price"],
      today: TODAY,
    });

  it("works out line amounts, leaving a blank quantity out", () => {
    expect(row(line("8", "145.00")).amount).toBe(116000n);
    expect(row(line("", "145.00")).amount).toBeNull();
  });

  it("fits six fact columns at 1,200 px with amounts, and sorts amounts as numbers", () => {
    expect([factColumns(1200, 0, true), factColumns(null, 0, true), factColumns(300, 2, true)]).toEqual([6, 6, 2]);
    expect(["$1,200", "950", "", "abc"].sort(compareCells)).toEqual(["950", "$1,200", "abc", ""]);
  });

  it("says what would be left pointing at a deleted record", () => {
    const retire = CRM_DECL.tables[0]!.retire!.label;
    expect(
      impactWords({
        impact: [
          { table: "Tickets", total: 3 },
          { table: "Invoices", total: 1 },
        ],
        table: "Customers",
        retireLabel: retire,
      }),
    ).toBe(
      "3 tickets, 1 invoice point at this customer. Deleting it would leave those records pointing at nothing — they'd show a bare identifier and quietly stop resolving. Retire keeps everything intact.",
    );
    expect(impactWords({ impact: [], table: "Customers" })).toBe(
      "Nothing points at this customer, so deleting it breaks nothing.",
    );
  });

  it.each([
    ["", "text", "", "", "Give the field a name first."],
    ["Colour", "choice", " \n ", "", "Add at least one thing to choose from."],
    ["Site", "link", "", "", "Pick the table this should point at."],
    ["Site", "link", "", "Assets", ""],
  ])("add-a-field %j as %s refuses %j", (name, kind, choices, target, want) => {
    expect(addFieldRefusal(name, kind, choices, target)).toBe(want);
  });
});

describe("the examples, re-dated", () => {
  it("moves dated tables by the shift and rebuilds the invoices from today", () => {
    const d = redated(CRM_DECL, TODAY);
    const tickets = d.tables.find((t) => t.name === "Tickets")!;
    const at = (c: string) => tickets.fields.findIndex((f) => f.column === c);
    expect([tickets.examples![0]![at("opened_on")], tickets.examples![0]![at("due")]]).toEqual([
      "2025-07-28",
      "2025-08-01 09:00",
    ]);
    // Tables without dates that move are used as written.
    expect(d.tables[0]!.examples).toEqual(CRM_DECL.tables[0]!.examples);
  });
});

describe("what a customer's invoices and quotes say in the CRM", () => {
  const withOwed = ["invoice_no", "status", "due_date", "outstanding"];
  it.each([
    // The typed stage stays "Open" when paid: the payments decide.
    ["paid in full", withOwed, { status: "Open", due_date: "2026-01-31", outstanding: "0.00" }, "Paid"],
    ["overpaid", withOwed, { status: "Open", due_date: "2026-01-31", outstanding: "-5.00" }, "Paid"],
    ["still owed, late", withOwed, { status: "Open", due_date: "2026-01-31", outstanding: "40.00" }, "Overdue"],
    ["still owed, not due", withOwed, { status: "Open", due_date: "2026-03-31", outstanding: "40.00" }, "Open"],
    ["a draft owes nothing yet", withOwed, { status: "Draft", due_date: "2026-01-31", outstanding: "0.00" }, "Draft"],
    ["void", withOwed, { status: "Void", due_date: "2026-01-31", outstanding: "0.00" }, "Void"],
    ["no payments kept", ["invoice_no", "status", "due_date"], { status: "Open", due_date: "2026-01-31" }, "Open"],
  ])("%s", (_, cols, values, want) => {
    expect(shownStage(values as Record<string, string>, cols as string[], "status", "due_date", "2026-02-15")).toBe(
      want,
    );
  });

  it("counts a quote that became an invoice as no longer out", () => {
    const quotes = [
      { estimate_no: "EST-0001", state: "Sent", became: "INV-0006" },
      { estimate_no: "EST-0002", state: "sent", became: "" },
      { estimate_no: "EST-0003", state: "Draft", became: "" },
    ];
    expect(quotesOut(quotes).map((q) => q["estimate_no"])).toEqual(["EST-0002"]);
  });
});
