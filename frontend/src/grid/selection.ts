// The cursor, the anchor and the selection ranges of one grid view. Positions are
// view positions and shown column positions. Every function returns a new state.

export interface Cell {
  r: number;
  c: number;
}

/** Inclusive rectangle. */
export interface Range {
  r1: number;
  r2: number;
  c1: number;
  c2: number;
}

export interface Selection {
  cursor: Cell | null;
  anchor: Cell | null;
  ranges: Range[];
}

export const NO_SELECTION: Selection = { cursor: null, anchor: null, ranges: [] };

export function rangeOf(a: Cell, b: Cell): Range {
  return { r1: Math.min(a.r, b.r), r2: Math.max(a.r, b.r), c1: Math.min(a.c, b.c), c2: Math.max(a.c, b.c) };
}

/** The rectangle from the anchor to the cursor, when they differ. */
export function currentRange(s: Selection): Range | null {
  if (!s.cursor || !s.anchor) return null;
  if (s.cursor.r === s.anchor.r && s.cursor.c === s.anchor.c) return null;
  return rangeOf(s.anchor, s.cursor);
}

/** The kept ranges and the current one. */
export function allRanges(s: Selection): Range[] {
  const cur = currentRange(s);
  return cur ? [...s.ranges, cur] : s.ranges;
}

/** The selection, or the cursor cell alone when nothing is selected. */
export function rangesOrCursor(s: Selection): Range[] {
  const all = allRanges(s);
  if (all.length > 0 || !s.cursor) return all;
  return [rangeOf(s.cursor, s.cursor)];
}

export function cellCount(r: Range): number {
  return (r.r2 - r.r1 + 1) * (r.c2 - r.c1 + 1);
}

export function inRange(r: Range, row: number, col: number): boolean {
  return row >= r.r1 && row <= r.r2 && col >= r.c1 && col <= r.c2;
}

export function isSelected(s: Selection, row: number, col: number): boolean {
  return allRanges(s).some((r) => inRange(r, row, col));
}

/** Smallest rectangle around every range. */
export function bounds(ranges: readonly Range[]): Range | null {
  if (ranges.length === 0) return null;
  let { r1, r2, c1, c2 } = ranges[0]!;
  for (const x of ranges) {
    r1 = Math.min(r1, x.r1);
    r2 = Math.max(r2, x.r2);
    c1 = Math.min(c1, x.c1);
    c2 = Math.max(c2, x.c2);
  }
  return { r1, r2, c1, c2 };
}

/** Rows the selection covers, each counted once. */
export function rowsCovered(s: Selection): number {
  const spans = allRanges(s)
    .map((r) => [r.r1, r.r2] as const)
    .sort((x, y) => x[0] - y[0]);
  let total = 0;
  let end = -1;
  for (const [a, b] of spans) {
    if (b <= end) continue;
    total += b - Math.max(a, end + 1) + 1;
    end = b;
  }
  return total;
}

/**
 * Keeps the current range as a selection range when it spans more than one cell; the
 * anchor then joins the cursor so the range isn't counted twice.
 */
export function keepCurrent(s: Selection): Selection {
  const cur = currentRange(s);
  return cur && cellCount(cur) > 1 ? { ...s, ranges: [...s.ranges, cur], anchor: s.cursor } : s;
}

export function clearRanges(s: Selection): Selection {
  return { ...s, ranges: [], anchor: s.cursor };
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.max(lo, Math.min(hi, v));
}

export interface Extent {
  rows: number;
  cols: number;
}

/** Moves the cursor to (r, c), clamped; the anchor follows unless extending. */
export function moveTo(s: Selection, r: number, c: number, extend: boolean, ext: Extent): Selection {
  const cursor = { r: clamp(r, 0, Math.max(0, ext.rows - 1)), c: clamp(c, 0, Math.max(0, ext.cols - 1)) };
  const anchor = !extend || !s.anchor ? cursor : s.anchor;
  return { ...s, cursor, anchor };
}

/**
 * Moves by (dr, dc). Without extending, the current range is kept first (sticky) or
 * every range is dropped; `clearedRows` tells the caller to empty the selected rows.
 */
export function moveBy(
  s: Selection,
  dr: number,
  dc: number,
  extend: boolean,
  sticky: boolean,
  ext: Extent,
): { sel: Selection; clearedRows: boolean } {
  let base = s;
  let clearedRows = false;
  if (!extend) {
    if (sticky) base = keepCurrent(s);
    else {
      base = { ...s, ranges: [] };
      clearedRows = true;
    }
  }
  const sel = base.cursor
    ? moveTo(base, base.cursor.r + dr, base.cursor.c + dc, extend, ext)
    : moveTo(base, 0, 0, extend, ext);
  return { sel, clearedRows };
}

/** A left press on a cell: what the modifiers keep, then the cursor moves there. */
export function pressCell(
  s: Selection,
  cell: Cell,
  mods: { shift: boolean; ctrl: boolean },
  sticky: boolean,
  ext: Extent,
): Selection {
  let base = s;
  if (!mods.shift && !mods.ctrl && !sticky) base = { ...s, ranges: [] };
  else if (!mods.shift) base = keepCurrent(s);
  return moveTo(base, cell.r, cell.c, mods.shift, ext);
}

/** Releasing the button: the rectangle becomes a range (one cell after a plain click). */
export function release(s: Selection): Selection {
  if (!s.cursor) return s;
  const r = rangeOf(s.anchor ?? s.cursor, s.cursor);
  return { ...s, ranges: [...s.ranges, r], anchor: s.cursor };
}

/** Adds a whole row as a range and puts the cursor on its first cell. */
export function addRow(s: Selection, row: number, ext: Extent): Selection {
  const withRow = { ...s, ranges: [...s.ranges, { r1: row, r2: row, c1: 0, c2: Math.max(0, ext.cols - 1) }] };
  const cursor = { r: row, c: 0 };
  return { ...withRow, cursor, anchor: cursor };
}

export function addColumn(s: Selection, col: number, ext: Extent): Selection {
  if (ext.rows === 0) return s;
  return { ...s, ranges: [...s.ranges, { r1: 0, r2: ext.rows - 1, c1: col, c2: col }] };
}

export function addAll(s: Selection, ext: Extent): Selection {
  if (ext.rows === 0 || ext.cols === 0) return s;
  return { ...s, ranges: [...s.ranges, { r1: 0, r2: ext.rows - 1, c1: 0, c2: ext.cols - 1 }] };
}

/** "Highlight the rows in between": the first to the last selected row, across every column. */
export function addRowsBetween(s: Selection, ext: Extent): Selection {
  const b = bounds(allRanges(s));
  if (!b || b.r1 === b.r2) return s;
  const kept = keepCurrent(s);
  return { ...kept, ranges: [...kept.ranges, { r1: b.r1, r2: b.r2, c1: 0, c2: Math.max(0, ext.cols - 1) }] };
}
