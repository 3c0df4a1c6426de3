// The posting queue and the overview's figures over a stand-in native side: what is read, posted and said.
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  queryPage: vi.fn(),
  nextKey: vi.fn(),
  documentPost: vi.fn(),
  ledgerReport: vi.fn(),
  ledgerAging: vi.fn(),
  countRows: vi.fn(),
  recurringCheck: vi.fn(),
}));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import { ACCOUNTING_DECL } from "../../../src/apps/accounting/declaration";
import {
  derive,
  overviewTitle,
  readFigures,
  sixMonths,
  todos,
  type Figures,
} from "../../../src/apps/accounting/figures";
import { stepsOf } from "../../../src/apps/accounting/Overview";
import { addedSentence } from "../../../src/apps/accounting/papers";
import { postAll, postedSentence, readQueue, type QueueItem } from "../../../src/apps/accounting/queue";
import { ledgerSpecOf, postingRulesOf } from "../../../src/apps/accounting/specs";
import type { DatasetInfo } from "../../../src/base/table";

const decl = ACCOUNTING_DECL;
const rules = postingRulesOf(decl);
const spec = ledgerSpecOf(decl)!;
const info = (name: string): DatasetInfo => {
  const t = decl.tables.find((x) => x.name === name)!;
  return {
    id: name,
    name,
    columns: t.fields.map((f) => ({ name: f.column, type: "text", tag: "" })),
    rows: 0,
    segments: [],
    kind: "data",
  } as unknown as DatasetInfo;
};
const page = (rows: string[][]) => ({ rids: rows.map((_, i) => i + 1), rows, segs: rows.map(() => null) });
/** A row of a table from a record by column. */
const row = (name: string, r: Record<string, string>) =>
  decl.tables.find((x) => x.name === name)!.fields.map((f) => r[f.column] ?? "");

beforeEach(() => {
  for (const f of Object.values(api)) f.mockReset();
  let n = 0;
  api.nextKey.mockImplementation(async () => `JE20260310.${String(++n).padStart(4, "0")}`);
});

describe("the queue", () => {
  it("reads rule by rule, skipping drafts and voids by condition, and splits payments by direction", async () => {
    const seen: Record<string, unknown> = {};
    api.queryPage.mockImplementation(async (req: { id: string; conds: unknown }) => {
      seen[req.id] = req.conds;
      if (req.id === "Invoices")
        return page([
          row("Invoices", { invoice_no: "INV-2", status: "Open" }),
          row("Invoices", { invoice_no: "INV-3", status: "Open", posted_as: "JE-1" }),
          row("Invoices", { invoice_no: " " }),
        ]);
      if (req.id === "Bills") return page([row("Bills", { bill_no: "BILL-1", status: "Open" })]);
      if (req.id === "Payments")
        return page([
          row("Payments", { payment_no: "PAY-1", direction: "Paid" }),
          row("Payments", { payment_no: "PAY-2", direction: "Received" }),
        ]);
      if (req.id === "Expenses") throw new Error("gone");
      return page([]);
    });
    const open = ["Invoices", "Bills", "Payments", "Credit notes", "Expenses"].map(info);
    const q = await readQueue(rules, decl.tables, open);
    expect(q.map((x) => x.what)).toEqual([
      "Invoice INV-2",
      "Bill BILL-1",
      "Payment made PAY-1",
      "Payment received PAY-2",
    ]);
    expect(q.map((x) => x.rule)).toEqual(["invoice", "bill", "paid", "received"]);
    expect(seen["Invoices"]).toEqual([
      { column: "posted_as", op: "blank", value: "" },
      { column: "status", op: "is_not", value: "Draft" },
      { column: "status", op: "is_not", value: "Void" },
    ]);
    // Payments have no status choice offering Draft or Void.
    expect(seen["Payments"]).toEqual([{ column: "posted_as", op: "blank", value: "" }]);
    expect(await readQueue({}, decl.tables, open)).toEqual([]);
  });

  it.each([
    [
      [
        ["invoice", 2],
        ["payment received", 1],
      ],
      "Posted 3 documents — 2 invoices, 1 payment received. They're in the ledger now.",
    ],
    [
      [
        ["bill", 1],
        ["invoice", 3],
        ["expense", 2],
        ["credit note", 1],
      ],
      "Posted 7 documents — 3 invoices, 2 expenses, 1 bill, 1 credit note. They're in the ledger now.",
    ],
    [[["invoice", 1]], "Posted 1 document — 1 invoice. They're in the ledger now."],
    [[], "Posted 0 documents. They're in the ledger now."],
  ])("counts %j as one sentence", (counts, said) =>
    expect(postedSentence(new Map(counts as [string, number][]))).toBe(said),
  );

  it("posts in order with a fresh entry key each, and stops at the first refusal", async () => {
    const items: QueueItem[] = [
      { rule: "invoice", key: "INV-1", what: "Invoice INV-1" },
      { rule: "received", key: "PAY-1", what: "Payment received PAY-1" },
      { rule: "bill", key: "BILL-1", what: "Bill BILL-1" },
    ];
    api.documentPost.mockImplementation(async (_s: unknown, _r: unknown, key: string, entry: string) => {
      if (key === "PAY-1") throw "“PAY-1” has no amounts on it, so there's nothing to post.";
      return entry;
    });
    expect(await postAll(spec, rules, items)).toBe(
      "Posted 1 of 3, then stopped at Payment received PAY-1: “PAY-1” has no amounts on it, so there's nothing to post.",
    );
    expect(api.documentPost.mock.calls.map((c) => [c[1].memo, c[2], c[3]])).toEqual([
      ["Invoice", "INV-1", "JE20260310.0001"],
      ["Payment received", "PAY-1", "JE20260310.0002"],
    ]);
    api.documentPost.mockRejectedValue("The books are closed up to 2026-03-31.");
    expect(await postAll(spec, rules, items)).toBe(
      "Invoice INV-1 wasn't posted: The books are closed up to 2026-03-31.",
    );
  });
});

const empty: Figures = {
  months: [],
  whole: { accounts: [], amended: [], unposted: 0 },
  ar: [],
  ap: [],
  unmatched: 0,
  dueRecurring: 0,
};

describe("the overview's figures", () => {
  it("reads six months ending with today's, a failing month counting nothing", async () => {
    const asked: string[] = [];
    api.ledgerReport.mockImplementation(async (_l: unknown, _c: unknown, from: string, to: string) => {
      asked.push(`${from}..${to}`);
      if (from === "2026-01-01") throw new Error("broken");
      return {
        accounts: [
          { account: "4000", kind: "Income", name: "Sales", balance: 50000 },
          { account: "6100", kind: "Expense", name: "Rent", balance: 20000 },
        ],
        unposted: 0,
      };
    });
    api.ledgerAging.mockResolvedValue([]);
    const f = await readFigures({
      ledger: spec,
      chart: null as never,
      ar: null,
      ap: null,
      bank: null,
      recurring: null,
      today: "2026-03-01",
    });
    expect(asked.slice(0, 6)).toEqual([
      "2025-10-01..2025-10-31",
      "2025-11-01..2025-11-30",
      "2025-12-01..2025-12-31",
      "2026-01-01..2026-01-31",
      "2026-02-01..2026-02-28",
      "2026-03-01..2026-03-31",
    ]);
    expect(asked[6]).toBe("..2026-03-01");
    expect(f.months.map((m) => m.in - m.out)).toEqual([30000n, 30000n, 30000n, 0n, 30000n, 30000n]);
    expect(overviewTitle(derive(f), 0)).toBe(`${f.months[5]!.label} is 300.00 up so far.`);
    expect(sixMonths("2024-02-29").map((m) => m.to)).toContain("2024-02-29");
  });

  it.each([
    [{}, 0, "Nothing has been posted yet."],
    [{}, 8, "Nothing is late. 8 documents aren't in the books yet."],
    [{}, 1, "Nothing is late. 1 document isn't in the books yet."],
    [
      { ar: [{ document: "INV-1", party: "C", outstanding: 12000n, bucket: "30" }] },
      3,
      "One invoice is past due, 120.00 of it.",
    ],
    [{ months: [{ label: "Mar", from: "", to: "", in: 100n, out: 100n }] }, 0, "Mar is exactly square so far."],
    [{ months: [{ label: "Mar", from: "", to: "", in: 0n, out: 123456n }] }, 0, "Mar is 1,234.56 down so far."],
  ])("titles case %# with %s queued", (over, queued, title) =>
    expect(overviewTitle(derive({ ...empty, ...(over as Partial<Figures>) }), queued)).toBe(title),
  );

  it("lists what is waiting in order, and leaves out other apps' steps without their tables", () => {
    const f: Figures = {
      ...empty,
      ar: [
        { document: "INV-1", party: "C", outstanding: 500n, bucket: "60" },
        { document: "INV-2", party: "C", outstanding: 700n, bucket: "older" },
      ],
      unmatched: 1,
      dueRecurring: 2,
      whole: { accounts: [], amended: [], unposted: 1 },
    };
    const t = todos({
      derived: derive(f),
      figures: f,
      queued: 3,
      signed: [{ key: "EST-1", who: "Ann" }],
      quotesReachable: true,
      payRuns: null,
      taxFilings: null,
    });
    expect(t.map((x) => `${x.text} · ${x.go}`)).toEqual([
      "2 invoices are past due · Chase them",
      "Ann signed EST-1 in the field · Accept it",
      "3 documents not in the books yet · Post them",
      "1 bank line not accounted for · Sort them out",
      "2 recurring documents are due · Raise them",
      "1 draft entry isn't posted · Open the ledger",
    ]);
    expect(t[0]!.amount).toBe(1200n);
    const ids = stepsOf({
      hasName: false,
      products: true,
      invoices: false,
      posted: false,
      payRuns: null,
      taxes: null,
    }).map((s) => s.id);
    expect(ids).toEqual(["business", "products", "invoice", "post"]);
    expect(
      stepsOf({ hasName: true, products: true, invoices: true, posted: true, payRuns: false, taxes: false }).map(
        (s) => s.id,
      ),
    ).toContain("payroll");
  });
});

describe("the products starter's sentence", () => {
  it.each([
    [3, [], "Added 3 products to Products."],
    [1, ["Site visit"], "Added 1 product to Products. Site visit was already there."],
    [
      2,
      ["Site visit", "Consulting hour"],
      "Added 2 products to Products. Site visit, Consulting hour were already there.",
    ],
  ])("%s added, %j already there", (n, already, said) => expect(addedSentence(n, "Products", already)).toBe(said));
});
