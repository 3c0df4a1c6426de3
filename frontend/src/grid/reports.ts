// What the grid tells other screens about its rows: where a row stands, its neighbours,
// and which rows the selection holds per column.
import type { Page, PageWindow } from "../base/page";
import { type Range, bounds, inRange } from "./selection";
import { ROW_H } from "./geometry";

/** A row's place in the view, when it is in the loaded window. */
export function rowPlace(w: PageWindow, rid: number, total: number): { index: number; total: number } | null {
  const i = w.rids.findIndex((r, k) => r === rid && !w.segs[k]);
  return i < 0 ? null : { index: w.start + i, total };
}

/** The next real row before or after a row of the loaded window; bands and headings are passed over. */
export function neighbourRow(
  w: PageWindow,
  rid: number,
  dir: "before" | "after",
): { rid: number; index: number } | null {
  const i = w.rids.findIndex((r, k) => r === rid && !w.segs[k]);
  if (i < 0) return null;
  const step = dir === "after" ? 1 : -1;
  for (let k = i + step; k >= 0 && k < w.rids.length; k += step) {
    const r = w.rids[k];
    if (r != null && !w.segs[k]) return { rid: r, index: w.start + k };
  }
  return null;
}

/** One entry of the view as stepping sees it: a row id (null on a band or heading). */
export type StepEntry = { rid: number | null; band: boolean };

/**
 * The next real row from a view position, reading one position at a time in that direction
 * (the loaded window answers most of them); bands and headings are passed over. Null at either end,
 * or when a read fails.
 */
export async function stepFrom(
  index: number,
  dir: "before" | "after",
  total: number,
  read: (pos: number) => Promise<StepEntry | null>,
): Promise<{ rid: number; index: number } | null> {
  const step = dir === "after" ? 1 : -1;
  for (let pos = index + step; pos >= 0 && pos < total; pos += step) {
    const e = await read(pos).catch(() => null);
    if (!e) return null;
    if (e.rid !== null && !e.band) return { rid: e.rid, index: pos };
  }
  return null;
}

/** Row ids of the selected cells, per underlying column, in column order. */
export async function selectedByColumn(
  ranges: readonly Range[],
  underlying: (shown: number) => number,
  fetch: (from: number, n: number) => Promise<Page>,
): Promise<{ col: number; rids: number[] }[]> {
  const b = bounds(ranges);
  if (!b) return [];
  const page = await fetch(b.r1, b.r2 - b.r1 + 1);
  const per = new Map<number, number[]>();
  page.rids.forEach((rid, i) => {
    if (rid == null || page.segs[i]) return;
    const pos = b.r1 + i;
    for (let c = b.c1; c <= b.c2; c++) {
      if (!ranges.some((r) => inRange(r, pos, c))) continue;
      const u = underlying(c);
      const list = per.get(u) ?? [];
      list.push(rid);
      per.set(u, list);
    }
  });
  return [...per.entries()].sort((a, z) => a[0] - z[0]).map(([col, rids]) => ({ col, rids }));
}

/**
 * The unscaled top that brings a row near the middle of the viewport. The viewport shows
 * `viewportH` unscaled pixels whatever the height scale, so the scale is applied only when
 * the top becomes a scroll offset.
 */
export function centredTop(row: number, viewportH: number): number {
  return Math.max(0, row * ROW_H - viewportH / 2 + ROW_H);
}

/** Where a row stands in the view, or why it isn't there. */
export type RowFound = { pos: number } | { missing: "gone" | "hidden" | "grouped" };

/** The native reads that find a row past the loaded window. */
export interface RowReads {
  /** The row's place among the view's data rows (its sort, search and conditions), null when not among them. */
  dataIndex(rid: number): Promise<number | null>;
  /** Whether the table still holds the row at all. */
  exists(rid: number): Promise<boolean>;
  page(offset: number, limit: number): Promise<Page>;
}

/**
 * A row's view position by its id: the loaded window answers first. Bands stand between data rows
 * only in the plain view, so the row lies at most one line per band past its data index: one short
 * page read finds it. Grouped views have no native lookup of a row's place.
 */
export async function findRow(
  w: PageWindow,
  rid: number,
  shape: { bands: number; grouped: boolean },
  reads: RowReads,
): Promise<RowFound> {
  const loaded = rowPlace(w, rid, 0);
  if (loaded) return { pos: loaded.index };
  if (shape.grouped) return { missing: (await reads.exists(rid)) ? "grouped" : "gone" };
  const i = await reads.dataIndex(rid);
  if (i === null) return { missing: (await reads.exists(rid)) ? "hidden" : "gone" };
  if (shape.bands === 0) return { pos: i };
  const p = await reads.page(i, shape.bands + 1);
  const k = p.rids.findIndex((r, j) => r === rid && !p.segs[j]);
  return { pos: i + Math.max(0, k) };
}

/** What a jump says when the row can't be shown. */
export const ROW_MISSING: Record<"gone" | "hidden" | "grouped", string> = {
  gone: "That row no longer exists.",
  hidden: "That row is hidden by the search or filter — clear it to see the row.",
  grouped: "Rows can't be jumped to while the table is grouped — ungroup it to see the row.",
};
