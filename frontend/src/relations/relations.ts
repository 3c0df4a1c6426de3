// The relationship records as the page reads them, and the pure rules of the link and worked-out dialogs.
import type { Link, Lookup, Derived } from "../api/answers";
import { readableTitle } from "../fields/format";
export type { Link, Lookup, Derived };

export interface Rollup {
  table: string;
  column: string;
  from_table: string;
  via_column: string;
  op: string;
  field: string;
  field2: string;
  skip_column: string;
  skip_value: string;
  filters: unknown[];
  broken: boolean;
}
export interface Relationships {
  links: Link[];
  lookups: Lookup[];
  rollups: Rollup[];
  derived: Derived[];
}
export interface LinkChoice {
  key: string;
  label: string;
}
export interface LinkPeek {
  table: string;
  key: string;
  label: string;
  fields: { name: string; value: string }[];
  matches: number;
}

export const NO_RELATIONSHIPS: Relationships = { links: [], lookups: [], rollups: [], derived: [] };

/** A `relationships_get` answer; anything unreadable counts as none. */
export function asRelationships(v: unknown): Relationships {
  const o = (v && typeof v === "object" ? v : {}) as Record<string, unknown>;
  const list = <T>(k: string): T[] =>
    Array.isArray(o[k]) ? ((o[k] as unknown[]).filter((x) => x && typeof x === "object") as T[]) : [];
  return {
    links: list<Link>("links"),
    lookups: list<Lookup>("lookups"),
    rollups: list<Rollup>("rollups"),
    derived: list<Derived>("derived"),
  };
}

const low = (s: string) => s.trim().toLowerCase();

export interface TableCols {
  name: string;
  columns: { name: string; type: string }[];
}

/** "Points at": the existing link's table, else a table with a column named like c, else one whose column name fits c's, else the first. */
export function guessTarget(c: string, candidates: readonly TableCols[], existing?: string | null): string | null {
  if (existing && candidates.some((t) => t.name === existing)) return existing;
  const cl = low(c);
  const same = candidates.find((t) => t.columns.some((k) => low(k.name) === cl));
  if (same) return same.name;
  const fits = (name: string) => {
    const n = name.toLowerCase();
    if (n.startsWith(cl)) return true;
    const bare = [n.endsWith("_id") ? n.slice(0, -3) : null, n.endsWith("id") ? n.slice(0, -2) : null];
    return bare.some((b) => b !== null && cl.startsWith(b));
  };
  const near = candidates.find((t) => t.columns.some((k) => fits(k.name)));
  return (near ?? candidates[0])?.name ?? null;
}

const KEY_NAMES = new Set(["id", "key", "code", "number", "no"]);

/** "Matching on" and "Show" for column c when another table is chosen. */
export function guessMatch(
  c: string,
  columns: readonly { name: string; type: string }[],
): { match: string; show: string } {
  const cl = c.toLowerCase();
  const match =
    columns.find((k) => k.name.toLowerCase() === cl)?.name ??
    columns.find((k) => KEY_NAMES.has(low(k.name)) || low(k.name).endsWith("_id"))?.name ??
    columns[0]?.name ??
    "";
  const show =
    columns.find((k) => k.type !== "number" && k.name !== match)?.name ??
    columns.find((k) => k.name !== match)?.name ??
    "";
  return { match, show };
}

export const DERIVED_OPS = [
  { op: "sum", sign: "+", sentence: (a: string, b: string) => `${a} + ${b}` },
  { op: "difference", sign: "−", sentence: (a: string, b: string) => `${a} − ${b}` },
  { op: "product", sign: "×", sentence: (a: string, b: string) => `${a} × ${b}` },
  { op: "quotient", sign: "÷", sentence: (a: string, b: string) => `${a} ÷ ${b}` },
  { op: "percent_of", sign: "% of", sentence: (a: string, b: string) => `${b}% of ${a}` },
] as const;
export type DerivedOp = (typeof DERIVED_OPS)[number]["op"];

export const ROLLUP_OPS = [
  { op: "sum", word: "total" },
  { op: "avg", word: "average" },
  { op: "count", word: "number" },
  { op: "min", word: "smallest" },
  { op: "max", word: "largest" },
] as const;
export type RollupOp = (typeof ROLLUP_OPS)[number]["op"];

/** A cell read as a number: "$", "," and spaces removed; blank or unreadable is 0. */
export function figure(v: string): number {
  const s = v.replace(/[$,\s]/g, "");
  if (s === "") return 0;
  const n = Number(s);
  return Number.isFinite(n) ? n : 0;
}

/** The result of a derived op, or null for a blank cell (dividing by nothing). */
export function derive(op: DerivedOp, a: number, b: number): number | null {
  switch (op) {
    case "sum":
      return a + b;
    case "difference":
      return a - b;
    case "product":
      return a * b;
    case "quotient":
      return b === 0 ? null : a / b;
    case "percent_of":
      return Math.round(a * b) / 100;
  }
}

function shownNumber(n: number, money: boolean): string {
  if (money) return n.toLocaleString("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  return String(Math.round(n * 1e10) / 1e10);
}

/** One preview line for a row's two values. */
export function previewLine(op: DerivedOp, a: string, b: string, money: boolean): string {
  const sign = DERIVED_OPS.find((d) => d.op === op)!.sign;
  const at = a.trim() === "" ? "0" : a.trim();
  const r = derive(op, figure(a), figure(b));
  if (r === null) return `${at} ${sign} ${b.trim() === "" ? "(blank)" : b.trim()} = (blank)`;
  const bt = b.trim() === "" ? "0" : b.trim();
  return `${at} ${sign} ${bt} = ${shownNumber(r, money)}`;
}

/** The default name of a derived column. */
export function derivedName(op: DerivedOp, a: string, b: string): string {
  return DERIVED_OPS.find((d) => d.op === op)!.sentence(readableTitle(a), readableTitle(b));
}

/** The default name of a rollup column. */
export function rollupName(op: RollupOp, column: string, table: string): string {
  if (op === "count") return `number of ${table}`;
  return `${ROLLUP_OPS.find((r) => r.op === op)!.word} of ${readableTitle(column)} from ${table}`;
}

/** The name a new column gets: the typed one or the default, white space made single, at most 60 characters. */
export function columnName(typed: string, fallback: string): string {
  const t = typed.replace(/\s+/g, " ").trim();
  return [...(t === "" ? fallback.replace(/\s+/g, " ").trim() : t)].slice(0, 60).join("");
}

/** The name a pulled-in column gets in table t. */
export function pullName(column: string, toTable: string, existing: readonly string[]): string {
  const taken = existing.some((n) => n.toLowerCase() === column.toLowerCase());
  return taken ? `${column} (${toTable})` : column;
}

/** The held lookups and rollups that read from a table; frozen and broken ones don't follow it. */
export function readsFrom(rel: Relationships, table: string): boolean {
  return dependants(rel, table).length > 0;
}

/** The tables whose lookups or rollups follow a change to `table`, through the cascade. */
export function dependants(rel: Relationships, table: string): string[] {
  const out: string[] = [];
  const queue = [table];
  while (queue.length) {
    const t = queue.shift()!;
    const next: string[] = [];
    for (const k of rel.lookups) {
      if (k.broken || k.frozen) continue;
      const l = rel.links.find((x) => x.from_table === k.table && x.from_column === k.via && !x.broken);
      if (l && l.to_table === t) next.push(k.table);
    }
    for (const r of rel.rollups) if (!r.broken && r.from_table === t) next.push(r.table);
    for (const n of next)
      if (!out.includes(n)) {
        out.push(n);
        queue.push(n);
      }
  }
  return out;
}

/** The unbroken links of other tables that point at table t. */
export function linksInto(rel: Relationships, t: string): Link[] {
  return rel.links.filter((l) => !l.broken && l.to_table === t && l.from_table !== t);
}

/** Where the picker's list goes for a cell: under it when there is room (or near the top), else above. */
export function pickerPlace(
  cell: { left: number; top: number; bottom: number; width: number },
  win: { w: number; h: number },
): { left: number; width: number; below: boolean } {
  const below = win.h - cell.bottom >= 240 || cell.top <= 240;
  const width = Math.max(340, cell.width);
  const left = Math.max(8, Math.min(cell.left, win.w - 356));
  return { left, width, below };
}
