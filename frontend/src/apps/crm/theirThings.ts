// The customer page's related rows that can need doing: the loaded ones when they are all there are, else read natively, narrowed.
import type { DatasetInfo } from "../../base/table";
import type { Cond } from "../frame/shapes";
import { rowsWithKeys } from "../shared/schedule";
import type { Backref } from "./Related";

export type Kind = "ticket" | "quote" | "invoice" | "other";

/** What a related table holds, by its columns. */
export const kindOf = (cols: readonly string[]): Kind =>
  cols.includes("subject") && cols.includes("opened_on")
    ? "ticket"
    : cols.includes("expires_on") || cols.includes("estimate_no")
      ? "quote"
      : cols.includes("due_date") || cols.includes("outstanding")
        ? "invoice"
        : "other";

export type Rec = Record<string, string>;

export interface Theirs {
  tickets: Rec[];
  invoices: Rec[];
  quotes: Rec[];
}

// Narrowed to the rows that can need doing; the page's own rules then pick among them.
const NARROW: Record<Exclude<Kind, "other">, Cond[]> = {
  ticket: [{ column: "status", op: "is_not", value: "Closed" }],
  invoice: [{ column: "outstanding", op: "filled", value: "" }],
  quote: [{ column: "state", op: "is", value: "sent" }],
};

/** The quotes still out with the customer: sent, and not yet turned into anything. */
export const quotesOut = (quotes: readonly Rec[]): Rec[] =>
  quotes.filter((q) => (q["state"] ?? "").trim().toLowerCase() === "sent" && !(q["became"] ?? "").trim());

export const loadedRows = (r: Backref): Rec[] =>
  r.rows.map((x) => Object.fromEntries(r.columns.map((c, i) => [c, x[i] ?? ""])));

async function rowsOf(
  r: Backref | undefined,
  kind: Exclude<Kind, "other">,
  tables: readonly DatasetInfo[],
  key: string,
): Promise<Rec[]> {
  if (!r) return [];
  // The loaded rows are a page of at most a few hundred: past it, a figure from them would count only the first.
  if (r.total <= r.rows.length) return loadedRows(r);
  const info = tables.find((t) => t.name === r.table);
  if (!info) throw new Error(`${r.table} isn't open in this workspace.`);
  return (await rowsWithKeys(info, r.via_column, [key], NARROW[kind])).map((x) => x.cells);
}

/** The first ticket, invoice and quote tables pointing at the customer, each over every one of its rows that can need doing. */
export async function readTheirs(
  refs: readonly Backref[],
  tables: readonly DatasetInfo[],
  key: string,
): Promise<Theirs> {
  const first = (k: Kind) => refs.find((r) => kindOf(r.columns) === k);
  const [tickets, invoices, quotes] = await Promise.all([
    rowsOf(first("ticket"), "ticket", tables, key),
    rowsOf(first("invoice"), "invoice", tables, key),
    rowsOf(first("quote"), "quote", tables, key),
  ]);
  return { tickets, invoices, quotes };
}

/** Columns a row of theirs is titled by, in turn; then first and last name, then the first value it has. */
const TITLES = ["subject", "title", "invoice_no", "estimate_no", "full_name"];
/** Values shown beside a title. */
const BESIDE = 4;

/** One row of "Everything of theirs": its title and up to four of its other values (the link back to them left out). */
export function theirRow(
  columns: readonly string[],
  row: readonly string[],
  via: string,
): { title: string; values: string[] } {
  const cells = columns.map((c, i) => ({ c, v: (row[i] ?? "").trim() })).filter((x) => x.c !== via);
  const of = (c: string) => cells.find((x) => x.c === c)?.v ?? "";
  const named = TITLES.find((c) => of(c));
  const person = [of("first_name"), of("last_name")].filter(Boolean).join(" ");
  const first = cells.find((x) => x.v);
  const used = new Set(named ? [named] : person ? ["first_name", "last_name"] : first ? [first.c] : []);
  const title = named ? of(named) : person || first?.v || "—";
  return {
    title,
    values: cells
      .filter((x) => x.v && !used.has(x.c))
      .slice(0, BESIDE)
      .map((x) => x.v),
  };
}
