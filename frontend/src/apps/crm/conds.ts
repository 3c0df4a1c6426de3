// A list's view conditions as the page checks them on loaded rows, for the tab counts.
import type { Cond } from "../frame/shapes";
import { daysBetween } from "../../base/dates";
import { sheetMicros } from "../../money/forgiving";

export { addDays as shiftDay } from "../../base/dates";

/** Whole days from a date to today; null when the text holds no date. */
export const daysBefore = (value: string, today: string): number | null => daysBetween(value, today);

const NUMERIC_KINDS = new Set(["money", "number"]);

/** Whether one value passes one condition; `kind` is its field's kind, when known. */
export function passes(c: Cond, value: string, kind: string | undefined, today: string): boolean {
  const v = (value ?? "").trim();
  const want = (c.value ?? "").trim();
  switch (c.op) {
    case "blank":
      return v === "";
    case "filled":
      return v !== "";
    case "is":
      if (kind && NUMERIC_KINDS.has(kind)) {
        const a = sheetMicros(v);
        const b = sheetMicros(want);
        return a !== null && b !== null && a === b;
      }
      return v.toLowerCase() === want.toLowerCase();
    case "is_not":
      return v.toLowerCase() !== want.toLowerCase();
    case "contains":
      return v.toLowerCase().includes(want.toLowerCase());
    case "lacks":
      return !v.toLowerCase().includes(want.toLowerCase());
    case "at_least":
    case "at_most": {
      const a = sheetMicros(v);
      const b = sheetMicros(want);
      if (a === null || b === null) return false;
      return c.op === "at_least" ? a >= b : a <= b;
    }
    case "before":
      return v !== "" && v < want;
    case "after":
      return v !== "" && v > want;
    case "not_after":
      return v === "" || v <= want;
    case "within_days":
    case "older_than_days": {
      const n = Number(want);
      const d = daysBefore(v, today);
      if (d === null || !Number.isFinite(n)) return false;
      return c.op === "within_days" ? d >= 0 && d <= n : d > n;
    }
    default:
      return true;
  }
}

/** Whether a row (column → text) passes every condition. */
export function rowPasses(
  conds: readonly Cond[],
  row: Record<string, string>,
  kinds: Record<string, string>,
  today: string,
): boolean {
  return conds.every((c) => passes(c, row[c.column] ?? "", kinds[c.column], today));
}
