// The rules of a document's lines: which fields are edited, the product pair, one-off lines and their amounts.
import type { FieldDef } from "../../../fields/kinds";
import { readableTitle } from "../../../fields/format";
import type { DatasetInfo } from "../../../base/table";
import { paidCents } from "../../../money/forgiving";
import type { Link } from "../../../relations/relations";
import { lineAmountCents } from "./marks";

export interface PrefillPair {
  from: string;
  into: string;
}

/** What the record page hands the lines editor about its lines table. */
export interface LineSpec {
  info: DatasetInfo;
  defs: FieldDef[];
  keyColumn: string;
  via: string;
  label: string;
  add: string;
  each?: [string, string];
  prefill?: Record<string, PrefillPair[]>;
  startsAt?: Record<string, string>;
}

/** A line's values by column, and the markers `__rid`, `__oneoff` ("1") and `__keep` ("1"). */
export type Line = Record<string, string>;

/** The fields a line is edited through: on the form, not the key or the parent's column, in field order. */
export function editableFields(spec: LineSpec): { def: FieldDef; label: string }[] {
  return spec.defs
    .map((def, i) => ({ def, i }))
    .filter(({ def }) => def.on_form !== false && def.column !== spec.keyColumn && def.column !== spec.via)
    .sort((a, b) => (a.def.order ?? a.i) - (b.def.order ?? b.i) || a.i - b.i)
    .map(({ def }) => ({ def, label: def.label?.trim() || readableTitle(def.column) }));
}

export function linkOf(links: Link[], spec: LineSpec, column: string): Link | undefined {
  return links.find((l) => l.from_table === spec.info.name && l.from_column === column && !l.broken);
}

/** The product column (the first link other than the parent's with fill-in rules) when there is a "description" beside it. */
export function productColumn(spec: LineSpec, links: Link[]): string | null {
  if (!spec.info.columns.some((c) => c.name === "description")) return null;
  const columns = [...spec.defs.map((d) => d.column), ...Object.keys(spec.prefill ?? {})];
  return (
    columns.find((c) => c !== spec.via && (spec.prefill?.[c]?.length ?? 0) > 0 && !!linkOf(links, spec, c)) ?? null
  );
}

/** What a product's fill-in rules copy into a line: only into fields still blank. */
export function prefillFrom(line: Line, pairs: PrefillPair[], record: Record<string, string>): Line {
  const out = { ...line };
  for (const p of pairs)
    if ((out[p.into] ?? "").trim() === "" && record[p.from] !== undefined) out[p.into] = record[p.from]!;
  return out;
}

/** The line as a one-off: no product, the typed words as its description. */
export function asOneOff(line: Line, product: string, text: string): Line {
  return { ...line, [product]: "", description: text, __oneoff: "1" };
}

export function pickInstead(line: Line): Line {
  const out = { ...line };
  delete out.__oneoff;
  delete out.__keep;
  return out;
}

export interface ProductAsk {
  name: string;
  price: string;
  unit: string;
}

/** Why a new product cannot be added, or null. */
export function productRefusal(v: ProductAsk): string | null {
  if (v.name.trim() === "") return "Give it a name.";
  if (paidCents(v.price) === null) return "The price should be a number, like 45 or 45.00.";
  return null;
}

/** Each line's amount in cents (null when unreadable) and the subtotal of the readable ones (null when none is). */
export function lineAmounts(
  lines: Line[],
  each: [string, string] | undefined,
): { amounts: (bigint | null)[]; subtotal: bigint | null } {
  const amounts = lines.map((l) => lineAmountCents(l, each));
  const readable = amounts.filter((a): a is bigint => a !== null);
  return { amounts, subtotal: readable.length > 0 ? readable.reduce((s, a) => s + a, 0n) : null };
}

/** A declared table's itemized lines: the lines table, its link column, and the quantity and price it multiplies. */
export interface LinesOptions {
  itemize?: { table: string; via: string; label?: string; add?: string; each?: [string, string] };
}
