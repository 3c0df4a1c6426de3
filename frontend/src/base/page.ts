// The records a page read answers, and the one loaded slice of the view.

export interface GroupHead {
  key: string;
  count: number;
  folded: boolean;
  sums: { column: string; op: string; value: number | null }[];
}

/** A section band, or a group heading when `group` is set. */
export interface Segment {
  id: string;
  ord: number;
  label: string;
  color: string;
  group?: GroupHead | null;
}

export interface Page {
  rids: (number | null)[];
  rows: string[][];
  segs: (Segment | null)[];
  status: (string | null)[];
  tints: (string | null)[];
  nums: (number | null)[];
  diffs?: (string | null)[];
}

export interface PageWindow extends Required<Page> {
  /** View position of the first entry. */
  start: number;
}

export const EMPTY_WINDOW: PageWindow = {
  start: 0,
  rids: [],
  rows: [],
  segs: [],
  status: [],
  tints: [],
  nums: [],
  diffs: [],
};

/** One entry of the window at a view position, or null outside it. */
export function entryAt(w: PageWindow, pos: number) {
  const i = pos - w.start;
  if (i < 0 || i >= w.rows.length) return null;
  const seg = w.segs[i] ?? null;
  return {
    rid: w.rids[i] ?? null,
    row: w.rows[i] ?? [],
    seg,
    status: w.status[i] ?? null,
    tint: w.tints[i] ?? null,
    num: w.nums[i] ?? null,
    diff: w.diffs[i] ?? null,
    /** A data row, not a band or heading. */
    real: seg === null && w.rids[i] != null,
  };
}

/** Cells in shown order: `map` lists underlying positions; missing cells become empty. */
export function toShown(row: readonly string[], map: readonly number[] | null): string[] {
  if (!map) return [...row];
  return map.map((u) => row[u] ?? "");
}

/** The answer of a fetch at `start` as the new window, rows re-ordered to shown order. */
export function windowFrom(start: number, page: Page, map: readonly number[] | null): PageWindow {
  return {
    start,
    rids: page.rids ?? [],
    rows: (page.rows ?? []).map((r) => toShown(r, map)),
    segs: page.segs ?? [],
    status: page.status ?? [],
    tints: page.tints ?? [],
    nums: page.nums ?? [],
    diffs: page.diffs ?? [],
  };
}
