// Adding up the selected cells for the status line.
import type { Page } from "../base/page";
import { type Range, bounds, cellCount, inRange } from "./selection";
import { fmtCount, fmtNumber } from "./text";
import { selectionNumber } from "./totals";

export type Sums =
  | { cells: number; tooMany: true }
  | { cells: number; tooMany?: false; numbers: number; sum: number; min: number | null; max: number | null };

export const MAX_SUM_ROWS = 100_000;

/**
 * A cell covered by two ranges (a click, then a Shift-click that takes it in again)
 * is added once: summing it twice would give a wrong total.
 */
export async function selectionSums(
  ranges: readonly Range[],
  fetch: (from: number, n: number) => Promise<Page>,
  sensitive: (shownCol: number) => boolean,
): Promise<Sums | null> {
  const b = bounds(ranges);
  if (!b) return null;
  if (b.r2 - b.r1 + 1 > MAX_SUM_ROWS) {
    const cells = ranges.reduce((n, r) => n + cellCount(r), 0);
    return cells < 2 ? null : { cells, tooMany: true };
  }
  if (ranges.reduce((n, r) => n + cellCount(r), 0) < 2) return null;
  const page = await fetch(b.r1, b.r2 - b.r1 + 1);
  let counted = 0;
  let numbers = 0;
  let sum = 0;
  let min: number | null = null;
  let max: number | null = null;
  page.rows.forEach((row, i) => {
    if (page.segs[i] || page.rids[i] == null) return;
    const pos = b.r1 + i;
    const here = ranges.filter((r) => pos >= r.r1 && pos <= r.r2);
    if (here.length === 0) return;
    for (let c = b.c1; c <= b.c2; c++) {
      if (!here.some((r) => inRange(r, pos, c))) continue;
      counted++;
      if (sensitive(c)) continue;
      const n = selectionNumber(row[c] ?? "");
      if (n === null) continue;
      numbers++;
      sum += n;
      min = min === null ? n : Math.min(min, n);
      max = max === null ? n : Math.max(max, n);
    }
  });
  return counted > 1 ? { cells: counted, numbers, sum, min, max } : null;
}

/** The status line's words for the sums. */
export function sumsText(s: Sums | null, locale?: string): string {
  if (!s) return "";
  if (s.tooMany)
    return `· ${fmtCount(s.cells, locale)} cells — too many to add up here; the totals row does whole columns`;
  if (s.numbers === 0) return `· ${fmtCount(s.cells, locale)} cells, none of them numbers`;
  const n = (v: number) => fmtNumber(v, locale);
  let t = `· Total ${n(s.sum)} · Average ${n(s.sum / s.numbers)} · Smallest ${n(s.min!)} · Largest ${n(s.max!)}`;
  if (s.numbers < s.cells) t += ` · ${fmtCount(s.numbers, locale)} of ${fmtCount(s.cells, locale)} cells are numbers`;
  return t;
}
