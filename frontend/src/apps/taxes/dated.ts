// Choosing the dated row that answers for a year: blank or not after January 1, the latest date winning.
import { leadingMicros } from "../../money/leading";

export interface DatedRow {
  value: string;
  effective: string;
}

/** The row with a value above 0 in force on January 1 of the year; a dated row beats a blank one. */
export function inForce<T extends DatedRow>(rows: readonly T[], year: number): T | null {
  const jan1 = `${year}-01-01`;
  let best: T | null = null;
  for (const r of rows) {
    if (leadingMicros(r.value) <= 0n) continue;
    const e = r.effective.trim();
    if (e && e > jan1) continue;
    if (!best || e > best.effective.trim()) best = r;
  }
  return best;
}
