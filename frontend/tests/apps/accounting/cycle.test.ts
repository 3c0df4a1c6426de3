// The document cycle's rules: invoices, money in, quotes, money going out and repeating documents, as case tables.
import { describe, expect, it } from "vitest";
import { addDays, grouped } from "../../../src/apps/accounting/helpers";
import {
  dueText,
  invoiceFact,
  invoiceFigures,
  invoiceRow,
  margin,
  nextStep,
  pageTitle,
  paymentsEmpty,
  uncostedNote,
  type InvoiceCols,
  type PageFacts,
} from "../../../src/apps/accounting/invoices";
import { creditAmounts, paymentAmount } from "../../../src/apps/accounting/writes";
import {
  balanceLine,
  acceptRefusal,
  beforeTax,
  depositAmount,
  invoiceRate,
  quoteDeposit,
  quoteFact,
  quoteFigures,
  quoteGroup,
  representatives,
  toDecline,
  toSupersede,
  type QuoteRow,
} from "../../../src/apps/accounting/quotes";
import { addressesIn, customerQuoting, threadRoot } from "../../../src/apps/accounting/quotePage";
import {
  againstOrder,
  billCheck,
  billPage,
  billRow,
  orderCheck,
  orderSummary,
  orderTotals,
  ordersTitle,
  paidFromChoices,
  type OrderLine,
  type SimpleRow,
} from "../../../src/apps/accounting/going";
import {
  firstDate,
  isActive,
  keySeries,
  nextDate,
  scheduleGroup,
  type ScheduleRow,
} from "../../../src/apps/accounting/recurring";
import { ACCOUNTING_DECL, SHAPE } from "../../../src/apps/accounting/declaration";
import { weeks } from "../../../src/apps/accounting/docs";

const T = "2026-06-15";
const cols: InvoiceCols = {
  key: "invoice_no",
  customer: "customer_id",
  date: "invoice_date",
  due: "due_date",
  total: "total",
  stage: "status",
  posted: "posted_as",
  tracked: true,
};
const inv = (v: Record<string, string>, c: InvoiceCols = cols) =>
  invoiceRow({ rid: 1, v: { invoice_no: "INV-1", status: "Open", total: "1000.00", ...v } }, c, new Map(), T);

describe("invoices", () => {
  it("reads due dates as the list and the page say them", () => {
    expect(invoiceFact(inv({ due_date: T, outstanding: "10" }), T)).toEqual({ text: "due in 0 days", tone: "warn" });
    expect(dueText(T, T)).toBe("due today");
    expect(dueText(addDays(T, 1), T)).toBe("due in 1 day");
    expect(dueText(addDays(T, -3), T)).toBe("3 days over");
    expect(invoiceFact(inv({ due_date: addDays(T, -1), outstanding: "10" }), T)).toEqual({
      text: "1 day overdue",
      tone: "bad",
    });
  });

  it("works out the window's figures, and a 90-day window has 13 weekly bars", () => {
    const rows = [
      inv({ invoice_date: T, outstanding: "250.00" }),
      inv({ invoice_date: addDays(T, -200), outstanding: "0" }),
      inv({ status: "Draft", invoice_date: T }),
    ];
    const f = invoiceFigures(rows, T, 90, true);
    expect([grouped(f.invoiced), grouped(f.outstanding), f.percent]).toEqual(["1,000.00", "250.00", 75]);
    expect(weeks(T, 90, addDays)).toHaveLength(13);
    expect(weeks(T, 30, addDays)).toHaveLength(5);
    expect(weeks(T, 7, addDays).at(-1)).toEqual({ from: addDays(T, -6), to: T });
  });

  it("without an outstanding column: owed unknown, no percent, and receiving refused with the set-up sentence", async () => {
    const bare = { ...cols, tracked: false };
    const r = inv({ invoice_date: T }, bare);
    expect(r.owed).toBeNull();
    expect(invoiceFigures([r], T, 90, false).percent).toBeNull();
    const { paymentRefusal } = await import("../../../src/apps/shared/papers/invoice");
    expect(paymentRefusal({ stage: "Open" })).toMatch(/Run the accounting setup again to add the column\.$/);
  });

  it("says what the lines make, with uncosted lines noted", () => {
    const m = margin([{ quantity: "8", unit_price: "150.00", cost: "90.00" }]);
    expect([grouped(m.sales), grouped(m.cost), m.percent]).toEqual(["1,200.00", "720.00", 40]);
    const some = margin([
      { quantity: "1", unit_price: "100", cost: "50" },
      { quantity: "", unit_price: "10" },
      { unit_price: "" },
    ]);
    expect([some.costed, some.uncosted, grouped(some.sales)]).toEqual([1, 1, "110.00"]);
    expect(uncostedNote(some)).toBe("1 line has no cost set and counts as costing nothing — right for your own time.");
    expect(uncostedNote({ costed: 0, uncosted: 2 })).toMatch(/^None of its lines has a cost/);
  });

  const facts = (f: Partial<PageFacts>): PageFacts => ({
    total: 5400n,
    owed: 0n,
    paid: 0n,
    credited: 0n,
    due: "",
    raised: T,
    stage: "Open",
    sent: "",
    posted: "",
    lastPayment: "",
    ...f,
  });
  it("an invoice settled by a credit note reads as credited, not received", () => {
    const f = facts({ credited: 5400n });
    expect(pageTitle(f, T)).toBe("Settled in full. 54.00 against 54.00.");
    expect(paymentsEmpty(f)).toBe("Nothing has been received. 54.00 was settled by credit note instead.");
  });

  it("says the next step of an open, a part-paid and an overdue invoice", () => {
    expect(pageTitle(facts({ owed: 129600n, total: 129600n, due: T }), T)).toBe(
      "1,296.00 is still owed, and it is due today.",
    );
    expect(
      nextStep(facts({ owed: 400n, paid: 5000n, due: addDays(T, 5), lastPayment: T }), T, { count: 0, owed: 0n }),
    ).toEqual({
      title: "It is part paid, and the rest is due in 5 days.",
      why: `50.00 of it is settled — last payment ${T}. Nothing is overdue yet, so a reminder would be asking early.`,
    });
    expect(nextStep(facts({ owed: 5400n, due: addDays(T, -2) }), T, { count: 2, owed: 10000n }).why).toBe(
      `It was due ${addDays(T, -2)}, 2 days over. They have 2 other unpaid invoices, 100.00 altogether.`,
    );
  });
});

describe("money in", () => {
  it.each([
    ["1,250.50", 125050n],
    ["$ 20", 2000n],
    ["0", "How much came in?"],
    ["a word", "How much came in?"],
    ["-5", "How much came in?"],
  ])("a payment of %j reads %s", (text, want) => expect(paymentAmount(text)).toBe(want));

  it("refuses a credit note of nothing", () => {
    expect(creditAmounts("0", "0")).toBe("A credit note needs an amount.");
    expect(creditAmounts("", "")).toBe("A credit note needs an amount.");
    expect(creditAmounts("50", "4")).toEqual({ amount: 5000n, tax: 400n });
  });
});

const q = (v: Partial<QuoteRow>): QuoteRow => ({
  key: "EST-1",
  rid: 1,
  title: "Survey",
  partyKey: "C1",
  customer: "Pine",
  date: addDays(T, -7),
  expires: addDays(T, 30),
  total: 100000n,
  state: "Sent",
  became: "",
  remind: "",
  set: "",
  depositInvoice: "",
  signedBy: "",
  toSign: "",
  lastSent: "",
  lastHeard: "",
  deposit: "",
  ...v,
});

describe("quotes", () => {
  it("sorts quotes into follow-up bands", () => {
    expect(quoteGroup(q({}), T)).toBe("chase");
    expect(quoteFact(q({}), T)).toEqual({ text: "sent 7 days ago, no reply", tone: "bad" });
    const answered = q({ lastHeard: addDays(T, -1) });
    expect(quoteGroup(answered, T)).toBe("waiting");
    expect(quoteFact(answered, T)).toEqual({ text: "they wrote yesterday", tone: "good" });
    expect(quoteGroup(q({ date: addDays(T, -6) }), T)).toBe("waiting");
    expect(quoteGroup(q({ became: "INV-9" }), T)).toBe("won");
    expect(quoteGroup(q({ expires: addDays(T, -1) }), T)).toBe("closed");
  });

  it("counts an option set once: the accepted member, else the largest sent", () => {
    const set = [
      q({ key: "A", set: "A", total: 100n }),
      q({ key: "B", set: "A", total: 300n }),
      q({ key: "C", set: "A", total: 200n }),
    ];
    expect(representatives(set).map((x) => x.key)).toEqual(["B"]);
    expect(
      representatives([...set.slice(0, 2), q({ key: "C", set: "A", state: "Accepted" })]).map((x) => x.key),
    ).toEqual(["C"]);
    const f = quoteFigures(set, T, 90);
    expect([grouped(f.awaiting), f.chase]).toEqual(["3.00", 1]);
  });

  it.each([
    ["50%", 388800n, 194400n],
    ["50 %", 388800n, 194400n],
    ["500", 388800n, 50000n],
    ["abc", 388800n, null],
    ["", 388800n, null],
  ])("a deposit of %s on %s is %s", (text, total, want) =>
    expect(quoteDeposit(total, text)?.amount ?? null).toBe(want),
  );

  it.each([
    [87900n, 7032n, [], "8"],
    // The subtotal is kept before the discount line: 500.00 less 50.00, 36.00 tax, is 8 %, not 7.2 %.
    [50000n, 3600n, [{ quantity: "1", unit_price: "-50.00", details: "Discount 10%" }], "8"],
    [30000n, 1905n, [], "6.35"],
    [0n, 100n, [], ""],
  ])("a quote of %s with %s tax converts at %s", (sub, tax, lines, want) =>
    expect(invoiceRate(sub, tax, lines)).toBe(want),
  );

  it("taxes the deposit invoice and takes its own subtotal off the balance", () => {
    expect(beforeTax(194400n, "8")).toBe(180000n);
    expect(balanceLine("INV-0009", 194400n, 180000n, "8")).toEqual({
      description: "Less deposit invoiced on INV-0009 (1,944.00 including tax)",
      price: "-1800.00",
    });
    expect(balanceLine("INV-0009", 50000n, 50000n, "0").description).toBe("Less deposit invoiced on INV-0009");
  });

  it("a percentage deposit is of what the customer took, with its tax", () => {
    const lines: Record<string, string>[] = [
      { offer: "Included", quantity: "1", unit_price: "1000.00" },
      { offer: "Optional", quantity: "1", unit_price: "200.00", chosen: "No" },
    ];
    expect(depositAmount("50%", 129600n, lines, "8")).toBe(54000n);
    expect(depositAmount("50%", 129600n, [{ ...lines[1]!, chosen: "Yes" }, lines[0]!], "8")).toBe(64800n);
    expect(depositAmount("300", 129600n, lines, "8")).toBe(30000n);
  });

  it("taking option B declines the others unless invoiced; a revision supersedes the unanswered", () => {
    const set = [q({ key: "A", set: "A" }), q({ key: "B", set: "A" }), q({ key: "C", set: "A", became: "INV-3" })];
    expect(toDecline(set, "B").map((x) => x.key)).toEqual(["A"]);
    const revised = [
      q({ key: "A", set: "A" }),
      q({ key: "B", set: "A", state: "Declined" }),
      q({ key: "C", set: "A", state: "Accepted" }),
      q({ key: "D" }),
    ];
    expect(toSupersede(revised, "A").map((x) => x.key)).toEqual(["A", "B"]);
  });
});

describe("the quote page", () => {
  it("follows a revision chain back to the first quote's thread, and never round a loop", () => {
    const chain: Record<string, string>[] = [
      { estimate_no: "EST-3", revises: "EST-2" },
      { estimate_no: "EST-2", revises: "EST-1" },
      { estimate_no: "EST-1" },
      { estimate_no: "L-1", revises: "L-2" },
      { estimate_no: "L-2", revises: "L-1" },
    ];
    expect([
      threadRoot(chain, "EST-3"),
      threadRoot(chain, "EST-1"),
      threadRoot(chain, "L-1"),
      threadRoot(chain, "X"),
    ]).toEqual(["EST-1", "EST-1", "L-2", "X"]);
    const long = Array.from({ length: 30 }, (_, i) => ({ estimate_no: `R${i}`, revises: i ? `R${i - 1}` : "" }));
    expect(threadRoot(long, "R29")).toBe("R9");
  });

  it.each([
    ["ann@shop.test", ["ann@shop.test"]],
    ["ann@shop.test, bob@x.co;cy@y.org  dee@z.io", ["ann@shop.test", "bob@x.co", "cy@y.org", "dee@z.io"]],
    ["Ann <ann@shop.test>", []],
    ["ann@shop, @x.test, ann@@x.test, plain", []],
  ])("someone else typed as %j adds %j", (text, want) => expect(addressesIn(text)).toEqual(want));

  it.each([
    ["Superseded — a revision took its place.", { state: "Superseded" }, {}],
    ["They said no.", { state: "Declined" }, {}],
    ["Paid in full — INV-9 is settled.", { became: "INV-9" }, { balance: { key: "INV-9", total: 100000n, owed: 0n } }],
    [
      "Became INV-9 · 400.00 still owed on it.",
      { became: "INV-9" },
      { balance: { key: "INV-9", total: 100000n, owed: 40000n } },
    ],
    [
      "Accepted · deposit invoiced on INV-8, paid.",
      { state: "Accepted", depositInvoice: "INV-8" },
      { deposit: { key: "INV-8", total: 50000n, owed: 0n } },
    ],
    ["Ann chose Option B · 1,000.00", { state: "Accepted" }, { who: "Ann", picked: "Option B" }],
    [
      "Ann Lee signed it in the field Jun 14 — accept it to raise the invoice.",
      { signedBy: "Ann Lee" },
      { signedAt: "2026-06-14T10:00-04:00" },
    ],
    ["Sent Jun 8 · expired 2 days ago.", { expires: addDays(T, -2) }, {}],
    ["They wrote Jun 14 — read the thread.", { lastHeard: addDays(T, -1) }, {}],
    ["Sent Jun 8 · 1 day left · no answer yet.", { expires: addDays(T, 1) }, {}],
    ["A draft — nothing has gone out.", { state: "Draft" }, {}],
  ] as [string, Partial<QuoteRow>, Record<string, unknown>][])("the head of a quote reads %j", async (want, v, a) => {
    const { quoteNote } = await import("../../../src/apps/accounting/QuoteView");
    expect(quoteNote(q(v), { balance: null, deposit: null, who: "", picked: "", today: T, ...a })).toBe(want);
  });

  it.each([
    ["a single sent quote", [{}], ""],
    ["one that became an invoice", [{ became: "INV-4" }], "Already became INV-4."],
    ["one they declined", [{ state: "Declined" }], "They declined it."],
    [
      "a set whose other option became an invoice",
      [{ set: "S" }, { key: "EST-2", set: "S", became: "INV-5" }],
      "Already became INV-5.",
    ],
    [
      "a set whose other option was taken with a deposit",
      [{ set: "S" }, { key: "EST-2", set: "S", state: "Accepted", depositInvoice: "INV-6" }],
      "They declined it.",
    ],
  ] as [string, Partial<QuoteRow>[], string][])("the page's yes button on %s: %j", (_, vs, want) => {
    const set = vs.map((v) => q(v));
    expect(acceptRefusal(set[0]!, set)).toBe(want);
  });

  it("sums up the customer: a set counted once, what else is out with them, and what their invoices owe", () => {
    const y = T.slice(0, 4);
    const quotes: Record<string, string>[] = [
      {
        estimate_no: "A",
        customer_id: "C1",
        estimate_date: T,
        state: "Sent",
        option_group: "A",
        option_label: "Option A",
      },
      {
        estimate_no: "B",
        customer_id: "C1",
        estimate_date: T,
        state: "Sent",
        option_group: "A",
        option_label: "Option B",
      },
      { estimate_no: "D", customer_id: "C1", estimate_date: T, state: "Declined" },
      { estimate_no: "E", customer_id: "C1", estimate_date: T, state: "Sent", became: "INV-4" },
      { estimate_no: "F", customer_id: "C1", estimate_date: T, state: "Sent", title: "Roof" },
      { estimate_no: "G", customer_id: "C1", estimate_date: "2020-01-01", state: "Sent" },
      { estimate_no: "H", customer_id: "C2", estimate_date: T, state: "Sent" },
    ];
    const invoices: Record<string, string>[] = [
      { outstanding: "120.00" },
      { outstanding: "-5.00" },
      { outstanding: "80.00", status: "Void" },
    ];
    const got = customerQuoting(quotes, invoices, { key: "B", set: "A", revises: "", customer: "C1", year: y });
    expect([got.count, got.won, got.answered, grouped(got.owed)]).toEqual([4, 1, 2, "120.00"]);
    expect(got.alsoOut.map((o) => o.key)).toEqual(["F", "G"]);
  });
});

const bill = (v: Record<string, string>) =>
  billRow(
    { rid: 1, v: { bill_no: "BILL-1", total: "1200.00", status: "Open", ...v } },
    ACCOUNTING_DECL.tables.find((t) => t.shape === SHAPE.bill),
    new Map(),
    new Map(),
    true,
  );

describe("going out", () => {
  it("a part-paid bill reads what's left and may not be voided", () => {
    const p = billPage(bill({ outstanding: "1000.00", due_date: addDays(T, 5) }), T);
    expect(p).toEqual({ title: "1,000.00 is left to pay, due in 5 days.", pay: "Pay the rest", mayVoid: false });
    expect(billPage(bill({ outstanding: "", due_date: "" }), T)).toEqual({
      title: "1,200.00 to pay.",
      pay: "Pay it",
      mayVoid: true,
    });
  });

  it("compares the bill with its order", () => {
    expect(againstOrder(100000n, 96120n)).toMatch(/^38\.80 more than the order\. /);
    expect(againstOrder(90000n, 96120n)).toMatch(/^61\.20 less than the order\. /);
    expect(againstOrder(96120n, 96120n)).toBe("");
  });

  it.each([
    ["100.00", "100.00", ""],
    ["100.00", "100.01", "The tax has to be part of the amount."],
    ["100.00", "-1", "The tax has to be part of the amount."],
    ["0", "", "How much is it for?"],
  ])("a bill of %s with tax %s checks %j", (amount, tax, want) =>
    expect(billCheck({ vendor: "V", account: "6100", general: true, dated: T, due: "", amount, tax })).toBe(want),
  );

  it("totals an order's lines and says them in a few words", () => {
    const lines: OrderLine[] = [
      { product: "", description: "Standing desk", quantity: "2", unit: "", cost: "445.00" },
      { product: "", description: "Cable tray", quantity: "1", unit: "", cost: "10.00" },
      { product: "", description: "", quantity: "1", unit: "", cost: "" },
    ];
    const t = orderTotals(lines, "71.20");
    expect(grouped(t.total)).toBe("971.20");
    expect(orderSummary(lines, (k) => k)).toBe("2 × Standing desk, and 1 more");
    expect(
      orderCheck({
        vendor: "V",
        lineMode: true,
        lines,
        what: "",
        ordered: T,
        expected: addDays(T, -1),
        amount: "",
        tax: "71.20",
      }),
    ).toBe("It can't arrive before it's ordered.");
    expect(
      orderCheck({
        vendor: "V",
        lineMode: true,
        lines: [{ ...lines[0]!, quantity: "0" }],
        what: "",
        ordered: T,
        expected: "",
        amount: "",
        tax: "",
      }),
    ).toBe("Every line needs what it is, how many, and a cost that's a number.");
  });

  it("the orders title once the last open order is cancelled", () => {
    const o = (state: string, became = ""): SimpleRow => ({
      key: "PO-1",
      rid: 1,
      party: "",
      what: "",
      date: T,
      expected: "",
      total: 96120n,
      state,
      became,
      posted: "",
      account: "",
      department: "",
      paidBy: "",
      reimburse: false,
    });
    expect(ordersTitle([o("Sent")])).toBe("1 order out, 961.20 on order.");
    expect(ordersTitle([o("Cancelled")])).toBe("Nothing on order right now.");
    expect(ordersTitle([o("Received", "BILL-2")])).toBe("Everything ordered has arrived.");
  });

  it("marks a liability an expense is paid from as owed to somebody", () => {
    const got = paidFromChoices([
      { no: "1000", name: "Bank", kind: "Asset" },
      { no: "2200", name: "Owed to staff", kind: "Liability" },
      { no: "6100", name: "Rent", kind: "Expense" },
    ]);
    expect(got.map((c) => c.label)).toEqual(["1000 · Bank", "2200 · Owed to staff — owed to somebody"]);
  });
});

describe("recurring", () => {
  it.each([
    ["2026-12-29", "Weekly", 0, "2027-01-05"],
    ["2026-01-31", "Quarterly", 31, "2026-04-30"],
    ["2026-01-31", "Monthly", 0, "2026-02-28"],
    ["2024-02-29", "Yearly", 0, "2025-02-28"],
    ["2026-02-20", "fortnightly", 0, "2026-03-06"],
    ["2026-02-20", " Every 2 Weeks ", 0, "2026-03-06"],
    ["2026-02-20", "now and then", 0, ""],
    ["2026-00-20", "Weekly", 0, ""],
  ])("%s %s (anchor %s) steps to %j", (d, e, a, want) => expect(nextDate(d, e, a)).toBe(want));

  it("starts a monthly schedule of the 31st on the day each step lands on", () => {
    expect(firstDate("2026-01-31", "Monthly", "2026-03-10")).toBe("2026-03-28");
    expect(firstDate("", "Weekly", "2026-03-10")).toBe("2026-03-17");
  });

  it("numbers the copies on from the next key", () => {
    expect(keySeries("INV-0007", 3)).toEqual(["INV-0007", "INV-0008", "INV-0009"]);
    expect(keySeries("RENT", 2)).toEqual(["RENT", "RENT-2"]);
    expect(keySeries("A-99", 2)).toEqual(["A-99", "A-100"]);
  });

  it("counts a blank active as running, and no as stopped", () => {
    const s = (active: string, next: string): ScheduleRow => ({
      key: "R",
      rid: 1,
      what: "",
      template: "",
      every: "Monthly",
      next,
      then: "",
      until: "",
      active,
      kind: "Invoice",
    });
    expect([isActive(""), isActive("no"), isActive("TRUE")]).toEqual([true, false, true]);
    expect([
      scheduleGroup(s("", T), T),
      scheduleGroup(s("no", T), T),
      scheduleGroup(s("Yes", addDays(T, 3)), T),
    ]).toEqual(["due", "off", "soon"]);
  });
});

describe("vendors", () => {
  const vendors: Record<string, string>[] = [
    { vendor_id: "V1", vendor_name: "Office landlord", active: "Yes", gets_1099: "Yes" },
    { vendor_id: "V2", vendor_name: "Printer ink", active: "No" },
  ];
  const bills = [
    { key: "B1", vendor: "V1", date: "2026-06-01", due: "2026-06-10", total: 120000n, owed: 100000n, void: false },
    { key: "B2", vendor: "V1", date: "2025-12-01", due: "", total: 5000n, owed: 0n, void: false },
    { key: "B3", vendor: "V2", date: "2026-05-01", due: "", total: 900n, owed: 900n, void: true },
  ];
  const pays = [
    { settles: "B1", on: "2026-06-12", amount: 20000n, out: true },
    { settles: "B2", on: "2025-12-20", amount: 5000n, out: true },
    { settles: "B1", on: "2026-06-13", amount: 999n, out: false },
  ];
  it("adds up what each is owed and was paid this year, and marks 1099s only when the column exists", async () => {
    const { vendorsOf, vendorsTitle } = await import("../../../src/apps/accounting/Vendors");
    const got = vendorsOf(vendors, bills, pays, { key: "vendor_id", display: "vendor_name", has1099: true, today: T });
    expect(got.map((v) => [v.key, grouped(v.owed), grouped(v.paidYear), v.late.length, v.is1099, v.active])).toEqual([
      ["V1", "1,000.00", "200.00", 1, true, true],
      ["V2", "0.00", "0.00", 0, false, false],
    ]);
    expect(vendorsTitle(got)).toBe("You owe one of them. One is marked for a 1099.");
    const plain = vendorsOf(vendors, bills, pays, {
      key: "vendor_id",
      display: "vendor_name",
      has1099: false,
      today: T,
    });
    expect(plain.some((v) => v.is1099)).toBe(false);
    expect(vendorsTitle(plain)).toBe("You owe one of them.");
  });
});
