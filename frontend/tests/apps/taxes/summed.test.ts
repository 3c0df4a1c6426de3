// The engine's sums against the page's own fold on a real workspace: awkward cells, one answer.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { readWatch, readWorksheet } from "../../../src/apps/taxes/gather";
import { WatchFold } from "../../../src/apps/taxes/nexus";
import { booksOf } from "../../../src/apps/taxes/read";
import { type Invoice, type Worksheet, worksheetOf } from "../../../src/apps/taxes/worksheet";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 120000, hookTimeout: 60000 });

let ws: Served;

const INVOICE_COLS = ["invoice_no", "customer_id", "invoice_date", "status", "tax_rate", "subtotal", "tax"];
// Spaces of every kind, rates written two ways, statuses in odd dress, keys met twice, money in odd forms.
const INVOICES = [
  ["INV-1", "C1", "2026-04-02", "Open", "8.25", "100.00", "8.25"],
  ["INV-2", " C2 ", "\u00a02026-04-03 10:00", "Open", "8.250", "$1,000.00", "82.50"],
  ["INV-3", "C1", "", "Open", "8.25", "1", "1"],
  [" INV-4", "C3", "2026-04-05", " V o i d ", "8.25", "1", "1"],
  ["INV-5", "C1", "2026-03-31", "Open", "8.25", "20.00", "1.65"],
  ["INV-6", "C9", "2026-04-06", "DRAFT\u3000", "8.25", "30.00", "2.48"],
  ["INV-7", "C9", "2026-04-07", "Paid", "0", "50.00", ""],
  ["INV-8", "C1", "2026-04-08", "Open", "8.25%", "10.00", "0.83 due"],
  ["INV-9", "C4", "2026-04-09", "VOİD", "6", "12.345", "0.7449995"],
  ["INV-10", "C4", "2026-04-30T23:59", "Drafts", "6", "-5.5", "-0.33"],
  ["", "C5", "2026-04-10", "\u0085void", "7", "1,00.5", "7.035"],
  ["INV-12", "C6", "2026-04-11", "Open", "", "40", "0"],
  ["INV-7", "C4", "2025-12-31", "Void", "6", "9", "0.54"],
  ["INV-14", "C5", "2026-05-01", "Open", "7", "70", "4.90"],
  ["INV-15", "C7", "2026-04-12", "open", "6", "12.345", "0.74"],
  ["INV-16", "", "2026-04-13", "", "\u20098.25", ".5", "+.04"],
  ["INV-17", "C8", "  ", "Void", "6", "1", "1"],
];
const CUSTOMERS = [
  ["C1", "TX"],
  ["C2", "Ohio"],
  ["C2", "t.x."],
  ["C3", "Texas"],
  ["C4", "new  york"],
  ["C5", "NY"],
  ["C6", "Nowhere"],
  ["C7", "ny"],
  ["", "MI"],
];
const CREDIT_COLS = ["credit_no", "credit_date", "against", "subtotal", "tax"];
const CREDITS = [
  ["CN-1", "2026-04-10", "INV-5", "10.00", "0.83"],
  ["CN-2", "2026-04-11", "INV-404", "1", "0.08"],
  ["CN-3", "2026-05-01", "INV-1", "1", "0.08"],
  ["CN-4", "2026-04-12", " INV-7 ", "5.00", "0"],
  ["", "2026-04-13", "", "1", "0.07"],
  ["CN-6", "2026-04-14", "INV-4", "1", "0.0825"],
];

const bindings = {
  Invoices: {
    app: "accounting",
    role: "Invoices",
    shape: "core.invoice",
    core: { key: "invoice_no", date: "invoice_date", customer: "customer_id", subtotal: "subtotal", tax: "tax" },
  },
  Customers: { app: "accounting", role: "Customers", shape: "core.customer", core: { key: "customer_id" } },
  "Credit notes": {
    app: "accounting",
    role: "Credit notes",
    shape: "acct.credit_note",
    core: { key: "credit_no", date: "credit_date", settles: "against" },
  },
};

async function table(name: string, columns: string[], rows: string[][]): Promise<DatasetInfo> {
  return ws.call("create_table", { name, columns, rows });
}

async function rowsOf(t: DatasetInfo): Promise<{ rows: string[][]; rids: number[] }> {
  return ws.call("query_page", { req: { id: t.id, offset: 0, limit: 1000, conds: [] } });
}

// Row ids as a set: which invoices a filing locks, whatever order they come in.
const settled = (s: Worksheet) => ({
  ...s,
  rids: [...s.rids].sort((a, b) => a - b),
  places: s.places.map((p) => ({ ...p, rids: [...p.rids].sort((a, b) => a - b) })),
});

describe.skipIf(!KELVRA_CALL)("the engine's sums", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("give the worksheet and the watch the page's fold gives, to the cent", async () => {
    const inv = await table("Invoices", INVOICE_COLS, INVOICES);
    const cust = await table("Customers", ["customer_id", "state"], CUSTOMERS);
    const cred = await table("Credit notes", CREDIT_COLS, CREDITS);
    const w = booksOf(bindings, [inv, cust, cred]);
    const page = await rowsOf(inv);
    const invoices: Invoice[] = page.rows.map((r, i) => ({
      rid: page.rids[i]!,
      key: r[0]!,
      customer: r[1]!,
      date: r[2]!,
      status: r[3]!,
      rate: r[4]!,
      subtotal: r[5]!,
      tax: r[6]!,
    }));
    const states = new Map((await rowsOf(cust)).rows.map((r) => [r[0]!.trim(), r[1]!]));
    const credits = (await rowsOf(cred)).rows.map((r) => ({
      key: r[0]!,
      date: r[1]!,
      against: r[2]!,
      subtotal: r[3]!,
      tax: r[4]!,
    }));

    for (const [from, to] of [
      ["2026-04-01", "2026-04-30"],
      ["", ""],
      ["2026-04-03", "2026-04-03"],
    ] as const) {
      ws.sent.length = 0;
      const got = (await readWorksheet(w, from, to))!;
      expect(ws.sent.map((s) => s.cmd)).toEqual(["taxes_worksheet"]);
      expect(settled(got), `${from} → ${to}`).toEqual(settled(worksheetOf({ invoices, credits, from, to, states })));
    }
    const sheet = (await readWorksheet(w, "2026-04-01", "2026-04-30"))!;
    expect(sheet.skipped.length).toBeGreaterThan(4);
    expect(sheet.places.length).toBeGreaterThan(3);

    for (const today of ["2026-04-07", "2026-12-31", "2025-12-31"]) {
      ws.sent.length = 0;
      const got = await readWatch(w, today);
      expect(ws.sent.map((s) => s.cmd).filter((c) => c !== "query_page")).toEqual(["taxes_watch"]);
      const fold = new WatchFold(today.slice(0, 4), today, states);
      for (const i of invoices) fold.add(i);
      expect(got, today).toEqual(fold.finish([]));
    }
  });

  it("without a state column places nothing, as the page's fold does", async () => {
    const inv = await table("Invoices", INVOICE_COLS, INVOICES);
    const cust = await table("Customers", ["customer_id", "region"], CUSTOMERS);
    const w = booksOf(bindings, [inv, cust]);
    const page = await rowsOf(inv);
    const invoices: Invoice[] = page.rows.map((r, i) => ({
      rid: page.rids[i]!,
      key: r[0]!,
      customer: r[1]!,
      date: r[2]!,
      status: r[3]!,
      rate: r[4]!,
      subtotal: r[5]!,
      tax: r[6]!,
    }));
    const got = (await readWorksheet(w, "2026-04-01", "2026-04-30"))!;
    expect(got.byState).toBe(false);
    expect(settled(got)).toEqual(
      settled(worksheetOf({ invoices, credits: [], from: "2026-04-01", to: "2026-04-30", states: null })),
    );
  });
});
