// Which rows a fill down or up writes. Positions go to the native side counted from
// 1. Without a grouping the native side counts data rows only, while the grid's
// positions also count section bands; the cursor row's own number (`nums`) is its
// place among the data rows, so that is what the positions start from.
import { counted } from "./text";

export interface FillView {
  /** Entries of the view (bands and headings included). */
  count: number;
  /** Section bands among them (a plain view with sections), else 0. */
  bands: number;
  grouped: boolean;
}

export interface FillCursor {
  /** View position of the cursor row. */
  pos: number;
  /** Its number in the row-number column, when the page gave one. */
  num: number | null;
}

export type FillRows = { positions: number[] } | { message: string };

function span(from: number, to: number): number[] {
  const out: number[] = [];
  for (let p = from; p <= to; p++) out.push(p);
  return out;
}

export function fillRows(dir: "down" | "up", view: FillView, cur: FillCursor): FillRows {
  let positions: number[];
  if (view.grouped) {
    // Grouped positions count headings on both sides; headings name no row and are skipped there.
    positions = dir === "down" ? span(cur.pos + 2, view.count) : span(1, cur.pos);
  } else {
    const at = cur.num ?? cur.pos + 1 - view.bands;
    const rows = view.count - view.bands;
    positions = dir === "down" ? span(at + 1, rows) : span(1, at - 1);
  }
  if (positions.length === 0)
    return { message: dir === "down" ? "Already on the last row." : "Already on the first row." };
  return { positions };
}

export function fillMessage(dir: "down" | "up", rows: number, cols: number): string {
  return `Copied ${dir} into ${counted(rows, "row")}${cols > 1 ? ` across ${cols} columns` : ""} ✓`;
}

/** Blocks of a large paste: 10,000 rows each, the snapshot for undo only on the first. */
export function pasteBlocks<T>(
  rows: readonly T[],
  atRow: number,
  size = 10_000,
): { rows: T[]; at_row: number; snapshot: boolean }[] {
  const out: { rows: T[]; at_row: number; snapshot: boolean }[] = [];
  for (let done = 0; done < rows.length; done += size) {
    out.push({ rows: rows.slice(done, done + size), at_row: atRow + done, snapshot: done === 0 });
  }
  return out;
}
