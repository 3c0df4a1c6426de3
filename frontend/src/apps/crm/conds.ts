// A list's view conditions as the page checks them on loaded rows, for the tab counts.
import type { Cond } from "../frame/shapes";
import { sheetMicros } from "../../money/forgiving";

const DAY = 86_400_000;
const utcDay = (iso: string): number | null => {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso.trim());
  return m ? Date.UTC(+m[1]!, +m[2]! - 1, +m[3]!) : null;
};

/** The day `days` after an ISO date, by UTC day arithmetic. */
export const shiftDay = (iso: string, days: number): string => new Date(utcDay(iso)! + days * DAY).toISOString().slice(0, 10);

/** Whole days from a date (read as UTC midnight) to today; null when the text holds no date. */
export function daysBefore(value: string, today: string): number | null {
  const d = utcDay(value);
  const t = utcDay(today);
  return d === null || t === null ? null : Math.round((t - d) / DAY);
}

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
export function rowPasses(conds: readonly Cond[], row: Record<string, string>, kinds: Record<string, string>, today: string): boolean {
  return conds.every((c) => passes(c, row[c.column] ?? "", kinds[c.column], today));
}
