// The new-record dialog's rules: which fields it shows, the computed product, an untouched form, a key drawn again.
import { api } from "../../../api";
import type { FieldDef } from "../../../fields/kinds";
import { readableTitle } from "../../../fields/format";
import { centsGrouped } from "../../../money/forgiving";
import type { Relationships } from "../../../relations/relations";
import { lineAmountCents } from "../../frame/pieces/marks";
import { hasContent, nextKey, type Line, type Values } from "../../frame/records";
import { bestEffort } from "../../../api/bestEffort";

/** The columns worked out for this table: rollups, derived columns and lookups that are not frozen. */
export function workedOut(rel: Relationships, table: string): Set<string> {
  return new Set([
    ...rel.rollups.filter((r) => r.table === table).map((r) => r.column),
    ...rel.derived.filter((d) => d.table === table).map((d) => d.column),
    ...rel.lookups.filter((l) => l.table === table && !l.frozen).map((l) => l.column),
  ]);
}

export const fieldLabel = (d: FieldDef): string => d.label?.trim() || readableTitle(d.column);

/** The fields the form shows, in order: on the form, not left out, not worked out, not the "posted" role. */
export function formFields(defs: readonly FieldDef[], leaveOut: ReadonlySet<string>): FieldDef[] {
  return defs
    .map((d, i) => ({ d, i }))
    .filter(({ d }) => d.on_form !== false && !leaveOut.has(d.column) && d.core !== "posted")
    .sort((a, b) => (a.d.order ?? a.i) - (b.d.order ?? b.i) || a.i - b.i)
    .map(({ d }) => d);
}

/** The fields without a group, then each group's fields in order of first appearance. */
export function fieldBlocks(fields: readonly FieldDef[]): {
  main: FieldDef[];
  groups: { name: string; fields: FieldDef[] }[];
} {
  const main: FieldDef[] = [];
  const groups: { name: string; fields: FieldDef[] }[] = [];
  for (const f of fields) {
    const g = f.group?.trim();
    if (!g) main.push(f);
    else {
      const at = groups.find((x) => x.name === g);
      if (at) at.fields.push(f);
      else groups.push({ name: g, fields: [f] });
    }
  }
  return { main, groups };
}

export interface Product {
  of: [string, string];
  label: string;
}

/** "2 x 45.00" and "90.00" when both values read as numbers; else null. */
export function productOf(
  values: Values,
  p: Product | undefined,
): { label: string; text: string; result: string } | null {
  if (!p) return null;
  const [a, b] = p.of;
  const va = (values[a] ?? "").trim();
  const vb = (values[b] ?? "").trim();
  if (!va || !vb) return null;
  const cents = lineAmountCents({ a: va, b: vb }, ["a", "b"]);
  return cents === null ? null : { label: p.label, text: `${va} x ${vb}`, result: centsGrouped(cents) };
}

/** Nothing typed yet: no value but the key, the fixed values and unchanged defaults, and no line with content. */
export function untouched(a: {
  values: Values;
  start: Values;
  keyColumn: string;
  fixed?: Values;
  lines: readonly Line[];
}): boolean {
  if (a.lines.some(hasContent)) return false;
  return Object.entries(a.values).every(
    ([c, v]) => c === a.keyColumn || (a.fixed && c in a.fixed) || (v ?? "").trim() === "" || v === (a.start[c] ?? ""),
  );
}

/**
 * The key to save under: a key drawn for the user is checked again, and drawn afresh when another dialog or
 * window took it meanwhile. A typed or fixed key is kept as it is.
 */
export async function keyToSave(a: {
  table: string;
  keyColumn: string;
  key: string;
  drawn: string;
  format?: { style: string; prefix: string };
}): Promise<string> {
  if (!a.drawn || a.key !== a.drawn) return a.key;
  const taken = await bestEffort("checking whether the new key is taken", api.recordGet(a.table, a.keyColumn, a.key));
  if (!taken) return a.key;
  return nextKey(a.table, a.keyColumn, a.format);
}
