// Pay periods counted from a known period end, and the payday that follows one.
import { addDays, dateParts, daysIn, isIso, isMonthEnd, weekday, ymd } from "./dates";

export type Frequency = "Weekly" | "Biweekly" | "Semi-monthly" | "Monthly";

export const FREQUENCIES: readonly Frequency[] = ["Weekly", "Biweekly", "Semi-monthly", "Monthly"];

export function periodsPerYear(frequency: string): number {
  return (
    ({ Weekly: 52, Biweekly: 26, "Semi-monthly": 24, Monthly: 12 } as Record<string, number>)[frequency.trim()] ?? 0
  );
}

/** The period end after (step 1) or before (step −1) this one. */
export function stepEnd(frequency: string, end: string, step: 1 | -1): string {
  switch (frequency) {
    case "Weekly":
      return addDays(end, 7 * step);
    case "Biweekly":
      return addDays(end, 14 * step);
    case "Semi-monthly": {
      const [y, m, d] = dateParts(end);
      if (step === 1) {
        if (d < 15) return ymd(y, m, 15);
        if (!isMonthEnd(end)) return ymd(y, m, daysIn(y, m));
        return ymd(y, m + 1, 15);
      }
      if (d > 15) return ymd(y, m, 15);
      return ymd(y, m, 0);
    }
    default: {
      const [y, m, d] = dateParts(end);
      const ny = m + step > 12 ? y + 1 : m + step < 1 ? y - 1 : y;
      const nm = ((m - 1 + step + 12) % 12) + 1;
      const len = daysIn(ny, nm);
      return ymd(ny, nm, isMonthEnd(end) ? len : Math.min(d, len));
    }
  }
}

export interface Period {
  start: string;
  end: string;
}

/** The period holding a date, walked from the anchor at most 1,200 steps; a date before the anchor's period gets that period. */
export function periodContaining(frequency: string, anchor: string, date: string): Period | null {
  const a = anchor.trim();
  if (!isIso(a) || !isIso(date)) return null;
  let end = a;
  let previous = stepEnd(frequency, end, -1);
  for (let i = 0; i < 1200; i++) {
    if (end >= date) return { start: addDays(previous, 1), end };
    previous = end;
    end = stepEnd(frequency, end, 1);
  }
  return null;
}

/** The period end plus the days until payday; a Saturday or Sunday moves back to the Friday. */
export function payday(end: string, lag: string | number): string {
  const n = typeof lag === "number" ? lag : Number((lag ?? "").trim() || "0");
  const days = Number.isFinite(n) ? Math.max(0, Math.round(n)) : 0;
  const d = addDays(end, days);
  const w = weekday(d);
  return w === 6 ? addDays(d, -1) : w === 0 ? addDays(d, -2) : d;
}
