// The declaration and what is built from it: the chart, the example books, and the ledger's request records.
import { describe, expect, it } from "vitest";
import { CHART } from "../../../src/apps/accounting/chart";
import { ACCOUNTING_DECL, SHAPE } from "../../../src/apps/accounting/declaration";
import { sampleEntries, sampleRecords, withSampleBooks } from "../../../src/apps/accounting/samples";
import { agingSpecOf, chartSpecOf, ledgerSpecOf, postingRulesOf, tableOf } from "../../../src/apps/accounting/specs";
import { findSources, picked } from "../../../src/apps/accounting/finding";
import { setUpSentence } from "../../../src/apps/accounting/setUp";
import type { AppDecl } from "../../../src/apps/frame/shapes";

const without = (shape: string): AppDecl => ({ tables: ACCOUNTING_DECL.tables.filter((t) => t.shape !== shape) });

describe("the declaration", () => {
  it("declares twenty tables; without examples only the chart has rows", () => {
    const t = ACCOUNTING_DECL.tables;
    expect(t).toHaveLength(20);
    expect(t.filter((x) => x.reference).map((x) => x.name)).toEqual(["Accounts"]);
    expect(CHART).toHaveLength(24);
    expect(t[0]!.examples).toHaveLength(24);
    for (const x of t) for (const r of x.examples ?? []) expect(r).toHaveLength(x.fields.length);
    for (const x of t) expect(x.fields.some((f) => f.column === x.key)).toBe(true);
  });

  it("anchors the example books on today: this month's sales land on the 3rd", () => {
    const recs = sampleRecords("2026-03-03");
    const sales = recs[SHAPE.entry]!.find((e) => e.memo === "Sales banked — 2026-03")!;
    expect(sales.entry_date).toBe("2026-03-03");
    expect(recs[SHAPE.entry]!.map((e) => e.entry_no)).toEqual(
      Array.from({ length: 14 }, (_, i) => `JE-${String(i + 1).padStart(4, "0")}`),
    );
    const bank = sampleEntries("2026-03-03")
      .flatMap((e) => e.lines)
      .filter((l) => l.account === "1000")
      .reduce((s, l) => s + l.debit - l.credit, 0n);
    expect(bank).toBe(2_761_400n);
    const bt = recs[SHAPE.bankTxn]!;
    expect(bt.filter((b) => b.state === "Reconciled")).toHaveLength(14);
    expect(bt.filter((b) => b.state === "Unmatched").map((b) => b.amount)).toEqual([
      "1296.00",
      "-1200.00",
      "-89.00",
      "-24.75",
    ]);
    expect(bt.find((b) => b.matched_to === "JE-0001")!.description).toBe("TRANSFER IN");
    const decl = withSampleBooks(ACCOUNTING_DECL.tables, "2026-03-03");
    expect(decl.find((t) => t.shape === SHAPE.payment)!.examples).toEqual([]);
    expect(decl.find((t) => t.shape === SHAPE.vendor)!.examples).toEqual(
      ACCOUNTING_DECL.tables.find((t) => t.shape === SHAPE.vendor)!.examples,
    );
    for (const t of decl) for (const r of t.examples ?? []) expect(r).toHaveLength(t.fields.length);
  });

  it("has no ledger without the entries' state role", () => {
    expect(ledgerSpecOf(ACCOUNTING_DECL)).toMatchObject({
      entries: "Journal entries",
      entry_key: "entry_no",
      entry_state: "state",
      lines: "Journal lines",
      debit: "debit",
      credit: "credit",
    });
    const decl: AppDecl = {
      tables: ACCOUNTING_DECL.tables.map((t) =>
        t.shape === SHAPE.entry
          ? { ...t, fields: t.fields.map((f) => (f.core === "state" ? { ...f, core: "" } : f)) }
          : t,
      ),
    };
    expect(ledgerSpecOf(decl)).toBeNull();
    expect(chartSpecOf(ACCOUNTING_DECL)).toEqual({
      accounts: "Accounts",
      account_key: "account_no",
      account_name: "account_name",
      account_type: "account_type",
      account_parent: "parent_account",
    });
  });

  it("gives each document kind its legs; money in and out moves through the payment's own account", () => {
    const r = postingRulesOf(ACCOUNTING_DECL);
    expect(Object.keys(r)).toEqual(["invoice", "bill", "received", "credit", "expense", "paid"]);
    const legs = (n: keyof typeof r) =>
      r[n]!.legs.map((l) => `${l.side} ${l.account}${l.account_from ? `/${l.account_from}` : ""} ← ${l.amount}`);
    expect(legs("invoice")).toEqual(["debit 1100 ← total", "credit 4000 ← subtotal", "credit 2100 ← tax"]);
    expect(legs("bill")).toEqual(["debit 6800/expense_account ← subtotal", "debit 2100 ← tax", "credit 2000 ← total"]);
    expect(legs("received")).toEqual(["debit 1000/bank_account ← amount", "credit 1100 ← amount"]);
    expect(legs("paid")).toEqual(["debit 2000 ← amount", "credit 1000/bank_account ← amount"]);
    expect(legs("expense")).toEqual([
      "debit 6800/expense_account ← subtotal",
      "debit 2100 ← tax",
      "credit 1000/paid_from ← total",
    ]);
    expect(r.invoice).toMatchObject({
      source: "Invoices",
      source_key: "invoice_no",
      source_posted: "posted_as",
      source_date: "invoice_date",
      accounts: "Accounts",
      account_key: "account_no",
      memo: "Invoice",
    });
  });

  it("drops the credit rule and the ar credits without a credit-notes table", () => {
    const d = without(SHAPE.credit);
    expect(postingRulesOf(d).credit).toBeUndefined();
    expect(agingSpecOf(d, "ar")!.credits).toBeUndefined();
    expect(agingSpecOf(ACCOUNTING_DECL, "ar")).toMatchObject({
      credits: "Credit notes",
      credit_settles: "against",
      credit_amount: "total",
      doc_status: "status",
      direction: "received",
    });
    expect(agingSpecOf(ACCOUNTING_DECL, "ap")).toMatchObject({
      documents: "Bills",
      doc_party: "vendor_id",
      direction: "paid",
      doc_status: "status",
    });
    expect(postingRulesOf(without(SHAPE.payment))).toEqual({});
    expect(tableOf(d, SHAPE.credit)).toBeUndefined();
  });
});

describe("the find box", () => {
  const info = (name: string) =>
    ({
      id: name,
      name,
      columns: ACCOUNTING_DECL.tables.find((t) => t.name === name)!.fields.map((f) => ({ name: f.column })),
      rows: 0,
      segments: [],
      kind: "data",
    }) as never;
  const open = new Set(["Invoices", "Bills", "Journal entries"]);
  const byShape = (shape: string) => {
    const t = tableOf(ACCOUNTING_DECL, shape);
    return t && open.has(t.name) ? info(t.name) : undefined;
  };

  it("searches the open document tables in tab order, then the entries", () => {
    const s = findSources(ACCOUNTING_DECL, byShape, ledgerSpecOf(ACCOUNTING_DECL), info("Journal entries"));
    expect(s.map((x) => [x.kind, x.key, x.label, x.sub, x.money])).toEqual([
      ["Invoice", "invoice_no", "", ["invoice_date", "total"], ["total"]],
      ["Bill", "bill_no", "", ["bill_date", "total"], ["total"]],
      ["Entry", "entry_no", "", ["entry_date", "memo"], undefined],
    ]);
  });

  it("opens the same document again when it is picked twice", () => {
    const hit = { table: "Invoices", kind: "Invoice", key: "INV-0002", label: "INV-0002", sub: "" };
    const first = picked(hit, null);
    const again = picked(hit, "open" in first ? first.open : null);
    expect(first).toEqual({ screen: "cycle/invoices", open: { key: "INV-0002", tab: "invoices", n: 1 } });
    expect("open" in again && again.open.n).toBe(2);
    expect(picked({ ...hit, kind: "Entry", key: "JE-0001" }, null)).toEqual({ entry: "JE-0001" });
  });
});

describe("what a set-up says", () => {
  it.each([
    [[], [], "Your ledger is ready."],
    [["Note on Invoices", "Paid on Invoices"], [], "Added Note on Invoices, Paid on Invoices."],
    [
      ["Note on Invoices"],
      [
        "“paid” on Invoices already has 2 values of its own, so it was left alone rather than being turned into a total.",
      ],
      "Added Note on Invoices. “paid” on Invoices already has 2 values of its own, so it was left alone rather than being turned into a total.",
    ],
    [[], ["A.", "B."], "A. B."],
  ])("added %j, skipped %j", (added, skipped, said) => expect(setUpSentence({ added, skipped })).toBe(said));
});
