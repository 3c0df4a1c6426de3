// Adding, reading and editing one record of a bound table with its itemized lines: keys, fill-in, checks, saves, diffs.
import { api } from "../../api";
import type { FieldDef } from "../../fields/kinds";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { bindingsOf, roleColumn } from "./shapes";
import { bestEffort } from "../../api/bestEffort";

/** Column name → text. */
export type Values = Record<string, string>;

/** A line of a record, with its markers: `__rid` (a stored line), `__oneoff` (names no product), `__keep` (make it one). */
export type Line = Record<string, string>;

const MARKERS = new Set(["__rid", "__oneoff", "__keep"]);

export const hasContent = (l: Line): boolean =>
  Object.entries(l).some(([k, v]) => !MARKERS.has(k) && (v ?? "").trim() !== "");

export interface LinkInfo {
  from_table: string;
  from_column: string;
  to_table: string;
  to_column: string;
}

export interface ItemizeSpec {
  info: DatasetInfo;
  defs: Record<string, FieldDef>;
  keyColumn: string;
  via: string;
  keyFormat?: { style: string; prefix: string };
  prefill?: Record<string, { from: string; into: string }[]>;
  each?: [string, string];
}

const names = (t: DatasetInfo) => t.columns.map((c) => c.name);

/** The product column (first link field other than `via` with prefill rules) and the words column, when both exist. */
export function productPair(spec: ItemizeSpec): { product: string; words: string } | null {
  const cols = names(spec.info);
  const product = cols.find(
    (c) => c !== spec.via && spec.defs[c]?.kind === "link" && (spec.prefill?.[c]?.length ?? 0) > 0,
  );
  if (!product || !cols.includes("description")) return null;
  return { product, words: "description" };
}

/** The next key of a table's key column, in its declared form. */
export async function nextKey(
  table: string,
  column: string,
  format?: { style: string; prefix: string },
): Promise<string> {
  return String(await api.nextKey(table, column, format?.style ?? null, format?.prefix ?? null));
}

/** Whether a key is written in the dated style of a key format: its prefix, eight digits, a point and a count. */
export function datedKey(key: string, format: { style: string; prefix: string }): boolean {
  const k = key.trim();
  return (
    format.style === "dated" && k.startsWith(format.prefix) && /^\d{8}\.\+?\d+$/.test(k.slice(format.prefix.length))
  );
}

/** A `record_get` answer ({columns, values}) as column → text; a plain map is taken as it is. */
export function recordValues(view: unknown): Values {
  if (!view || typeof view !== "object") return {};
  const v = view as { columns?: unknown; values?: unknown };
  if (Array.isArray(v.columns) && Array.isArray(v.values)) {
    const vals = v.values as unknown[];
    return Object.fromEntries((v.columns as unknown[]).map((c, i) => [String(c), String(vals[i] ?? "")]));
  }
  return view as Values;
}

/** Copies fields in from a picked linked record: the hook's proposals first, then the prefill rules, only into blank fields. */
export async function linkFill(a: {
  table: string;
  links: readonly LinkInfo[];
  column: string;
  key: string;
  values: Values;
  prefill?: { from: string; into: string }[];
  extra?: (column: string, record: Values) => { set?: Values; notes?: Record<string, string> } | null;
}): Promise<{ set: Values; note: Record<string, string> }> {
  const set: Values = {};
  const note: Record<string, string> = {};
  if (!a.key.trim() || (!a.prefill?.length && !a.extra)) return { set, note };
  const link = a.links.find((l) => l.from_table === a.table && l.from_column === a.column);
  if (!link) return { set, note };
  let record: Values;
  try {
    record = recordValues(await api.recordGet(link.to_table, link.to_column, a.key));
  } catch {
    return { set, note };
  }
  const blank = (c: string) => !(a.values[c] ?? "").trim();
  const proposed = a.extra?.(a.column, record);
  for (const [c, v] of Object.entries(proposed?.set ?? {}))
    if (blank(c)) {
      set[c] = v;
      const n = proposed?.notes?.[c];
      if (n) note[c] = n;
    }
  for (const r of a.prefill ?? [])
    if (blank(r.into) && !(r.into in set) && record[r.from] !== undefined) set[r.into] = String(record[r.from] ?? "");
  return { set, note };
}

const wordsOf = (column: string) => column.replace(/_/g, " ");
const labelOf = (d: FieldDef | undefined, column: string) => d?.label || wordsOf(column);

/** Why a new record can't be written yet, or "". */
export function checkNewRecord(a: {
  defs: Record<string, FieldDef>;
  values: Values;
  fixed?: Values;
  keyColumn: string;
  leftOut?: readonly string[];
  itemize?: ItemizeSpec;
  lines?: readonly Line[];
}): string {
  const left = new Set(a.leftOut ?? []);
  const missing = Object.values(a.defs)
    .filter(
      (d) =>
        d.required &&
        d.on_form !== false &&
        !left.has(d.column) &&
        !(a.fixed && d.column in a.fixed) &&
        !(a.values[d.column] ?? "").trim(),
    )
    .sort((x, y) => (x.order ?? 0) - (y.order ?? 0))
    .map((d) => labelOf(d, d.column));
  if (missing.length) return `Still needed: ${missing.join(", ")}.`;
  if (!(a.values[a.keyColumn] ?? "").trim()) return "This needs an identifier — without one nothing can point at it.";
  if (a.itemize && a.lines) {
    const spec = a.itemize;
    const pair = productPair(spec);
    const needed = Object.values(spec.defs).filter(
      (d) => d.required && d.on_form !== false && d.column !== spec.via && d.column !== spec.keyColumn,
    );
    for (const l of a.lines.filter(hasContent)) {
      const lacking = needed.filter((d) => {
        if ((l[d.column] ?? "").trim()) return false;
        return !(pair && d.column === pair.product && (l[pair.words] ?? "").trim());
      });
      if (lacking.length)
        return `Every line needs ${lacking.map((d) => labelOf(d, d.column)).join(" and ")}. Remove any you didn't mean to add.`;
    }
  }
  return "";
}

const rowOf = (t: DatasetInfo, v: Values) => names(t).map((c) => v[c] ?? "");

async function appendLine(spec: ItemizeSpec, line: Line, key: string): Promise<void> {
  const k = await nextKey(spec.info.name, spec.keyColumn, spec.keyFormat);
  await api.appendRows({
    id: spec.info.id,
    rows: [rowOf(spec.info, { ...line, [spec.keyColumn]: k, [spec.via]: key })],
  });
}

/** Writes a new record, then each line with content under a new line key, one at a time. */
export async function saveNewRecord(a: {
  table: DatasetInfo;
  keyColumn: string;
  values: Values;
  itemize?: ItemizeSpec;
  lines?: readonly Line[];
}): Promise<void> {
  await api.appendRows({ id: a.table.id, rows: [rowOf(a.table, a.values)] });
  if (!a.itemize) return;
  const key = a.values[a.keyColumn] ?? "";
  for (const l of (a.lines ?? []).filter(hasContent)) await appendLine(a.itemize, l, key);
}

const LINES_PAGE = 2000;

/**
 * The rows of a table whose column holds exactly this key (trimmed). The page read's "is" compares lower-cased
 * text, so "a-1" would also come back for "A-1": those are dropped here. Read page by page.
 */
async function rowsWhere(
  t: DatasetInfo,
  column: string,
  key: string,
  limit: number,
): Promise<{ rid: number; values: Values }[]> {
  const at = names(t).indexOf(column);
  if (at < 0) return [];
  const out: { rid: number; values: Values }[] = [];
  for (let offset = 0; ; offset += limit) {
    const page = (await api.queryPage({ id: t.id, offset, limit, conds: [{ column, op: "is", value: key }] })) as Page;
    page.rids.forEach((rid, i) => {
      const row = page.rows[i];
      if (rid == null || page.segs?.[i] || !row || (row[at] ?? "").trim() !== key.trim()) return;
      out.push({ rid, values: Object.fromEntries(names(t).map((c, j) => [c, row[j] ?? ""])) });
    });
    if (page.rids.length < limit) return out;
  }
}

/** A record and its lines by key, or null when there is none. */
export async function readRecord(a: {
  table: DatasetInfo;
  keyColumn: string;
  key: string;
  itemize?: ItemizeSpec;
}): Promise<{ rid: number; values: Values; lines: Line[] } | null> {
  const found = await rowsWhere(a.table, a.keyColumn, a.key, 5);
  const first = found[0];
  if (!first) return null;
  const lines: Line[] = [];
  if (a.itemize) {
    const pair = productPair(a.itemize);
    for (const r of await rowsWhere(a.itemize.info, a.itemize.via, a.key, LINES_PAGE)) {
      const l: Line = { ...r.values, __rid: String(r.rid) };
      if (pair && !(l[pair.product] ?? "").trim() && (l[pair.words] ?? "").trim()) l["__oneoff"] = "1";
      lines.push(l);
    }
  }
  return { rid: first.rid, values: first.values, lines };
}

const TRAILING_REF = /\s(\([^\s()]+\))$|^(\([^\s()]+\))$/;

/** A description keeps the trailing "(X)" its line had: added back when an edit dropped it, or restored when emptied. */
export function keepReference(before: string, after: string): string {
  const m = TRAILING_REF.exec(before);
  const ref = m?.[1] ?? m?.[2];
  if (!ref || after.endsWith(ref)) return after;
  if (!after.trim()) return before;
  return `${after} ${ref}`;
}

export interface LinesDiff {
  update: { rid: number; column: string; value: string }[];
  add: Line[];
  remove: number[];
}

/** What changed between the lines read and the lines edited, over these columns. */
export function linesDiff(before: readonly Line[], lines: readonly Line[], columns: readonly string[]): LinesDiff {
  const old = new Map(before.filter((l) => l["__rid"]).map((l) => [l["__rid"]!, l]));
  const d: LinesDiff = { update: [], add: [], remove: [] };
  const kept = new Set<string>();
  for (const l of lines) {
    const was = l["__rid"] ? old.get(l["__rid"]) : undefined;
    if (!was) {
      if (hasContent(l)) d.add.push(l);
      continue;
    }
    kept.add(l["__rid"]!);
    for (const c of columns) {
      let v = l[c] ?? "";
      if (c === "description") v = keepReference(was[c] ?? "", v);
      if (v !== (was[c] ?? "")) d.update.push({ rid: Number(l["__rid"]), column: c, value: v });
    }
  }
  for (const rid of old.keys()) if (!kept.has(rid)) d.remove.push(Number(rid));
  return d;
}

/** Whether saving would change anything: a line updated, added or removed, or a different note. */
export function linesChanged(
  before: readonly Line[],
  lines: readonly Line[],
  columns: readonly string[],
  noteBefore = "",
  noteAfter = "",
): boolean {
  const d = linesDiff(before, lines, columns);
  return d.update.length > 0 || d.add.length > 0 || d.remove.length > 0 || noteBefore !== noteAfter;
}

/** Saves a record's edits as the fewest cell changes, and its lines' changes; says whether any line changed. */
export async function saveEdits(a: {
  table: DatasetInfo;
  rid: number;
  columns: readonly string[];
  values: Values;
  before: Values;
  key: string;
  itemize?: ItemizeSpec;
  linesBefore?: readonly Line[];
  lines?: readonly Line[];
}): Promise<{ linesChanged: boolean }> {
  const cols = names(a.table);
  const edits = a.columns
    .filter((c) => cols.includes(c) && c in a.values && a.values[c] !== (a.before[c] ?? ""))
    .map((c) => ({ rid: a.rid, col: cols.indexOf(c), value: a.values[c]! }));
  if (edits.length) await api.setCells({ id: a.table.id, edits });
  if (!a.itemize) return { linesChanged: false };
  const spec = a.itemize;
  const lineCols = names(spec.info).filter((c) => c !== spec.keyColumn && c !== spec.via);
  const d = linesDiff(a.linesBefore ?? [], a.lines ?? [], lineCols);
  const all = names(spec.info);
  if (d.update.length)
    await api.setCells({
      id: spec.info.id,
      edits: d.update.map((u) => ({ rid: u.rid, col: all.indexOf(u.column), value: u.value })),
    });
  if (d.remove.length) await api.deleteRows(spec.info.id, d.remove);
  for (const l of d.add) await appendLine(spec, l, a.key);
  return { linesChanged: d.update.length + d.remove.length + d.add.length > 0 };
}

/** A new product from a one-off line's words and price; its key, or "" when the products table has no display column. */
export async function makeProduct(a: {
  itemize: ItemizeSpec;
  links: readonly LinkInfo[];
  tables: readonly DatasetInfo[];
  name: string;
  price: string;
  unit?: string;
}): Promise<string> {
  const pair = productPair(a.itemize);
  const link = pair && a.links.find((l) => l.from_table === a.itemize.info.name && l.from_column === pair.product);
  const products = link && a.tables.find((t) => t.name === link.to_table);
  if (!link || !products) return "";
  const b = bindingsOf(await bestEffort("reading the bindings for the product's columns", api.bindingsGet()));
  const cols = names(products);
  const display = [roleColumn(b, products.name, "display", "product_name")].find((c) => cols.includes(c));
  if (!display) return "";
  const price = roleColumn(b, products.name, "price", "unit_price");
  const key = await nextKey(products.name, link.to_column);
  const v: Values = { [link.to_column]: key, [display]: a.name };
  if (cols.includes(price)) v[price] = a.price;
  if (a.unit && cols.includes("unit")) v["unit"] = a.unit;
  if (cols.includes("active")) v["active"] = "Yes";
  await api.appendRows({ id: products.id, rows: [rowOf(products, v)] });
  return key;
}

/** Each one-off line marked to keep becomes a product, and the line names it. */
export async function makeProducts(a: {
  itemize: ItemizeSpec;
  links: readonly LinkInfo[];
  tables: readonly DatasetInfo[];
  lines: readonly Line[];
}): Promise<Line[]> {
  const pair = productPair(a.itemize);
  if (!pair) return [...a.lines];
  const priceCol = a.itemize.each?.[1] ?? "unit_price";
  const out: Line[] = [];
  for (const l of a.lines) {
    const words = (l[pair.words] ?? "").trim();
    if (l["__keep"] !== "1" || (l[pair.product] ?? "").trim() || !words) {
      out.push(l);
      continue;
    }
    const key = await makeProduct({
      itemize: a.itemize,
      links: a.links,
      tables: a.tables,
      name: words,
      price: l[priceCol] ?? "",
      unit: l["unit"],
    });
    if (!key) {
      out.push(l);
      continue;
    }
    const { __keep: _k, __oneoff: _o, ...rest } = l;
    out.push({ ...rest, [pair.product]: key, [pair.words]: "" });
  }
  return out;
}
