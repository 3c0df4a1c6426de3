// Moving rows by dragging a row number: which rows move and where they land.
import type { PageWindow } from "../base/page";

export interface RowDrop {
  /** The row pressed on, and its view position. */
  rid: number;
  pos: number;
  /** The view position it was released on. */
  drop: number;
  /** Entries of the view. */
  count: number;
  /** The selected rows (held per table by the main screen). */
  selected: readonly number[];
  window: Pick<PageWindow, "start" | "rids" | "segs">;
}

/**
 * The rows to move, in view order, and the row to put them before (null: the end);
 * null when the drop leaves everything where it is.
 */
export function rowMove(d: RowDrop): { rids: number[]; before: number | null } | null {
  const w = d.window;
  const realAt = (i: number) => (w.segs[i] ? null : (w.rids[i] ?? null));
  const moving: number[] = [];
  const positions: number[] = [];
  if (d.selected.includes(d.rid)) {
    const sel = new Set(d.selected);
    w.rids.forEach((_, i) => {
      const rid = realAt(i);
      if (rid !== null && sel.has(rid)) {
        moving.push(rid);
        positions.push(w.start + i);
      }
    });
  }
  if (!moving.includes(d.rid)) {
    moving.push(d.rid);
    positions.push(d.pos);
  }
  const lo = Math.min(...positions);
  const hi = Math.max(...positions);
  if (d.drop >= lo && d.drop <= hi) return null;
  const at = d.drop > hi ? d.drop + 1 : d.drop;
  // A band or heading at that place names no row: the rows go before the next real one.
  let before: number | null = null;
  if (at < d.count) {
    // A place outside the loaded rows can't be named; moving to the end would be wrong.
    if (at < w.start || at >= w.start + w.rids.length) return null;
    for (let i = at - w.start; i < w.rids.length && before === null; i++) before = realAt(i);
    if (before === null && w.start + w.rids.length < d.count) return null;
  }
  if (before !== null && moving.includes(before)) return null;
  return { rids: moving, before };
}
