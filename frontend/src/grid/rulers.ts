// Where the rulers' marks stand. Positions are relative to the grid area's top-left
// corner; only marks inside the area count, clear of the header and the totals row.
import { ROW_H } from "./geometry";
import { fmtCount } from "./text";

export const HEADER_FALLBACK = 34;
/** The column ruler's band above the totals row. */
export const RULER_H = 15;
const STEPS = [5, 10, 20, 25, 50, 100, 200, 500, 1_000, 2_000, 5_000];
/** A ruler only shows once there is more than a sliver to scroll. */
const SLACK = 4;

export interface Mark {
  /** Pixels from the area's top (row ruler) or left edge (column ruler). */
  at: number;
  label: string;
}

/** Row numbers between marks: about eight marks a screen. */
export function rowStep(viewportH: number): number {
  const want = Math.max(1, viewportH / ROW_H / 8);
  return STEPS.find((s) => s >= want) ?? 5_000;
}

export interface RowRulerIn {
  count: number;
  /** Unscaled top of the rows. */
  top: number;
  viewportH: number;
  contentH: number;
  headerH: number;
  /** The totals row's height at the bottom: no mark stands over it. */
  footH?: number;
}

/** Marks of the row ruler, or null when it doesn't show. */
export function rowRuler(p: RowRulerIn): Mark[] | null {
  if (p.count <= 1 || p.contentH - p.viewportH <= SLACK) return null;
  const step = rowStep(p.viewportH);
  const first = Math.floor(p.top / ROW_H);
  const last = Math.min(p.count, Math.ceil((p.top + p.viewportH) / ROW_H));
  const marks: Mark[] = [];
  for (let v = Math.max(step, Math.ceil(first / step) * step); v <= last; v += step) {
    // The middle of row v (counted from 1).
    const at = p.headerH + (v - 1) * ROW_H - p.top + ROW_H / 2;
    if (at >= p.headerH && at <= p.viewportH - (p.footH ?? 0)) marks.push({ at, label: fmtCount(v) });
  }
  return marks;
}

export interface ColRulerIn {
  /** Widths of the shown columns in drawing order; null numbers are preview columns. */
  cols: readonly { w: number; n: number | null }[];
  /** How many of the first columns stay at the left. */
  frozen: number;
  rowNumW: number;
  left: number;
  viewportW: number;
  contentW: number;
}

/** Marks of the column ruler, or null when it doesn't show. */
export function colRuler(p: ColRulerIn): Mark[] | null {
  const real = p.cols.filter((c) => c.n !== null).length;
  if (real <= 1 || p.contentW - p.viewportW <= SLACK) return null;
  const avg = (p.contentW - p.rowNumW) / real;
  const k = Math.max(1, Math.round(p.viewportW / Math.max(40, avg) / 7));
  const marks: Mark[] = [];
  let x = p.rowNumW;
  let frozenEnd = p.rowNumW;
  p.cols.forEach((c, i) => {
    const frozen = i < p.frozen;
    // Frozen columns stay put; the others slide under them.
    const at = frozen ? x + c.w / 2 : x - p.left + c.w / 2;
    if (frozen) frozenEnd = x + c.w;
    x += c.w;
    if (c.n === null || c.n % k !== 0) return;
    if ((frozen || at >= frozenEnd) && at <= p.viewportW) marks.push({ at, label: fmtCount(c.n) });
  });
  return marks;
}
