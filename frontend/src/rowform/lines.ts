// Which fields of the row form are read-only and what each title adds: by kind, worked-out columns and the table's app.
import { type FieldKind, isAutomatic, kindInfo } from "../fields/kinds";

/** The columns of a table that the relationships work out: unfrozen lookups, rollups and derived columns. */
export function workedOutColumns(rels: unknown, table: string): Set<string> {
  const r = (rels ?? {}) as { lookups?: unknown; rollups?: unknown; derived?: unknown };
  const list = (v: unknown) =>
    Array.isArray(v) ? (v as { table?: unknown; column?: unknown; frozen?: unknown }[]) : [];
  const out = new Set<string>();
  for (const k of list(r.lookups))
    if (k?.table === table && k.frozen !== true && typeof k.column === "string") out.add(k.column);
  for (const k of [...list(r.rollups), ...list(r.derived)])
    if (k?.table === table && typeof k.column === "string") out.add(k.column);
  return out;
}

/** One field's line: read-only or not, and what follows its title. On an app's table every field is read-only and no note is added. */
export function fieldLine(
  kind: FieldKind,
  workedOut: boolean,
  app: string | null,
): { readOnly: boolean; note: string } {
  if (app !== null) return { readOnly: true, note: "" };
  if (isAutomatic(kind)) return { readOnly: true, note: " · filled in for you" };
  if (kind === "files") return { readOnly: true, note: " · from the files below" };
  if (workedOut) return { readOnly: true, note: " · worked out" };
  return { readOnly: false, note: kind === "text" ? "" : ` · ${kindInfo(kind).label}` };
}

/** The head's place: "{i} of {n}", and whether each step can be taken. */
export function placeText(place: { index: number; total: number } | null): {
  text: string;
  prev: boolean;
  next: boolean;
} {
  if (!place) return { text: "", prev: false, next: false };
  return { text: `${place.index + 1} of ${place.total}`, prev: place.index > 0, next: place.index + 1 < place.total };
}
