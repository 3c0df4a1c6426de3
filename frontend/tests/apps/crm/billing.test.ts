// Billing tickets and the money boards: unbilled work, the marks, done but not billed, ageing, the chart's steps and the boards' rows.
import { describe, expect, it } from "vitest";
import { type BillingData, type BTicket, doneNotBilled, ticketMark, unbilledWork } from "../../../src/apps/crm/billing";
import {
  ageSlice,
  ageSlices,
  gettingOld,
  goneQuiet,
  mailPolicySentence,
  needsDoing,
  needsSentence,
  sliceConds,
  thinMargins,
} from "../../../src/apps/crm/boards";
import {
  bucketConds,
  chartStep,
  invoicesFigures,
  NOTHING_OWED,
  type BoardInvoice,
} from "../../../src/apps/crm/invoicesBoard";

const TODAY = "2025-07-14";
const ticket = (more: Partial<BTicket> = {}): BTicket => ({
  key: "T20250714.0003",
  subject: "Printer jam",
  customer: "C-1",
  status: "Closed",
  service: "",
  billing: "",
  assignee: "E-1",
  ...more,
});

function data(more: Partial<BillingData> = {}): BillingData {
  return {
    tickets: [ticket()],
    lines: [],
    invoices: new Map(),
    time: [{ ticket: "T20250714.0003", who: "E-1", hours: 250, billable: "Yes" }],
    products: new Map([["LAB", { sku: "LAB", name: "Labour", price: 9500n, unit: "hour" }]]),
    monthly: new Set(),
    customerNames: new Map([["C-1", "Acme"]]),
    employees: new Map(),
    ...more,
  };
}
const ONE = { billTime: { mode: "one" as const, sku: "LAB" } };
const PERSON = { billTime: { mode: "person" as const, sku: "LAB" } };
const inv = (key: string, state: string) => ({ key, state, due: "", sent: "", total: 0n, owed: 0n });

describe("a ticket's unbilled work", () => {
  it("bills 2.5 h at one rate as one line", () => {
    const u = unbilledWork(ticket(), data(), ONE, TODAY);
    expect(u.lines).toEqual([
      {
        sku: "LAB",
        qty: 250,
        unit: "hour",
        price: 9500n,
        description: "Time on Printer jam (T20250714.0003)",
        label: "2.5 h on the clock",
      },
    ]);
    expect(u.cents).toBe(23750n);
  });

  it("bills only what the invoices don't cover, and a voided invoice covers nothing", () => {
    const billed = { invoice: "INV-1", sku: "LAB", qty: 250, description: "Time on Printer jam (T20250714.0003)" };
    const more = [...data().time, { ticket: "T20250714.0003", who: "E-1", hours: 100, billable: "" }];
    const open = data({ lines: [billed], time: more, invoices: new Map([["INV-1", inv("INV-1", "Open")]]) });
    expect(unbilledWork(ticket(), open, ONE, TODAY).lines.map((l) => l.qty)).toEqual([100]);
    const voided = data({ lines: [billed], time: more, invoices: new Map([["INV-1", inv("INV-1", "Void")]]) });
    expect(unbilledWork(ticket(), voided, ONE, TODAY).lines.map((l) => l.qty)).toEqual([350]);
  });

  it.each([
    ["No", 250],
    ["false", 250],
    ["0", 250],
    ["Yes", 0],
  ])("never bills time marked billable %j or of 0 hours", (billable, hours) => {
    const u = unbilledWork(
      ticket(),
      data({ time: [{ ticket: "T20250714.0003", who: "E-1", hours, billable }] }),
      ONE,
      TODAY,
    );
    expect([u.lines, u.unpriced]).toEqual([[], 0]);
  });

  it("leaves a person without a rate unpriced when there's no labour product", () => {
    const d = data({ products: new Map(), employees: new Map([["E-1", { name: "Lee", rate: null }]]) });
    const u = unbilledWork(ticket(), d, PERSON, TODAY);
    expect([u.lines, u.unpriced]).toEqual([[], 250]);
  });

  it("counts labour billed before the switch to per-person rates, in the people's order", () => {
    // 3 h billed on one rate, then per person: Ann 2 h, Bo 2 h → only Bo's last hour is left.
    const d = data({
      lines: [{ invoice: "INV-1", sku: "LAB", qty: 300, description: "Time on Printer jam (T20250714.0003)" }],
      invoices: new Map([["INV-1", inv("INV-1", "Open")]]),
      time: [
        { ticket: "T20250714.0003", who: "E-1", hours: 200, billable: "Yes" },
        { ticket: "T20250714.0003", who: "E-2", hours: 200, billable: "Yes" },
      ],
      employees: new Map([
        ["E-1", { name: "Ann", rate: 12000n }],
        ["E-2", { name: "Bo", rate: null }],
      ]),
    });
    const u = unbilledWork(ticket(), d, PERSON, TODAY);
    expect(u.lines).toEqual([
      {
        sku: "LAB",
        qty: 100,
        unit: "hour",
        price: 9500n,
        description: "Time on Printer jam · Bo (T20250714.0003)",
        label: "1 h · Bo",
      },
    ]);
  });

  it("adds the service once, until a line bills it", () => {
    const d = data({
      time: [],
      products: new Map([["VISIT", { sku: "VISIT", name: "Site visit", price: 6000n, unit: "visit" }]]),
    });
    expect(unbilledWork(ticket({ service: "VISIT" }), d, {}, TODAY).lines).toEqual([
      {
        sku: "VISIT",
        qty: 100,
        unit: "visit",
        price: 6000n,
        description: "Printer jam (T20250714.0003)",
        label: "Site visit",
      },
    ]);
    const billed = {
      ...d,
      lines: [{ invoice: "INV-1", sku: "VISIT", qty: 100, description: "Visit (T20250714.0003)" }],
      invoices: new Map([["INV-1", inv("INV-1", "Draft")]]),
    };
    const u = unbilledWork(ticket({ service: "VISIT" }), billed, {}, TODAY);
    expect([u.lines, u.invoices.map((x) => x.stage)]).toEqual([[], ["Draft"]]);
  });

  it.each([
    ["Time on Printer jam (T20250714.0003)", "T20250714.0003"],
    ["Time on Printer jam (T20250714.0003)  ", "T20250714.0003"],
    ["Visit (T-104) extra", ""],
    ["Visit (T 104)", ""],
    ["Labour · Ann (T-9)", "T-9"],
  ])("reads the mark of %j as %j", (d, want) => {
    expect(ticketMark(d)).toBe(want);
  });

  it("lists closed, billable tickets with money left, monthly or not", () => {
    const d = data({
      tickets: [ticket(), ticket({ key: "T-2", status: "Open" }), ticket({ key: "T-3", billing: "Not billable" })],
      time: ["T20250714.0003", "T-2", "T-3"].map((k) => ({ ticket: k, who: "E-1", hours: 100, billable: "Yes" })),
      monthly: new Set(["C-1"]),
    });
    expect(doneNotBilled(d, ONE, TODAY)).toEqual([
      {
        key: "T20250714.0003",
        subject: "Printer jam",
        customer: "C-1",
        customerName: "Acme",
        cents: 9500n,
        monthly: true,
        assignee: "E-1",
      },
    ]);
  });
});

const invoice = (more: Partial<BoardInvoice>): BoardInvoice => ({
  key: "INV-1",
  customer: "C-1",
  customerName: "Acme",
  date: "2025-07-01",
  due: "",
  total: 10000n,
  stage: "Open",
  sent: "2025-07-01",
  owed: 10000n,
  ...more,
});

describe("the invoices board", () => {
  it("puts 40.00 left of 100.00 due yesterday in 1–30 days and the chase list", () => {
    const f = invoicesFigures(
      [
        invoice({ due: "2025-07-13", owed: 4000n }),
        invoice({ key: "INV-2", stage: "Draft" }),
        invoice({ key: "INV-3", stage: "Void" }),
      ],
      null,
      TODAY,
    );
    expect(f.buckets.map((b) => [b.label, b.cents, b.count])).toEqual([
      ["Not due yet", 0n, 0],
      ["1–30 days", 4000n, 1],
      ["31–60 days", 0n, 0],
      ["Over 60", 0n, 0],
    ]);
    expect(f.chase.map((c) => [c.key, c.owed, c.total, c.late])).toEqual([["INV-1", 4000n, 10000n, 1]]);
    expect([f.lately, f.months.every((m) => m.collected === 0n), f.empty]).toEqual([[], true, false]);
  });

  it("chases the latest first, then the most owed; coming up is the next 7 days", () => {
    const f = invoicesFigures(
      [
        invoice({ key: "A", due: "2025-07-04", owed: 100n }),
        invoice({ key: "B", due: "2025-07-04", owed: 900n }),
        invoice({ key: "C", due: "2025-06-01" }),
        invoice({ key: "D", due: "2025-07-20" }),
        invoice({ key: "E", due: "2025-07-30" }),
      ],
      [{ invoice: "A", customer: "C-1", date: "2025-07-10", cents: 500n }],
      TODAY,
    );
    expect(f.chase.map((c) => c.key)).toEqual(["C", "B", "A"]);
    expect(f.coming.map((c) => [c.key, c.inDays])).toEqual([["D", 6]]);
    expect(f.lately.map((p) => p.invoice)).toEqual(["A"]);
  });

  it("says nothing is owed when nothing is and nothing moved", () => {
    const f = invoicesFigures([invoice({ date: "2024-01-01", owed: 0n })], null, TODAY);
    expect(f.empty).toBe(true);
    expect(NOTHING_OWED).toBe(
      "Nothing is owed. Raise an invoice and it shows here: what's owed, how late, and who to chase.",
    );
  });

  it.each([
    [1234, 500],
    [90, 50],
    [1, 0.5],
    [0, 0.5],
  ])("the chart of %d steps by %d", (x, want) => {
    expect(chartStep(x)).toBeCloseTo(want, 10);
  });

  it("narrows the list to a bucket's invoices", () => {
    expect(bucketConds(1, TODAY, "due_date", true, "status")).toEqual([
      { column: "due_date", op: "before", value: "2025-07-14" },
      { column: "due_date", op: "after", value: "2025-06-13" },
      { column: "outstanding", op: "at_least", value: "0.01" },
      { column: "status", op: "is_not", value: "Draft" },
      { column: "status", op: "is_not", value: "Void" },
    ]);
  });
});

describe("the boards", () => {
  it("warns of a customer quiet for 200 days, and shows 120 plainly", () => {
    const cs = [
      { key: "C-1", name: "Acme", tier: "Basic", status: "Active", since: "" },
      { key: "C-2", name: "Bolt", tier: "", status: "Active", since: "" },
      { key: "C-3", name: "Gone", tier: "", status: "Inactive", since: "" },
      { key: "C-4", name: "Fresh", tier: "", status: "Active", since: "" },
    ];
    const last = new Map([
      ["C-1", "2025-03-16"],
      ["C-2", "2024-12-26"],
      ["C-3", "2020-01-01"],
      ["C-4", "2025-07-01"],
    ]);
    expect(goneQuiet(cs, last, TODAY).map((r) => [r.name, r.tag])).toEqual([
      ["Bolt", { text: "200 days", tone: "warn" }],
      ["Acme", { text: "120 days", tone: "plain" }],
    ]);
  });

  it("calls a 4% margin bad and never a product without a cost", () => {
    const rows = thinMargins([
      { key: "P-1", name: "Cable", price: 1000n, cost: 960n },
      { key: "P-2", name: "Advice", price: 1000n, cost: null },
      { key: "P-3", name: "Mouse", price: 1000n, cost: 900n },
    ]);
    expect(rows.map((r) => [r.name, r.tag])).toEqual([
      ["Cable", { text: "4% margin", tone: "bad" }],
      ["Mouse", { text: "10% margin", tone: "warn" }],
    ]);
  });

  it("finds an asset old at eight years of 365.25 days, not a day before", () => {
    const today = "2025-07-14";
    const eight = new Date(Date.UTC(2025, 6, 14) - Math.ceil(8 * 365.25) * 86_400_000).toISOString().slice(0, 10);
    const less = new Date(Date.UTC(2025, 6, 14) - (Math.ceil(8 * 365.25) - 1) * 86_400_000).toISOString().slice(0, 10);
    const rows = gettingOld(
      [
        { key: "A-1", name: "Old server", installed: eight, active: "Yes" },
        { key: "A-2", name: "Newer", installed: less, active: "Yes" },
      ],
      today,
    );
    expect(rows.map((r) => [r.name, r.tag?.text])).toEqual([["Old server", "8 years"]]);
  });

  it("turns the 1–3 days slice into opened and status conditions", () => {
    const s = ageSlices(TODAY, [0, 2, 0, 0])[1]!;
    expect([s.label, s.count]).toEqual(["1–3 days", 2]);
    expect(sliceConds(s.where)).toEqual([
      { column: "opened_on", op: "before", value: "2025-07-14" },
      { column: "opened_on", op: "after", value: "2025-07-10" },
      { column: "status", op: "is_not", value: "Closed" },
    ]);
    expect([0, 1, 3, 4, 7, 8].map(ageSlice)).toEqual([0, 1, 1, 2, 2, 3]);
  });

  it("words what needs doing on a customer's page", () => {
    const none = needsDoing({
      tickets: [{ key: "T-1", subject: "Done", status: "Closed", due: "", priority: "" }],
      invoices: [],
      quotes: [],
      today: TODAY,
      tickets_: "Tickets",
      invoices_: "Invoices",
      quotes_: "Quotes",
    });
    expect(needsSentence(none)).toBe("Nothing needs doing here.");
    const some = needsDoing({
      tickets: [
        { key: "T-2", subject: "New one", status: "New", due: "", priority: "High" },
        { key: "T-3", subject: "Late one", status: "Open", due: "2025-07-10", priority: "" },
      ],
      invoices: [{ key: "INV-1", status: "Open", outstanding: "-5.00", due: "" }],
      quotes: [],
      today: TODAY,
      tickets_: "Tickets",
      invoices_: "Invoices",
      quotes_: "Quotes",
    });
    expect(some.map((n) => [n.title, n.fact, n.tone])).toEqual([
      ["Late one", "4 days over", "bad"],
      ["New one", "no answer yet", "warn"],
      ["INV-1", "settled for more than it was for — theirs to have back", "warn"],
    ]);
    expect(needsSentence(some)).toBe("1 thing here is late.");
    expect(needsSentence(some.slice(1))).toBe("Nothing is late. 2 things want an answer.");
  });

  it.each([
    [
      "",
      "",
      "Mail from a contact on this account opens a ticket. Anyone else waits in the mailbox for you to look at.",
    ],
    ["Anyone at their domain", "acme.test", "Mail from anyone at acme.test opens a ticket on this account."],
    ["Anyone at their domain", "", "Mail from anyone at their domain opens a ticket on this account."],
    ["Nobody", "", "Nothing from this account opens a ticket by itself; it waits in the mailbox."],
  ])("says what the mail policy %j means", (policy, domains, want) => {
    expect(mailPolicySentence(policy, domains, "")).toBe(want);
  });
});
