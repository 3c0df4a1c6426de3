// The Taxes app's arithmetic: deadlines, the sales-tax worksheet, states, 1099s, the estimate, payroll and the year-end lines.
import { describe, expect, it } from "vitest";
import { centsGrouped } from "../../../src/money/cents";
import { leadingCents } from "../../../src/money/leading";
import { contractorsOf, thresholdLine, unmarkedLine, type ContractorInputs } from "../../../src/apps/taxes/contractors";
import { quarterAt, quarterOf } from "../../../src/apps/taxes/days";
import { taxesDecl } from "../../../src/apps/taxes/declaration";
import { type Deadline, calendarOf, countdown, doneChange, headline, pillOf } from "../../../src/apps/taxes/deadlines";
import { type Slip, deposits, form941, runCounts, slipOf, ssBaseOf, w2s } from "../../../src/apps/taxes/employment";
import { estimateOf, missingLine, shares } from "../../../src/apps/taxes/estimate";
import { standingOf } from "../../../src/apps/taxes/nexus";
import { type Credit, type Invoice, worksheetOf } from "../../../src/apps/taxes/worksheet";
import { filingQuestion } from "../../../src/apps/taxes/actions";
import { mappedProfitAndLoss, salesTaxCsv, unmappedNote, untracedCaveat } from "../../../src/apps/taxes/yearend";
import { packReadme } from "../../../src/apps/shared/statements";
import type { LedgerTotals } from "../../../src/apps/shared/statements";

const g = (c: bigint) => centsGrouped(c);

const deadline = (what: string, due: string, more: Partial<Deadline> = {}): Deadline => ({
  rid: 1,
  key: "DL-1",
  what,
  due,
  repeats: "No",
  agency: "IRS",
  notes: "",
  done: "No",
  ...more,
});

describe("deadlines", () => {
  it.each([
    ["Monthly", "2026-01-31", "2026-02-28"],
    ["Quarterly", "2026-11-30", "2027-02-28"],
    ["yearly", "2028-02-29", "2029-02-28"],
  ])("a %s deadline done on %s moves to %s", (repeats, due, next) => {
    const d = deadline("Sales tax return", due, { repeats });
    expect(doneChange(d)).toEqual({
      column: "due",
      value: next,
      said: `Sales tax return — done. The next one is ${next}.`,
    });
  });

  it("crosses off a deadline that doesn't repeat", () => {
    expect(doneChange(deadline("Renew the permit", "2026-03-01"))).toEqual({
      column: "done",
      value: "Yes",
      said: "Renew the permit — done.",
    });
  });

  it("writes the federal dates on their next days and counts down to the nearest", () => {
    const today = "2026-05-14";
    const t = taxesDecl(today).tables.find((x) => x.name === "Tax deadlines")!;
    const col = (c: string) => t.fields.findIndex((f) => f.column === c);
    const rows: Deadline[] = t.examples!.map((r, i) => ({
      rid: i,
      key: r[col("deadline_no")]!,
      what: r[col("what")]!,
      due: r[col("due")]!,
      repeats: r[col("repeats")]!,
      agency: r[col("agency")]!,
      notes: r[col("notes")]!,
      done: r[col("done")]!,
    }));
    const due = Object.fromEntries(rows.map((r) => [r.what, r.due]));
    expect([
      rows[0]!.key,
      due["Estimated tax — payment 1"],
      due["Estimated tax — payment 2"],
      due["Form 941 — fourth quarter"],
    ]).toEqual(["DL-0001", "2027-04-15", "2026-06-15", "2027-01-31"]);
    expect(rows).toHaveLength(11);
    const cal = calendarOf(rows, today);
    expect(headline(cal)).toBe("Nothing is overdue. Estimated tax — payment 2 lands in 32 days.");
    expect(pillOf(cal.dated[0]!)).toEqual({
      label: "Estimated tax — payment 2 · in 32 days",
      warn: false,
      title: "Estimated tax — payment 2 — due 2026-06-15, IRS",
    });
  });

  it("words the headline and countdown by what is overdue, due and near", () => {
    const t = "2026-05-14";
    expect(headline(calendarOf([], t))).toBe("Nothing on the calendar.");
    expect(headline(calendarOf([deadline("A", "2026-05-10"), deadline("B", "2026-05-01")], t))).toBe(
      "2 deadlines are overdue, the oldest by 13 days.",
    );
    expect(headline(calendarOf([deadline("A", "2026-05-14")], t))).toBe("A is due today.");
    expect(headline(calendarOf([deadline("A", "2026-05-20"), deadline("B", "2026-05-28")], t))).toBe(
      "Nothing is overdue. 2 land in the next fortnight.",
    );
    expect(headline(calendarOf([deadline("A", "someday"), deadline("B", "2026-05-01", { done: "YES" })], t))).toBe(
      "Nothing left to count down to.",
    );
    expect([-3, -1, 0, 1, 9].map(countdown)).toEqual([
      "3 days overdue",
      "1 day overdue",
      "due today",
      "due tomorrow",
      "in 9 days",
    ]);
    const long = deadline("Form 1120-S for the S corporation election", "2026-05-12");
    expect(pillOf(calendarOf([long], t).dated[0]!)).toMatchObject({
      label: "Form 1120-S for the S corpora… · 2 days late",
      warn: true,
    });
  });
});

const inv = (key: string, subtotal: string, tax: string, rate: string, more: Partial<Invoice> = {}): Invoice => ({
  rid: Number(key.replace(/\D/g, "")),
  key,
  date: "2026-04-10",
  subtotal,
  tax,
  customer: "C1",
  rate,
  status: "Open",
  ...more,
});

describe("the sales-tax worksheet", () => {
  const period = { from: "2026-04-01", to: "2026-06-30", states: null, credits: [] as Credit[] };

  it("allows a cent per invoice between what was charged and the rate", () => {
    const one = worksheetOf({ ...period, invoices: [inv("I1", "100.00", "8.26", "8.25")] });
    expect(one.places[0]!.lines[0]).toMatchObject({ rate: "8.25", count: 1, expected: 825n, ok: true });
    const two = worksheetOf({
      ...period,
      invoices: [inv("I1", "100.00", "8.30", "8.25"), inv("I2", "100.00", "8.30", "8.25")],
    });
    expect(two.places[0]!.lines[0]).toMatchObject({ count: 2, tax: 1660n, expected: 1650n, ok: false });
  });

  it("skips undated, void and draft invoices, whatever their case and spacing", () => {
    const ws = worksheetOf({
      ...period,
      invoices: [
        inv("I1", "100", "8", "8", { status: " Void " }),
        inv("I2", "100", "8", "8", { status: "DRAFT" }),
        inv("", "100", "8", "8", { date: "" }),
        inv("I4", "50", "4", "8"),
        inv("I5", "70", "0", "0", { date: "2026-03-31" }),
      ],
    });
    expect(ws.skipped).toEqual([
      "I1 — void, so its tax was never collected",
      "I2 — a draft, so nobody has been charged its tax yet",
      "(no number) — no date, so it can't be placed in a period",
    ]);
    expect([ws.total.count, g(ws.total.taxable), g(ws.total.tax), ws.rids]).toEqual([1, "50.00", "4.00", [4]]);
  });

  it("takes a credit note off its invoice's rate and state, and skips one whose invoice isn't there", () => {
    const states = new Map([
      ["C1", "TX"],
      ["C2", "texas"],
      ["C3", ""],
    ]);
    const invoices = [
      inv("INV-1", "1200.00", "96.00", "8", { customer: "C1" }),
      inv("INV-2", "450.00", "36.00", "8", { customer: "C2", date: "2026-03-20" }),
      inv("INV-3", "2400.00", "192.00", "8", { customer: "C3" }),
      inv("INV-4", "300.00", "0", "", { customer: "C2" }),
    ];
    const credits: Credit[] = [
      { key: "CN-1", date: "2026-04-20", against: "INV-2", subtotal: "50.00", tax: "4.00" },
      { key: "CN-2", date: "2026-04-21", against: "INV-9", subtotal: "10.00", tax: "0.80" },
      { key: "CN-3", date: "2026-04-22", against: "", subtotal: "10.00", tax: "0.80" },
    ];
    const ws = worksheetOf({ from: "2026-04-01", to: "2026-06-30", invoices, credits, states });
    const [tx, none] = ws.places;
    expect([tx!.name, tx!.count, g(tx!.taxable), g(tx!.tax), tx!.lines.length, g(tx!.untaxed.subtotal)]).toEqual([
      "Texas",
      2,
      "1,150.00",
      "92.00",
      1,
      "300.00",
    ]);
    expect([none!.code, g(none!.taxable), g(none!.tax)]).toEqual(["", "2,400.00", "192.00"]);
    expect([g(ws.total.taxable), g(ws.total.tax), ws.credited.count, g(ws.credited.tax)]).toEqual([
      "3,550.00",
      "284.00",
      1,
      "4.00",
    ]);
    expect(ws.skipped).toEqual([
      "CN-2 — credits INV-9, which isn't here, so it can't be placed",
      "CN-3 — credits no invoice, which isn't here, so it can't be placed",
    ]);
    expect(salesTaxCsv(ws).split("\r\n").slice(0, 5)).toEqual([
      "\uFEFFState,Rate %,Invoices,Taxable sales,Tax collected",
      "Texas,8,1,1150.00,92.00",
      "Texas,exempt,1,300.00,0.00",
      "No state on the customer,8,1,2400.00,192.00",
      "Total,,3,3550.00,284.00",
    ]);
  });
});

describe("asking before a filing is recorded", () => {
  it("names the state, the tax and how many invoices get locked", () => {
    const states = new Map([
      ["C1", "TX"],
      ["C3", ""],
    ]);
    const invoices = [
      inv("INV-1", "1200.00", "96.00", "8", { customer: "C1" }),
      inv("INV-2", "400.00", "32.00", "8", { customer: "C1" }),
      inv("INV-3", "2400.00", "192.00", "8", { customer: "C3" }),
    ];
    const ws = worksheetOf({ from: "2026-04-01", to: "2026-06-30", invoices, credits: [], states });
    expect(filingQuestion(ws, "2026-04-01", "2026-06-30", { code: "TX", name: "Texas" })).toEqual({
      title: "Record Texas's filing?",
      message:
        "This writes 128.00 for 2026-04-01 to 2026-06-30 down as a filing and locks the 2 invoices it counted, so the worksheet keeps saying what you filed. Undo can't take it back: a correction is a new invoice, or an unlock that shows.",
    });
    expect(filingQuestion(ws, "2026-04-01", "2026-06-30").message).toContain(
      "This writes 320.00 for 2026-04-01 to 2026-06-30 down as a filing and locks the 3 invoices it counted",
    );
  });
});

describe("amounts as the worksheets read them", () => {
  it.each([
    ["$1,234.50", 123450n],
    ["1234.50", 123450n],
    ["0.07", 7n],
    ["600", 60000n],
    ["12.5 kg", 1250n],
    ["abc", 0n],
    ["-0.005", -1n],
    ["4.525", 453n],
  ])("%s → %s cents", (text, cents) => expect(leadingCents(text)).toBe(cents));
});

describe("other states and 1099s", () => {
  const rows = [{ state: "", sales: "100000.00", txns: "200" }];
  it("reads closeness from sales or invoices, whichever is nearer", () => {
    expect(standingOf(8_000_000n, 10, rows, "TX")).toMatchObject({
      level: "near",
      standing: "80,000.00 of 100,000.00 · 10 of 200 invoices (default row) — getting close.",
    });
    expect(standingOf(5_000_000n, 150, rows, "TX")).toMatchObject({
      level: "quiet",
      standing: "50,000.00 of 100,000.00 · 150 of 200 invoices (default row)",
    });
    expect(standingOf(0n, 200, [{ state: "TX", sales: "500000", txns: "" }, ...rows], "TX").level).toBe("quiet");
    expect(standingOf(10_000_000n, 1, rows, "MI").standing).toMatch(
      / — over\. Whether to register there is a question for your accountant\.$/,
    );
    expect(standingOf(1n, 1, [], "MI").level).toBe("unset");
  });

  const base: ContractorInputs = {
    year: 2026,
    thresholds: [
      { value: "600.00", effective: "" },
      { value: "2000.00", effective: "2026-01-01" },
    ],
    vendors: [
      { key: "V1", name: "Ada Plumbing", gets1099: "Yes" },
      { key: "V2", name: "Bo Design", gets1099: "yes" },
      { key: "V3", name: "Cy Corp", gets1099: "No" },
    ],
    vendorsTable: "Vendors",
    expenses: [
      { date: "2026-02-01", vendor: "V1", total: "1999.99" },
      { date: "2026-03-01", vendor: "V3", total: "2500.00" },
      { date: "", vendor: "V1", total: "5.00" },
      { date: "2026-03-02", vendor: "V9", total: "5.00" },
    ],
    payments: [
      { date: "2026-04-01", direction: "Paid", settles: "B1", amount: "1500.00" },
      { date: "2026-04-02", direction: "PAID", settles: "B9", amount: "1.00" },
      { date: "2026-04-03", direction: "Received", settles: "B1", amount: "99.00" },
    ],
    bills: [{ key: "B1", vendor: "V2" }],
    people: [{ key: "EMP-1", name: "Dee Contractor", gross: 300000n, slips: 3 }],
  };

  it("picks the dated figure for the year and sorts vendors by standing", () => {
    expect(thresholdLine(contractorsOf(base), 2026)).toBe(
      "The reporting figure for 2026 payments: 2,000.00 — a dated row, yours and your accountant's to correct.",
    );
    expect(contractorsOf({ ...base, year: 2025 }).threshold).toBe(60000n);
    const c = contractorsOf(base);
    expect(c.toFile.map((p) => [p.name, g(p.amount), p.payroll])).toEqual([["Dee Contractor", "3,000.00", true]]);
    expect(c.under.map((p) => [p.name, g(p.amount)])).toEqual([
      ["Ada Plumbing", "1,999.99"],
      ["Bo Design", "1,500.00"],
    ]);
    expect(c.unmarked.map((p) => unmarkedLine(p, 2026))).toEqual([
      "Cy Corp was paid 2,500.00 in 2026 — over the figure, but not marked as a 1099 vendor. Worth asking; the flag lives on their vendor record.",
    ]);
    expect(c.skipped).toEqual([
      "an expense to Ada Plumbing has no date, so it can't be placed in a year",
      "an expense on 2026-03-02 — names a vendor (V9) that isn't in Vendors",
      "a payment on 2026-04-02 settles B9, which isn't a bill anyone has",
    ]);
    expect(contractorsOf({ ...base, thresholds: [] }).threshold).toBeNull();
  });
});

const slip = (run: string, payDate: string, emp: string, gross: string, codes: [string, string][], fica = ""): Slip =>
  slipOf(
    { key: `${run}-${emp}`, run, emp, name: emp, payDate, gross, fit: "", fica },
    new Map(codes.map(([c, a]) => [c, leadingCents(a)])),
  );

describe("the estimate and payroll taxes", () => {
  it("spreads the set-aside over four payments, the last taking the rest", () => {
    expect(shares(1001n)).toEqual([250n, 250n, 250n, 251n]);
    const deadlines = [1, 2, 3, 4].map((n) => deadline(`Estimated tax - payment ${n}`, `2026-0${n + 2}-15`));
    const e = estimateOf({ profit: 1_234_567n, rates: [{ value: "25", effective: "" }], year: 2026, deadlines });
    expect([g(e.setAside), ...e.payments.map((p) => g(p.share))]).toEqual([
      "3,086.42",
      "771.61",
      "771.61",
      "771.61",
      "771.59",
    ]);
    const none = estimateOf({
      profit: -500n,
      rates: [{ value: "25", effective: "" }],
      year: 2026,
      deadlines: deadlines.slice(1, 2),
    });
    expect([none.setAside, none.missing]).toEqual([0n, [1, 3, 4]]);
    expect(missingLine([3])).toMatch(
      /^Payment 3 of 4 has no row on the calendar .* add the missing one to Tax deadlines/,
    );
    expect(missingLine([1, 3, 4])).toMatch(/^Payments 1, 3 and 4 of 4 have no row .* the missing ones /);
  });

  it("counts pay by its pay date's quarter and month", () => {
    const q1 = quarterOf(2026, 1);
    expect([q1.from, q1.to, q1.due941, quarterAt("2026-12-31").due941]).toEqual([
      "2026-01-01",
      "2026-03-31",
      "2026-04-30",
      "2027-01-31",
    ]);
    const slips = [
      slip("RUN-1", "2026-03-31", "E1", "1000.00", [
        ["Federal income tax", "100.00"],
        ["Social Security", "62.00"],
        ["Social Security (employer)", "62.00"],
        ["Medicare", "14.50"],
        ["Medicare (employer)", "14.50"],
      ]),
      slip("RUN-2", "2026-04-01", "E1", "1000.00", [["Federal income tax", "100.00"]]),
    ];
    const f = form941(slips, q1);
    expect([f.people, g(f.wages), g(f.fit), g(f.ss), g(f.medicare), g(f.total), f.runs.map((r) => r.run)]).toEqual([
      1,
      "1,000.00",
      "100.00",
      "124.00",
      "29.00",
      "253.00",
      ["RUN-1"],
    ]);
    expect(["Posted", " voided ", "VOID", "Draft", "approved"].map(runCounts)).toEqual([
      true,
      false,
      false,
      false,
      true,
    ]);
    expect(deposits(slips, 2026).map((d) => [d.month, g(d.amount), d.due])).toEqual([
      ["2026-03", "253.00", "2026-04-15"],
      ["2026-04", "100.00", "2026-05-15"],
    ]);
  });

  it("holds box 3 at the year's Social Security wage base", () => {
    const base = ssBaseOf(
      [
        { tax: "Social Security", cap: "184500.00", effective: "2026-01-01" },
        { tax: "Social Security", cap: "176100.00", effective: "2025-01-01" },
        { tax: "Medicare", cap: "", effective: "2026-01-01" },
      ],
      2026,
    );
    expect(base).toBe(18_450_000n);
    const [w] = w2s(
      [
        slip("RUN-1", "2026-06-30", "E1", "190000.00", [
          ["Medicare", "2755.00"],
          ["Additional Medicare", "0"],
        ]),
      ],
      2026,
      base,
    );
    expect([g(w!.box1), g(w!.box3), g(w!.fica)]).toEqual(["190,000.00", "184,500.00", "190,000.00"]);
  });
});

describe("the year-end folder", () => {
  it("folds accounts onto return lines by line number, the unmapped last", () => {
    const totals: LedgerTotals = {
      amended: [],
      unposted: 0,
      accounts: [
        { account: "4100", name: "Sales", kind: "Income", parent: "", balance: 500_000n },
        { account: "6020", name: "Bank fees", kind: "Expense", parent: "", balance: 2_000n },
        { account: "6030", name: "Benefits", kind: "Expense", parent: "", balance: 3_000n },
        { account: "5000", name: "Cost of goods", kind: "Expense", parent: "", balance: 100_000n },
        { account: "6400", name: "Travel", kind: "Expense", parent: "", balance: 7_000n },
        { account: "6200", name: "Office", kind: "Expense", parent: "", balance: 0n },
      ],
    };
    const map = taxesDecl("2026-01-01")
      .tables.find((t) => t.name === "Tax categories")!
      .examples!.map((r) => ({ account: r[1]!, category: r[2]! }));
    const m = mappedProfitAndLoss(totals, map);
    expect(m.lines.filter((l) => l.subtotal).map((l) => l.label)).toEqual([
      "Line 1 — Gross receipts or sales",
      "Line 4 — Cost of goods sold",
      "Line 14 — Employee benefit programs",
      "Line 27a — Other expenses",
      "Not mapped — decide with your accountant",
    ]);
    expect(m.lines.find((l) => l.label === "  6400 Travel")).toMatchObject({ value: 7_000n });
    expect(m.lines.at(-1)).toMatchObject({ label: "Profit", value: 388_000n });
    expect(unmappedNote(m.unmapped)).toBe(
      ' 1 account is not mapped to a return line — file 1 lists it under "Not mapped".',
    );
  });

  it.each([
    [0n, 0, ""],
    [700n, 1, "7.00 across 1 account could not be dated by when its money moved and is counted as posted."],
    [
      123_456_789n,
      1_200,
      "1234567.89 across 1,200 accounts could not be dated by when its money moved and is counted as posted.",
    ],
  ])("says %s cents over %s accounts left undated on the cash basis: %j", (cents, n, want) =>
    expect(untracedCaveat(cents, n)).toBe(want),
  );

  it("carries the caveat in the read-me under the basis", () => {
    const lines = packReadme({
      books: "B",
      from: "2025-01-01",
      to: "2025-12-31",
      basis: "cash",
      untraced: 700n,
      caveat: untracedCaveat(700n, 1),
      amended: [],
      drafts: 0,
      files: [],
    }).split("\r\n");
    const at = lines.indexOf("Not accounted for,7.00");
    expect(lines[at + 1]).toBe(
      "Caveat,7.00 across 1 account could not be dated by when its money moved and is counted as posted.",
    );
  });
});
