// The reports' figures and files: trial balance rows, cash movement, periods, names, the ageing CSV and the printed pages.
import { describe, expect, it } from "vitest";
import {
  ageingCsv,
  ageingDocument,
  cashMovement,
  cutAccounts,
  drillAccount,
  fileBase,
  ledgerDocument,
  monthsOf,
  notExported,
  sidesOf,
  trialLines,
  type AgedRow,
} from "../../../src/apps/accounting/reports";
import { totalsFrom, type LedgerTotals } from "../../../src/apps/shared/statements";

const report = (
  accounts: { account: string; name: string; kind: string; debit: number; credit: number; balance: number }[],
) => ({ accounts: accounts.map((a) => ({ parent: "", ...a })), amended: [], unposted: 0 });
const trial = (answer: ReturnType<typeof report>) => trialLines(totalsFrom(answer), sidesOf(answer));

describe("the trial balance", () => {
  it("puts a settled account on its normal side at nought and leaves out one without postings", () => {
    const a = report([
      { account: "1000", name: "Bank", kind: "Asset", debit: 50000, credit: 50000, balance: 0 },
      { account: "2000", name: "Payable", kind: "Liability", debit: 700, credit: 700, balance: 0 },
      { account: "1100", name: "Receivable", kind: "Asset", debit: 0, credit: 0, balance: 0 },
      { account: "4100", name: "Sales", kind: "Income", debit: 0, credit: 12000, balance: 12000 },
      { account: "6100", name: "Rent", kind: "Expense", debit: 12000, credit: 0, balance: 12000 },
    ]);
    expect(trial(a)).toEqual([
      { label: "1000 Bank", value: 0n },
      { label: "2000 Payable", value2: 0n },
      { label: "4100 Sales", value2: 12000n },
      { label: "6100 Rent", value: 12000n },
      { label: "Total", value: 12000n, value2: 12000n, total: true },
    ]);
  });

  it("says when the two sides differ", () => {
    const a = report([
      { account: "1000", name: "Bank", kind: "Asset", debit: 10001, credit: 0, balance: 10001 },
      { account: "3000", name: "Capital", kind: "Equity", debit: 0, credit: 10000, balance: 10000 },
    ]);
    expect(trial(a).at(-1)).toEqual({ label: "Out by 0.01 — an entry got in unbalanced", note: true });
  });
});

describe("where the money went", () => {
  const t = (accounts: [string, string, string, bigint][]): LedgerTotals => ({
    accounts: accounts.map(([account, name, kind, balance]) => ({ account, name, kind, parent: "", balance })),
    amended: [],
    unposted: 0,
  });
  it("accounts for the cash moved by profit and the changes around it, with cash at the start and end", () => {
    const r = t([
      ["1000", "Bank", "Asset", 60000n],
      ["1100", "Accounts receivable", "Asset", 20000n],
      ["1500", "Equipment", "Asset", 10000n],
      ["2000", "Accounts payable", "Liability", 5000n],
      ["3000", "Owner's capital", "Equity", 50000n],
      ["4100", "Sales", "Income", 40000n],
      ["6100", "Rent", "Expense", 5000n],
    ]);
    const lines = cashMovement(r, t([["1000", "Bank", "Asset", 1000n]]));
    const v = (label: string) => lines.find((l) => l.label === label)?.value;
    // 35000 − 20000 + 5000 − 10000 + 50000 = 60000
    expect([
      v("Profit for the period"),
      v("Change in what you're owed"),
      v("Change in what you owe"),
      v("Change in other things you own"),
      v("Money put in or taken out"),
    ]).toEqual([35000n, -20000n, 5000n, -10000n, 50000n]);
    expect([
      v("Which accounts for"),
      v("Cash actually moved by"),
      v("Cash at the start"),
      v("Cash at the end"),
    ]).toEqual([60000n, 60000n, 1000n, 61000n]);
    expect(lines.some((l) => l.note)).toBe(false);
  });

  it("says by how much the two disagree, and leaves out the start and end without a prior report", () => {
    const lines = cashMovement(
      t([
        ["1000", "Bank", "Asset", 1000n],
        ["4100", "Sales", "Income", 1250n],
      ]),
      null,
    );
    expect(lines.at(-1)).toEqual({ label: "These disagree by 2.50 — the trial balance will say why", note: true });
    expect(lines.some((l) => l.label === "Cash at the start")).toBe(false);
  });
});

describe("periods and names", () => {
  it.each([
    ["2026-03-01", "2026-03-31", 0],
    ["2026-01-15", "2026-03-10", 3],
    ["2023-01-01", "2026-01-31", 37],
    ["2023-02-01", "2026-01-31", 36],
  ])("charts %s to %s in %s months (none for one or 37)", (from, to, n) => {
    const ms = monthsOf(from, to);
    expect(ms.length).toBe(n === 37 ? 0 : n);
    if (n === 3)
      expect(ms).toEqual([
        { from: "2026-01-15", to: "2026-01-31" },
        { from: "2026-02-01", to: "2026-02-28" },
        { from: "2026-03-01", to: "2026-03-10" },
      ]);
  });

  it.each([
    ["pl", "cash", "2026-03-31", "Profit-and-loss-cash-2026-03-31"],
    ["pl", "accrual", "2026-03-31", "Profit-and-loss-accrual-2026-03-31"],
    ["trial", "cash", "2026-03-31", "Trial-balance-2026-03-31"],
    ["balance", "accrual", "../../etc/x", "Balance-sheet-undated"],
  ] as const)("names the %s file (%s, %s)", (id, basis, to, want) => expect(fileBase(id, basis, to)).toBe(want));

  it.each([
    ["1000 Bank", "1000"],
    ["4100.1 Consulting", "4100.1"],
    ["Total income", ""],
    ["Bank", ""],
  ])("drills from %s into %s", (label, want) => expect(drillAccount(label)).toBe(want));

  it("refuses a ledger too big for one file, naming its accounts", () => {
    const cut = cutAccounts([
      { account: "1000", name: "Bank", truncated: 5 },
      { account: "1100", name: "AR", truncated: 0 },
    ]);
    expect(notExported(cut)).toBe(
      "Not exported: 1000 Bank has more postings than one file can hold. Narrow the dates and export in parts.",
    );
    expect(notExported(["1000 Bank", "4100 Sales"])).toMatch(/^Not exported: 1000 Bank, 4100 Sales have more/);
  });
});

describe("the ageing and ledger files", () => {
  const row: AgedRow = {
    document: "INV-1",
    party: "CUST-1",
    date: "2026-01-02",
    total: 12000,
    paid: 2000,
    credited: 500,
    outstanding: 9500,
    days: 45,
    bucket: "30",
  };
  const hostile = new Map([["CUST-1", "<img src=x onerror=alert(1)>"]]);

  it("writes the ageing CSV with its header, hyphenated ages and defused formulas", () => {
    const csv = ageingCsv([row, { ...row, document: "=1+1", party: "", bucket: "older" }], true, hostile);
    expect(csv.startsWith("\uFEFF")).toBe(true);
    expect(csv.slice(1).split("\r\n")).toEqual([
      "Document,Customer,Date,Days,Age,Total,Settled,Of which credited,Outstanding",
      "INV-1,<img src=x onerror=alert(1)>,2026-01-02,45,31-60 days,120.00,20.00,5.00,95.00",
      "'=1+1,,2026-01-02,45,Over 120 days,120.00,20.00,5.00,95.00",
      "",
    ]);
    expect(ageingCsv([], false, new Map()).slice(1).split("\r\n")[0]).toBe(
      "Document,Vendor,Date,Days,Age,Total,Settled,Of which credited,Outstanding",
    );
  });

  it("prints every value of the ageing and ledger pages escaped, under the page policy", () => {
    const age = ageingDocument("Who owes you", "<b>Books</b>", "as at 2026-03-31", [row], true, hostile);
    const gl = ledgerDocument(
      "Books",
      "2026-03-01 to 2026-03-31",
      [],
      [
        {
          account: "1000",
          name: "<script>x</script>",
          kind: "Asset",
          opening: 0n,
          closing: 100n,
          rows: [
            {
              entry: "JE-1",
              date: "2026-03-02",
              memo: "=1+1 <i>",
              source: "<img src=x onerror=alert(1)>",
              debit: 100n,
              credit: 0n,
              running: 100n,
            },
          ],
        },
      ],
      new Map([["1000", 3]]),
    );
    for (const page of [age, gl]) {
      expect(page).not.toMatch(/<img|<script|<i>|<b>Books/);
      expect(page).toMatch(/Content-Security-Policy/);
    }
    expect(age).toContain("&lt;img src=x onerror=alert(1)&gt;");
    expect(age).toContain("Total outstanding");
    expect(gl).toContain("3 more postings not shown — narrow the dates to see them all.");
    expect(gl).toContain("Brought forward");
  });
});
