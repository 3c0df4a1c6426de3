// The board's rules: which columns stack it and title its cards, the stacks in order, their sums, and what a drop writes.
import { type FieldDef, kindOf } from "../fields/kinds";
import { isYes, valueDisplay } from "../fields/format";
import { UI_LOCALE } from "../base/locale";
import { centsOrNull } from "../money/cents";

export const BOARD_LIMIT = 2000;
export const CALENDAR_LIMIT = 3000;

export const isStackKind = (k: string): boolean => k === "choice" || k === "yesno";
export const isDateKind = (k: string): boolean =>
  k === "date" || k === "datetime" || k === "created_on" || k === "changed_on";

export type Defs = Record<string, FieldDef>;

export const kindOfColumn = (defs: Defs, column: string): string => (defs[column] ? kindOf(defs[column]) : "text");

/** The column that names the rows, else the first that is neither the stack nor the date column. */
export function titleColumn(
  columns: readonly string[],
  defs: Defs,
  stack: string | null,
  date: string | null,
): string | null {
  const named = columns.find((c) => defs[c]?.names_rows === true);
  if (named !== undefined) return named;
  return columns.find((c) => c !== stack && c !== date) ?? null;
}

/** The stored card fields that still exist, or the first three columns beside the stack and title. */
export function cardFields(
  columns: readonly string[],
  stored: readonly string[] | undefined,
  stack: string | null,
  title: string | null,
): string[] {
  const has = new Set(columns);
  const kept = (stored ?? []).filter((c) => has.has(c) && c !== stack && c !== title).slice(0, 3);
  if ((stored ?? []).length > 0) return kept;
  return columns.filter((c) => c !== stack && c !== title).slice(0, 3);
}

/** A click in the "Cards show" menu: removes a shown field, or adds it at the end keeping the last three. */
export function toggledFields(fields: readonly string[], column: string): string[] {
  if (fields.includes(column)) return fields.filter((c) => c !== column);
  return [...fields, column].slice(-3);
}

/** A row's stack: Yes/No for a yes/no column (blank stays blank), else the trimmed value. */
export function stackKey(kind: string, value: string): string {
  const t = value.trim();
  if (kind === "yesno") return t === "" ? "" : isYes(t) ? "Yes" : "No";
  return t;
}

/** The stacks: every option (Yes/No for yes/no) even when empty, other keys as first met, the blank stack last. */
export function stackOrder(kind: string, options: readonly string[] | undefined, keys: readonly string[]): string[] {
  const out: string[] = kind === "yesno" ? ["Yes", "No"] : [...(options ?? [])].filter((x) => x !== "");
  const seen = new Set(out);
  for (const k of keys) {
    if (k === "" || seen.has(k)) continue;
    seen.add(k);
    out.push(k);
  }
  out.push("");
  return out;
}

/** Sum in whole cents by the money reader, a "$" allowed; null when no card had an amount. */
export function stackSum(values: readonly string[]): number | null {
  let cents = 0n;
  let any = false;
  for (const v of values) {
    const c = centsOrNull(v.replaceAll("$", ""));
    if (c === null) continue;
    any = true;
    cents += c;
  }
  return any ? Number(cents) / 100 : null;
}

/** The total as its column shows it: by its definition's kind, else at most two decimals. */
export function sumText(total: number, def: FieldDef | undefined): string {
  if (def) return valueDisplay(def, String(total), UI_LOCALE);
  return new Intl.NumberFormat(UI_LOCALE, { maximumFractionDigits: 2 }).format(total);
}

/** A drop writes only onto another stack: "true" dropped on "Yes" stays "true". */
export function dropWrites(kind: string, value: string, key: string): boolean {
  return stackKey(kind, value) !== key;
}

/** The stack column of a board: the stored one when it still exists with a stacking kind. */
export function boardStack(columns: readonly string[], defs: Defs, stored: string | undefined): string | null {
  return stored !== undefined && columns.includes(stored) && isStackKind(kindOfColumn(defs, stored)) ? stored : null;
}

/** The date column of a calendar: the stored one when it still exists with a date kind. */
export function calendarDate(columns: readonly string[], defs: Defs, stored: string | undefined): string | null {
  return stored !== undefined && columns.includes(stored) && isDateKind(kindOfColumn(defs, stored)) ? stored : null;
}
