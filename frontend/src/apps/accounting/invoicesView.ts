// The invoices tab worked out from one reading: its rows, list and side cards, kept with the reading so a tab drawn again from it works out nothing.
import { tierColor } from "../shared/papers";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import type { ListRow } from "./DocList";
import { weeks } from "./docs";
import { addDays, today } from "./helpers";
import {
  invoiceCols,
  invoiceFigures,
  invoiceGroup,
  invoiceRow,
  lateness,
  owedOf,
  whoOwes,
  weekLabel,
  type InvoiceCols,
  type InvoiceFigures,
  type InvoiceRow,
} from "./invoices";
import type { TabData } from "./useTab";

export interface InvoicesList {
  rows: InvoiceRow[];
  /** Each row as the list draws it, without what only a drawn row shows (fact, meta, buttons). */
  list: ListRow[];
  byKey: Map<string, InvoiceRow>;
  /** Each list row's invoice (two rows may share a key). */
  rowOf: Map<ListRow, InvoiceRow>;
}

export interface InvoicesSide {
  f: InvoiceFigures;
  buckets: { label: string; amount: bigint }[];
  bucketTotal: bigint;
  owers: { name: string; amount: bigint; late: boolean }[];
  points: { label: string; bars: number[]; line: number }[];
}

export const invoiceColsOf = (books: Books): InvoiceCols =>
  invoiceCols(
    books.decl.tables.find((x) => x.shape === SHAPE.invoice),
    (books.info(SHAPE.invoice)?.columns ?? []).map((x) => x.name),
  );

// Kept by the reading's rows: the tab is handed a fresh copy of its reading on every draw.
const lists = new WeakMap<
  TabData["rows"],
  { key: string; customers: TabData["customers"]; tiers: TabData["tiers"]; v: InvoicesList }
>();
const sides = new WeakMap<InvoiceRow[], Map<string, InvoicesSide>>();

/** The rows and list of a reading for these columns and this day. */
export function invoicesList(data: TabData, c: InvoiceCols, t: string): InvoicesList {
  const key = `${Object.values(c).join("|")}|${t}`;
  const had = lists.get(data.rows);
  if (had && had.key === key && had.customers === data.customers && had.tiers === data.tiers) return had.v;
  const rows = data.rows.map((r) => invoiceRow(r, c, data.customers, t));
  const list = rows.map((i): ListRow => {
    const tier = data.tiers.get(i.partyKey) ?? "";
    return {
      key: i.key,
      party: i.customer,
      colour: tier ? tierColor(tier) : "",
      headline: i.customer || i.key,
      tier,
      total: i.total,
      owed: i.owed,
      group: invoiceGroup(i, t),
    };
  });
  const v = {
    rows,
    list,
    byKey: new Map(rows.map((r) => [r.key, r])),
    rowOf: new Map(list.map((l, n) => [l, rows[n]!])),
  };
  lists.set(data.rows, { key, customers: data.customers, tiers: data.tiers, v });
  return v;
}

/** The figures and side cards over a window of days. */
export function invoicesSide(rows: InvoiceRow[], t: string, span: number, tracked: boolean): InvoicesSide {
  const key = `${t}|${span}|${tracked}`;
  let m = sides.get(rows);
  const had = m?.get(key);
  if (had) return had;
  const f = invoiceFigures(rows, t, span, tracked);
  const buckets = lateness(rows, t);
  const bucketTotal = buckets.reduce((s, b) => s + b.amount, 0n);
  const owers = whoOwes(rows);
  let run = 0n;
  const points = weeks(t, span, addDays).map((wk) => {
    const inWeek = rows.filter(
      (i) => i.state !== "draft" && i.state !== "void" && i.date >= wk.from && i.date <= wk.to,
    );
    run += inWeek.reduce((s, i) => s + (i.total - owedOf(i)), 0n);
    return {
      label: weekLabel(wk.from),
      bars: [Number(inWeek.reduce((s, i) => s + i.total, 0n)) / 100],
      line: Number(run) / 100,
    };
  });
  const v = { f, buckets, bucketTotal, owers, points };
  if (!m) sides.set(rows, (m = new Map()));
  m.set(key, v);
  return v;
}

/** The tab's first look worked out ahead, for a reading the tab will be drawn from. */
export function warmInvoices(books: Books, data: TabData, span = 90): void {
  const c = invoiceColsOf(books);
  const t = today();
  invoicesSide(invoicesList(data, c, t).rows, t, span, c.tracked);
}
