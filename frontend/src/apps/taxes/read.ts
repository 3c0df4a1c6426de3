// The workspace as Taxes reads it: its own tables by name, the others by shape, with the books' ledger and chart; rows page by page.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import type { Bindings } from "../frame/shapes";
import { type BoundTable, type Workspace, loadWorkspace, workspaceOf } from "../frame/workspace";
import { type ChartSpec, type LedgerSpec, chartSpec, ledgerSpec } from "../shared/statements";
import { SHAPE, TABLE } from "./declaration";

/** The workspace as Taxes reads it, with the ledger and chart the bindings name (null when Accounting isn't set up). */
export type Books = Workspace & { readonly ledger: LedgerSpec | null; readonly chart: ChartSpec | null };

const withSpecs = (w: Workspace): Books => ({
  ...w,
  ledger: ledgerSpec({ tables: w.bindings }),
  chart: chartSpec({ tables: w.bindings }),
});

export const booksOf = (bindings: Bindings, tables: readonly DatasetInfo[]): Books =>
  withSpecs(workspaceOf(bindings, tables));

export const loadBooks = async (tables: readonly DatasetInfo[]): Promise<Books> =>
  withSpecs(await loadWorkspace(tables));

/** The rates and filings tables: without either there is nothing set up. */
export const setUpDone = (w: Books): boolean =>
  !!(w.byShape(SHAPE.rate) ?? w.byName(TABLE.rates)) && !!(w.byShape(SHAPE.filing) ?? w.byName(TABLE.filings));

export const filingsOf = (w: Books): BoundTable | null => w.byShape(SHAPE.filing) ?? w.byName(TABLE.filings);
export const vendorsOf = (w: Books): BoundTable | null => w.byShape(SHAPE.vendor) ?? w.byName(TABLE.vendors);

/** A row as the cell of a named column ("" when the table lacks it); good only during the call it is handed to. */
export type Cell = (column: string) => string;

const PAGE = 5000;

type Page = { rows?: string[][]; rids?: (number | null)[]; segs?: unknown[] };

/** Thrown between pages once a read's answer is no longer wanted (its period changed), so no part-figures escape. */
export class Superseded extends Error {
  constructor() {
    super("superseded");
  }
}

/** Whether a read's answer is still wanted. */
export type Live = () => boolean;
const always: Live = () => true;

/**
 * Every data row, handed over a page at a time so big tables are folded, not held. The next page is
 * asked for before this one is folded, so folding overlaps the read; a read no longer `live` stops
 * asking and throws `Superseded`.
 */
export async function eachRow(
  t: BoundTable,
  fn: (cell: Cell, rid: number | null) => void,
  conds: { column: string; op: string; value: string }[] = [],
  live: Live = always,
): Promise<void> {
  const index = new Map(t.info.columns.map((c, i) => [c.name, i]));
  const ask = (offset: number) => api.queryPage({ id: t.info.id, offset, limit: PAGE, conds }) as Promise<Page | null>;
  // One cell reader over the row in hand, rather than a closure per row.
  let cells: string[] = [];
  const cell: Cell = (c) => {
    const at = index.get(c);
    return at === undefined ? "" : (cells[at] ?? "");
  };
  let next = ask(0);
  for (let offset = 0; ;) {
    const page = (await next) ?? {};
    if (!live()) throw new Superseded();
    const rows = page.rows ?? [];
    const more = rows.length >= PAGE;
    offset += rows.length;
    if (more) {
      next = ask(offset);
      next.catch(() => undefined); // awaited on the next turn; a fold that throws first leaves it unheard
    }
    const { segs, rids } = page;
    for (let i = 0; i < rows.length; i++) {
      if (segs?.[i] != null) continue;
      cells = rows[i] ?? [];
      const rid = rids?.[i];
      fn(cell, typeof rid === "number" ? rid : null);
    }
    if (!more) return;
  }
}

/** Every row mapped, for the small tables. */
export async function rowsOf<T>(
  t: BoundTable | null,
  map: (cell: Cell, rid: number | null) => T,
  live: Live = always,
): Promise<T[]> {
  if (!t) return [];
  const out: T[] = [];
  await eachRow(t, (c, rid) => out.push(map(c, rid)), [], live);
  return out;
}

/** Customer key → the state text on their record; null when customers carry no state column. */
export async function customerStates(w: Books, live: Live = always): Promise<Map<string, string> | null> {
  const t = w.byShape(SHAPE.customer);
  if (!t || !t.has("state")) return null;
  const key = t.role("key", "customer_id");
  const m = new Map<string, string>();
  await eachRow(t, (c) => m.set(c(key).trim(), c("state")), [], live);
  return m;
}
