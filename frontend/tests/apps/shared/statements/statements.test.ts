// Statements: names from the bindings, the cash basis, the roll-up, profit and loss, the balance sheet.
import { describe, expect, it } from "vitest";

import {
  cashBasis,
  isCashAccount,
  largestRemainder,
  type CashInputs,
  type Posting,
} from "../../../../src/apps/shared/statements/cash";
import type { AccountTotal, LedgerTotals } from "../../../../src/apps/shared/statements/ledger";
import { chartSpec, ledgerSpec } from "../../../../src/apps/shared/statements/specs";
import {
  balanceSheet,
  profitAndLoss,
  rollUp,
  type StatementLine,
} from "../../../../src/apps/shared/statements/statements";

const acct = (account: string, kind: string, balance: bigint, name = `A${account}`, parent = ""): AccountTotal => ({
  account,
  name,
  kind,
  parent,
  balance,
});
const totals = (...accounts: AccountTotal[]): LedgerTotals => ({ accounts, amended: [], unposted: 0 });
const shown = (lines: StatementLine[]) =>
  lines.map((l) => [l.label, l.value === undefined ? null : Number(l.value), l.depth ?? null]);

describe("names from the bindings", () => {
  const bindings = {
    tables: {
      "Journal (2026)": {
        shape: "acct.journal_entry",
        core: { key: "je_no", date: "posted_on", memo: "what", state: "status", amended: "changed" },
      },
      Lines: { shape: "acct.journal_line", core: { entry: "je", account: "acct", debit: "dr", credit: "cr" } },
      Chart: { shape: "acct.account", core: { key: "num", display: "title", type: "sort", parent: "under" } },
    },
  };
  it("follows the bound tables and their renamed columns", () => {
    expect(ledgerSpec(bindings)).toEqual({
      entries: "Journal (2026)",
      entry_key: "je_no",
      entry_date: "posted_on",
      entry_memo: "what",
      entry_state: "status",
      entry_amended: "changed",
      entry_source: "",
      lines: "Lines",
      line_entry: "je",
      line_account: "acct",
      debit: "dr",
      credit: "cr",
    });
    expect(chartSpec(bindings)).toEqual({
      accounts: "Chart",
      account_key: "num",
      account_name: "title",
      account_type: "sort",
      account_parent: "under",
    });
  });
  it.each([
    ["no lines table", { tables: { J: bindings.tables["Journal (2026)"] } }],
    [
      "no memo",
      {
        tables: {
          ...bindings.tables,
          "Journal (2026)": { shape: "acct.journal_entry", core: { key: "k", date: "d", state: "s" } },
        },
      },
    ],
    ["nothing", null],
  ])("answers nothing with %s", (_, b) => expect(ledgerSpec(b)).toBeNull());
  it("has no chart without a key and a type", () => {
    expect(chartSpec({ tables: { C: { shape: "acct.account", core: { key: "k", display: "n" } } } })).toBeNull();
  });
});

describe("cash basis", () => {
  it.each([
    [[3333n, 3333n, 3334n], 10000n, [3333n, 3333n, 3334n]],
    [[1n, 1n], 1n, [1n, 0n]],
    [[1n, 1n, 1n], 2n, [1n, 1n, 0n]],
    [[0n, 0n], 500n, [0n, 0n]],
    [[2n, 1n], -3n, [-2n, -1n]],
  ])("spreads by largest remainder: %s over %s", (w, a, want) => expect(largestRemainder(w, a)).toEqual(want));

  it.each([
    ["Asset", "Main checking", true],
    ["Current asset", "Money Market fund", true],
    ["Asset", "Inventory", false],
    ["Liability", "Bank loan", false],
  ])("%s %j is a cash account: %s", (type, name, want) => expect(isCashAccount(type, name)).toBe(want));

  // An invoice of 100.00 (entry J1: receivable 1100 against sales 4000 60.00 and fees 4100 40.00).
  const post = (
    entry: string,
    account: string,
    kind: string,
    debit: bigint,
    credit: bigint,
    date = "2026-03-05",
  ): Posting => ({ entry, account, kind, date, debit, credit });
  const sale: Posting[] = [
    post("J1", "1100", "Asset", 10000n, 0n),
    post("J1", "4000", "Income", 0n, 6000n),
    post("J1", "4100", "Income", 0n, 4000n),
  ];
  const accrual = () =>
    totals(
      acct("1000", "Asset", 0n),
      acct("1100", "Asset", 10000n),
      acct("4000", "Income", 6000n),
      acct("4100", "Income", 4000n),
    );
  const inputs = (more: Partial<CashInputs>): CashInputs => ({
    postings: sale,
    receipts: [],
    receivable: "1100",
    payable: "2000",
    cash: ["1000"],
    from: "2026-03-01",
    ...more,
  });
  const income = (t: LedgerTotals) => t.accounts.filter((a) => a.kind === "Income").map((a) => Number(a.balance));

  it.each([
    ["unpaid: the invoice drops out", [], [0, 0]],
    ["paid in part: the paid part adds back", [{ entry: "J1", amount: 2500n }], [1500, 1000]],
    [
      "paid and refunded: nothing",
      [
        { entry: "J1", amount: 10000n },
        { entry: "J1", amount: -10000n },
      ],
      [0, 0],
    ],
    ["paid in full", [{ entry: "J1", amount: 10000n }], [6000, 4000]],
  ])("%s", (_, receipts, want) => expect(income(cashBasis(accrual(), inputs({ receipts })).totals)).toEqual(want));

  it("spreads a receipt over the invoice's thirds to the cent", () => {
    const thirds = [
      post("J2", "1100", "Asset", 10000n, 0n),
      post("J2", "4000", "Income", 0n, 3333n),
      post("J2", "4100", "Income", 0n, 3333n),
      post("J2", "4200", "Income", 0n, 3334n),
    ];
    const t = totals(acct("4000", "Income", 3333n), acct("4100", "Income", 3333n), acct("4200", "Income", 3334n));
    const out = cashBasis(t, inputs({ postings: thirds, receipts: [{ entry: "J2", amount: 100n }] }));
    expect(income(out.totals)).toEqual([33, 33, 34]);
  });

  it("counts income that touched neither cash nor receivables as untraced, and leaves earlier postings alone", () => {
    const odd = [
      post("J3", "5000", "Expense", 700n, 0n),
      post("J3", "3000", "Equity", 0n, 700n),
      post("J4", "5000", "Expense", 50n, 0n, "2026-01-01"),
      post("J4", "3000", "Equity", 0n, 50n, "2026-01-01"),
    ];
    const out = cashBasis(totals(acct("5000", "Expense", 750n)), inputs({ postings: odd }));
    expect([out.untraced, out.untracedAccounts, out.totals.accounts[0]!.balance]).toEqual([700n, 1, 750n]);
  });
});

describe("statements", () => {
  it("keeps a zero sub-account for its child and totals it", () => {
    const lines = rollUp([
      acct("4000", "Income", 100n, "Sales"),
      acct("4100", "Income", 0n, "Services", "4000"),
      acct("4110", "Income", 250n, "Repairs", "4100"),
      acct("4200", "Income", 0n, "Idle", "4000"),
      acct("4900", "Income", 5n, "Other"),
    ]);
    expect(shown(lines)).toEqual([
      ["4000 Sales", 100, 0],
      ["4100 Services", 0, 1],
      ["4110 Repairs", 250, 2],
      ["Total Services", 250, 1],
      ["Total Sales", 350, 0],
      ["4900 Other", 5, null],
    ]);
  });

  it.each([
    [
      [acct("4000", "Income", 1n, "A", "4100"), acct("4100", "Income", 2n, "B", "4000")],
      "4100 is under an account that is already under it — shown at the top level until that's untangled",
    ],
    [
      [
        acct("1", "Income", 1n, "A", "2"),
        acct("2", "Income", 1n, "B", "1"),
        acct("3", "Income", 1n, "C", "4"),
        acct("4", "Income", 1n, "D", "3"),
      ],
      "2, 4 are under an account that is already under them — shown at the top level until that's untangled",
    ],
  ])("breaks a loop and says so", (accounts, note) => {
    const lines = rollUp(accounts);
    expect(lines.at(-1)).toEqual({ label: note, note: true });
    expect(lines.filter((l) => !l.note && !l.subtotal).length).toBe(accounts.length);
  });

  it("prints profit, or a loss", () => {
    const pl = profitAndLoss(
      totals(acct("4000", "Income", 10000n, "Sales"), acct("5000", "Expense", 2500n, "Rent"), acct("9", "Odd", 1n)),
    );
    expect(shown(pl)).toEqual([
      ["Income", null, null],
      ["4000 Sales", 10000, null],
      ["Total income", 10000, null],
      ["Expenses", null, null],
      ["5000 Rent", 2500, null],
      ["Total expenses", 2500, null],
      ["Profit", 7500, null],
    ]);
    expect(profitAndLoss(totals(acct("5000", "expense", 1n))).at(-1)).toMatchObject({ label: "Loss", value: -1n });
  });

  it("balances the sheet with the period's profit, or says by how much it is out", () => {
    const even = balanceSheet(
      totals(
        acct("1000", "Asset", 10000n),
        acct("2000", "Liability", 3000n),
        acct("3000", "Equity", 5000n),
        acct("4000", "Income", 2000n),
      ),
    );
    expect(even.find((l) => l.label === "Profit for the period")?.value).toBe(2000n);
    expect(even.find((l) => l.label === "Liabilities and equity")?.value).toBe(10000n);
    expect(even.some((l) => l.note)).toBe(false);
    const out = balanceSheet(
      totals(
        acct("1000", "Asset", 11250n),
        acct("2000", "Liability", 3000n),
        acct("3000", "Equity", 5000n),
        acct("4000", "Income", 2000n),
      ),
    );
    expect(out.filter((l) => l.note).map((l) => l.label)).toEqual(["Out by 12.50 — the trial balance will say why"]);
  });
});
