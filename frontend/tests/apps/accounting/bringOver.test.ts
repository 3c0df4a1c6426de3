// Reading another program's exports: types, numbering, the trial balance's checks, placing balances, dates and parties.
import { describe, expect, it } from "vitest";
import {
  blocked,
  exportCents,
  exportDate,
  kindOf,
  newParties,
  partiesPart,
  partyKeys,
  place,
  readChart,
  readParties,
  readTrialBalance,
  ready,
} from "../../../src/apps/accounting/bringOver";

describe("a chart of accounts export", () => {
  it.each([
    ["Accounts Receivable", "Asset"],
    ["Credit Card", "Liability"],
    ["Cost of Goods Sold", "Expense"],
    ["Other Current Asset", "Asset"],
    ["Long Term Liabilities", "Liability"],
    ["Equity", "Equity"],
    ["Other Income", "Income"],
    ["Non-Posting", ""],
  ])("takes %s as %s", (qb, kind) => expect(kindOf(qb)).toBe(kind));

  it("numbers unnumbered accounts by type, keeps the first of a repeated name, and stops at the total", () => {
    const r = readChart([
      ["Chart of accounts"],
      ["Account", "Type", "Description"],
      ["Bank", "Bank", ""],
      ["Till", "Other Current Asset", ""],
      ["Bank", "Bank", "again"],
      ["Rent", "Expense", ""],
      ["Memo", "Non-Posting", ""],
      ["TOTAL", "", ""],
      ["After", "Bank", ""],
    ]);
    expect(r.parsed!.map((a) => [a.number, a.name, a.kind])).toEqual([
      ["1000", "Bank", "Asset"],
      ["1010", "Till", "Asset"],
      ["6000", "Rent", "Expense"],
      ["9000", "Memo", ""],
    ]);
    expect(r.issues[0]).toBe('"Bank" appears twice — the second one was skipped.');
    expect(r.issues[1]).toMatch(/^"Memo" is a "Non-Posting", which isn't a type we recognize/);
  });

  it("skips numbers the file already uses", () => {
    const r = readChart([
      ["Account #", "Account", "Type"],
      ["1000", "Cash", "Bank"],
      ["", "Bank", "Bank"],
    ]);
    expect(r.parsed!.map((a) => a.number)).toEqual(["1000", "1010"]);
  });

  it("says what is wrong with a file that isn't one", () => {
    expect(readChart([["Name", "Balance"]]).issues).toEqual([
      "This doesn't look like a chart of accounts export — there's no row with an account column and a type column.",
    ]);
    expect(readChart([["Account", "Type"]]).issues).toEqual(["The file had a header but no accounts under it."]);
  });
});

describe("a trial balance export", () => {
  it("refuses a file whose rows don't add to its own total", () => {
    const r = readTrialBalance([
      ["Trial balance", "As of Mar. 5, 2026"],
      ["", "Debit", "Credit"],
      ["Bank", "9,000.00", ""],
      ["Capital", "", "10,000.00"],
      ["TOTAL", "$10,000.00", "$10,000.00"],
    ]);
    expect(r.parsed!.asOf).toBe("2026-03-05");
    expect(r.issues[0]).toBe(
      "The rows add to 9000.00 / 10000.00 but the file's own TOTAL says 10000.00 / 10000.00 — some rows weren't read. Don't import this.",
    );
    expect(r.issues[1]).toBe("This trial balance is out by 1000.00 — the two columns should agree.");
    expect(blocked(r)).toBe(true);
    expect(
      ready(
        { parsed: [{ name: "Bank", qbType: "Bank", kind: "Asset", number: "1000" }], issues: [] },
        r,
        "2026-03-05",
        "3000",
      ),
    ).toBe(false);
  });

  it("notes a formula total and checks the columns against each other", () => {
    const r = readTrialBalance([
      ["Account", "Debit", "Credit"],
      ["Bank", "(20.00)", ""],
      ["Loan", "", "-"],
      ["TOTAL", "=SUM(B2:B3)", "=SUM(C2:C3)"],
    ]);
    expect(r.parsed!.rows.map((x) => x.debit)).toEqual([-2000n, 0n]);
    expect(r.issues[0]).toMatch(/^The file's TOTAL row holds a formula/);
    expect(blocked(r)).toBe(false);
  });

  it("places balances on the chart: credits on liabilities positive, on assets negative, income and expenses left behind", () => {
    const chart = readChart([
      ["Account", "Type"],
      ["Bank", "Bank"],
      ["Loan", "Long Term Liability"],
      ["Sales", "Income"],
      ["Capital", "Equity"],
      ["Odd", "Non-Posting"],
    ]).parsed!;
    const tb = readTrialBalance([
      ["Account", "Debit", "Credit"],
      ["1000 Bank", "", "20.00"],
      ["Loan", "", "500.00"],
      ["4000 Sales", "", "700.00"],
      ["Odd", "1.00", ""],
      ["Van", "3.00", ""],
      ["Capital", "1,216.00", ""],
    ]).parsed!;
    const p = place(tb, chart);
    expect(p.balances).toEqual([
      { account: "1000", amount: "-20.00" },
      { account: "2000", amount: "500.00" },
      { account: "3000", amount: "-1216.00" },
    ]);
    expect(p.yearToDate).toEqual(["4000 Sales 700.00"]);
    expect(p.unplaced).toEqual([
      'Odd (1.00) — its type "Non-Posting" isn\'t one we can place',
      "Van (3.00) — not in the chart of accounts file",
    ]);
  });

  it.each([
    ["3/5/2026", "2026-03-05"],
    ["Mar. 5, 2026", "2026-03-05"],
    ["March 5 2026", "2026-03-05"],
    ["2026-03-05 00:00", "2026-03-05"],
    ["5 March", ""],
  ])("reads the date %s as %s", (text, want) => expect(exportDate(text)).toBe(want));

  it.each([
    ["$1,234.50", 123450n],
    ["(12.00)", -1200n],
    ["-", 0n],
    ["n/a", 0n],
  ])("reads the money %s as %s cents", (text, want) => expect(exportCents(text)).toBe(want));
});

describe("customer and vendor lists", () => {
  it("takes each name once, falling back to the company, and skips totals", () => {
    const r = readParties(
      [
        ["Customer", "Company", "Email", "Phone"],
        ["Ann", "", "ann@x.test", "1"],
        ["", "Bolt Ltd", "", ""],
        ["ANN", "", "", ""],
        ["Total", "", "", ""],
      ],
      "customer",
    );
    expect(r.parsed).toEqual([
      { name: "Ann", email: "ann@x.test", phone: "1" },
      { name: "Bolt Ltd", email: "", phone: "" },
    ]);
    expect(readParties([["Amount"]], "vendor").issues).toEqual(["This doesn't look like a vendor list export."]);
  });

  it("skips a customer already here in another case and keys the rest on from the highest", () => {
    const { add, already } = newParties(
      [
        { name: "northwind trading", email: "", phone: "" },
        { name: "New One", email: "", phone: "" },
      ],
      ["Northwind Trading"],
    );
    expect(add.map((p) => p.name)).toEqual(["New One"]);
    expect(partiesPart(add.length, "customer", already)).toBe("1 customer (1 already here)");
    expect(partyKeys(["CUST-0003", "CUST-12", "X-99"], "CUST", 2)).toEqual(["CUST-0013", "CUST-0014"]);
  });
});
