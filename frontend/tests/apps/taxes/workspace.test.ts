// The Taxes app on a real workspace (kelvra-call --serve): set-up beside Accounting's books, a filing locked and paid.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { appEntries } from "../../../src/main/apps";
import { todayIso } from "../../../src/apps/frame/dates";
import { centsGrouped } from "../../../src/money/cents";
import { api } from "../../../src/api";
import { generalLedgerCsv } from "../../../src/apps/shared/statements";
import { detailFrom } from "../../../src/apps/shared/statements";
import { markDone, postFiling, readFilings, recordFiling } from "../../../src/apps/taxes/actions";
import { calendarOf } from "../../../src/apps/taxes/deadlines";
import { writeYearEnd } from "../../../src/apps/taxes/folder";
import { readBooksBlock, readDeadlines, readWorksheet } from "../../../src/apps/taxes/gather";
import { loadBooks } from "../../../src/apps/taxes/read";
import { setUpTaxes } from "../../../src/apps/taxes/setUp";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 300000, hookTimeout: 180000 });

let ws: Served;
// Accounting's example books, reached as the page reaches them: through its catalogue entry.
async function exampleBooks(today: string): Promise<void> {
  const run = await appEntries().find((e) => e.id === "accounting")!.setUp!();
  await run(await tables(), true, today);
}
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
const named = async (name: string) => (await tables()).find((t) => t.name === name)!;
const col = (t: DatasetInfo, c: string) => t.columns.findIndex((x) => x.name === c);
const page = async (name: string, conds: unknown[] = []) =>
  ws.call("query_page", { req: { id: (await named(name)).id, offset: 0, limit: 500, conds } }) as Promise<{
    rows: string[][];
    rids: number[];
  }>;

describe.skipIf(!KELVRA_CALL)("taxes on a real workspace", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("records the books' sales tax as a filing, locks its invoices, and posts its payment", async () => {
    const today = todayIso();
    await exampleBooks(today);
    const r = await setUpTaxes({ tables: await tables(), withExamples: true, today });
    expect(r.made.map((t) => t.name)).toEqual([
      "Tax rates",
      "Tax deadlines",
      "Nexus thresholds",
      "1099 thresholds",
      "Tax categories",
      "Estimated tax rates",
      "Tax filings",
    ]);
    expect(r.added).toEqual(["1099 vendor on Vendors"]);
    // What Accounting's overview reads for its to-dos: the filings bound by shape, with a posted column.
    const bound = (await ws.call("bindings_get")).tables["Tax filings"];
    expect([bound.shape, bound.core.posted, bound.core.total]).toEqual(["tax.filing", "posted_as", "amount"]);

    const customers = await named("Customers");
    const cust = await page("Customers");
    const state = col(customers, "state");
    const edits = ["TX", "Texas", ""].map((value, i) => ({ rid: cust.rids[i], col: state, value }));
    await ws.call("set_cells", { req: { id: customers.id, edits } });

    const w = await loadBooks(await tables());
    const sheet = (await readWorksheet(w, "2000-01-01", today))!;
    const lines = sheet.places.map((p) => [
      p.name || "none",
      p.count,
      ...p.lines.map((l) => `${l.rate}%`),
      centsGrouped(p.taxable),
      centsGrouped(p.tax),
    ]);
    expect(lines).toEqual([
      ["Texas", 2, "8%", "1,600.00", "128.00"],
      ["none", 1, "8%", "2,400.00", "192.00"],
    ]);
    expect([
      centsGrouped(sheet.total.taxable),
      centsGrouped(sheet.total.tax),
      sheet.credited.count,
      centsGrouped(sheet.credited.tax),
    ]).toEqual(["4,000.00", "320.00", 1, "4.00"]);
    const books = (await readBooksBlock(w, "2000-01-01", today))!;
    expect(centsGrouped(books.collected)).toBe("1,696.00");

    const said = await recordFiling(w, sheet, "2000-01-01", today);
    const key = said.slice(0, said.indexOf(":"));
    expect(key).toMatch(new RegExp(`^FIL${today.replaceAll("-", "")}\\.0001$`));
    expect(said).toBe(
      `${key}: 320.00 for 2000-01-01 to ${today}. 3 invoices are now locked, so the worksheet you filed from keeps saying what you filed. Check it against the return, then post the payment when it goes out.`,
    );
    const invoices = await named("Invoices");
    const first = (await page("Invoices")).rids[0];
    await expect(
      ws.call("set_cells", {
        req: { id: invoices.id, edits: [{ rid: first, col: col(invoices, "note"), value: "changed" }] },
      }),
    ).rejects.toMatch(/^Row .* is locked, /);
    const filings = await named("Tax filings");
    expect((await page("Tax filings", [{ column: "posted_as", op: "blank", value: "" }])).rows).toHaveLength(1);

    await expect(postFiling(w, key, today)).resolves.toMatch(
      new RegExp(
        `^${key.replace(".", "\\.")} paid — posted as JE\\d{8}\\.\\d{4}\\. The liability comes down; what's left in 2100 is what you still hold\\.$`,
      ),
    );
    const [f] = (await readFilings(await loadBooks(await tables())))!;
    expect([f!.paidOn, f!.postedAs.startsWith("JE")]).toEqual([today, true]);
    const lineRows = (await page("Journal lines", [{ column: "entry_no", op: "is", value: f!.postedAs }])).rows;
    const jl = await named("Journal lines");
    const legs = lineRows.map((row) => [row[col(jl, "account")], row[col(jl, "debit")], row[col(jl, "credit")]]);
    expect(
      legs.map(([a, d, c]) => [
        a,
        centsGrouped(BigInt(Math.round(Number(d || 0) * 100))),
        centsGrouped(BigInt(Math.round(Number(c || 0) * 100))),
      ]),
    ).toEqual([
      ["2100", "320.00", "0.00"],
      ["1000", "0.00", "320.00"],
    ]);
    expect((await page("Tax filings", [{ column: "posted_as", op: "blank", value: "" }])).rows).toHaveLength(0);
    expect(filings.name).toBe("Tax filings");
  });

  it("files figures read without their row ids, locking the same invoices, and refuses once they have changed", async () => {
    const today = todayIso();
    await exampleBooks(today);
    await setUpTaxes({ tables: await tables(), withExamples: true, today });
    const w = await loadBooks(await tables());
    const full = (await readWorksheet(w, "2000-01-01", today))!;
    const look = (await readWorksheet(w, "2000-01-01", today, undefined, false))!;
    const bare = (s: typeof full) => ({ ...s, rids: [], places: s.places.map((p) => ({ ...p, rids: [] })) });
    expect(look.rids).toEqual([]);
    expect(look).toEqual(bare(full));
    expect(full.rids.length).toBeGreaterThan(1);

    const invoices = await named("Invoices");
    await ws.call("set_cells", {
      req: { id: invoices.id, edits: [{ rid: full.rids[0], col: col(invoices, "status"), value: "Void" }] },
    });
    await expect(recordFiling(w, look, "2000-01-01", today)).rejects.toThrow(
      "The invoices changed since this worksheet was added up, so nothing was recorded — check the new figures, then record the filing again.",
    );
    expect((await page("Tax filings")).rows).toHaveLength(0);

    const again = (await readWorksheet(w, "2000-01-01", today, undefined, false))!;
    const said = await recordFiling(w, again, "2000-01-01", today);
    expect(said).toContain(` ${full.rids.length - 1} invoices are now locked`);
    for (const rid of full.rids.slice(1))
      await expect(
        ws.call("set_cells", { req: { id: invoices.id, edits: [{ rid, col: col(invoices, "note"), value: "x" }] } }),
      ).rejects.toMatch(/^Row .* is locked, /);
  });

  it("moves a repeating deadline on, and writes the year-end folder", async () => {
    const today = todayIso();
    await exampleBooks(today);
    await setUpTaxes({ tables: await tables(), withExamples: true, today });
    const w = await loadBooks(await tables());
    const next = calendarOf((await readDeadlines(w))!, today).dated[0]!;
    const moved = `${Number(next.due.slice(0, 4)) + 1}${next.due.slice(4)}`;
    expect(await markDone(w, next)).toBe(`${next.what} — done. The next one is ${moved}.`);
    expect((await readDeadlines(w))!.find((d) => d.key === next.key)!.due).toBe(moved);

    const dir = mkdtempSync(join(tmpdir(), "kelvra-yearend-"));
    try {
      const year = Number(today.slice(0, 4));
      const said = await writeYearEnd(w, year, "accrual", async () => dir);
      expect(said).toBe(`Wrote 6 files to ${dir}.`);
      expect(
        readdirSync(dir, { withFileTypes: true })
          .map((f) => f.name)
          .sort(),
      ).toEqual([
        `0-read-me_${year}.csv`,
        `1-profit-and-loss-by-return-line-accrual_${year}.csv`,
        `2-profit-and-loss-accrual_${year}.csv`,
        `3-balance-sheet_as-at-${year}-12-31.csv`,
        `4-general-ledger_${year}.csv`,
        `5-sales-tax-by-state_${year}.csv`,
      ]);
      const mapped = readFileSync(join(dir, `1-profit-and-loss-by-return-line-accrual_${year}.csv`), "utf8");
      const lines = mapped.split("\r\n");
      expect(lines.slice(0, 2)).toEqual(["\uFEFFAccount,Amount", '"Income, by return line",']);
      expect(lines.filter((l) => /^(  4100 |Line 1 )/.test(l)).map((l) => l.replace(/,[-\d.]+$/, ""))).toEqual([
        "  4100 Services",
        "Line 1 — Gross receipts or sales",
      ]);
      // The ledger is written natively, byte for byte what the page used to build.
      const gl = readFileSync(join(dir, `4-general-ledger_${year}.csv`), "utf8");
      expect(gl.split("\r\n").length).toBeGreaterThan(3);
      expect(gl).toBe(
        generalLedgerCsv(
          detailFrom(await api.ledgerDetail(w.ledger, w.chart, `${year}-01-01`, `${year}-12-31`, 100_000)),
        ),
      );
      expect(await writeYearEnd(w, year, "accrual", async () => null)).toBeNull();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
