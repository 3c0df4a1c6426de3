// What a tool hands the grid to draw over the table before anything is written, and
// the arithmetic of drawing it. Column positions here are underlying positions.
import type { EditCell, StepEffect } from "../api/answers";

export interface GhostColumn {
  /** The column it is drawn after. */
  after: number;
  name: string;
  /** The proposed text for a row, from that row's value in the column the ghosts follow. */
  fn: (source: string) => string;
  /** Row id → the example typed for that row. */
  typed: ReadonlyMap<number, string>;
}

export interface ToolPreview {
  /** `previewKey(rid, col)` → the cell's value now and as it would be. */
  cells: ReadonlyMap<string, { before: string; after: string }>;
  scopeCols: ReadonlySet<number>;
  goneRows?: ReadonlySet<number>;
  current?: { rid: number; col: number } | null;
  ghosts?: readonly GhostColumn[];
}

export const GHOST_W = 170;
export const GHOST_TITLE = "A new column — nothing is added until you press the button";

export const previewKey = (rid: number, col: number) => `${rid}|${col}`;

/**
 * The shown position before which the ghosts are drawn: right after the column the first
 * ghost names, never among the frozen columns; at the end when that column isn't shown.
 */
export function ghostSlot(p: ToolPreview | null | undefined, shown: readonly number[], frozen: number): number | null {
  const first = p?.ghosts?.[0];
  if (!first) return null;
  const at = shown.indexOf(first.after);
  return at < 0 ? shown.length : Math.max(at + 1, Math.min(frozen, shown.length));
}

/** What a ghost cell shows for a row. */
export function ghostValue(g: GhostColumn, rid: number, source: string): string {
  const typed = g.typed.get(rid);
  if (typed !== undefined) return typed;
  try {
    return g.fn(source);
  } catch {
    // A tool's rule that throws on one value must not take the grid down.
    return "";
  }
}

/** The preview's marks on one cell of a data row (the scope is marked per column). */
export function previewMarks(p: ToolPreview | null | undefined, rid: number, col: number): string[] {
  if (!p) return [];
  const out: string[] = [];
  if (p.cells.has(previewKey(rid, col))) out.push("pv-cell");
  if (p.current && p.current.rid === rid && p.current.col === col) out.push("pv-cur");
  if (p.goneRows?.has(rid)) out.push("pv-gone");
  return out;
}

/** Splices the ghost cells into a row's cells at the slot. */
export function withGhosts<T>(cells: T[], slot: number | null, ghosts: T[]): T[] {
  if (slot === null || ghosts.length === 0) return cells;
  return [...cells.slice(0, slot), ...ghosts, ...cells.slice(slot)];
}

export type { EditCell } from "../api/answers";

/** The answer of `preview_replace` and `preview_transform`; `shown` is sorted by `rid`, then `col`. */
export interface EditPreview {
  cells: number;
  rows: number;
  shown: EditCell[];
}

/** The answer of `tidy_scan`; `empty` and `dupes` are the ids of the rows that would go. */
export interface TidyScan {
  rows: number;
  blank_cells: number;
  trim: EditPreview;
  squeeze: EditPreview;
  case: EditPreview;
  empty_rows: number;
  empty: number[];
  dupe_rows: number;
  dupes: number[];
}

export type { StepEffect } from "../api/answers";

/** The answer of `recipe_trial`; `shown` uses the column positions the table had before the steps. */
export interface RecipeTrial {
  steps: StepEffect[];
  cells: number;
  rows_gone: number;
  cols_added: string[];
  cols_removed: string[];
  shown: EditCell[];
  gone: number[];
}

function cellMap(shown: readonly EditCell[]): Map<string, { before: string; after: string }> {
  const cells = new Map<string, { before: string; after: string }>();
  for (const c of shown) cells.set(previewKey(c.rid, c.col), { before: c.before, after: c.after });
  return cells;
}

/** Find and replace, or a transform: the sampled cells over the columns in scope. */
export function fromEditPreview(p: EditPreview, scopeCols: ReadonlySet<number>): ToolPreview {
  return { cells: cellMap(p.shown), scopeCols };
}

/** The tidy scan: the rows that clearing blanks and removing duplicates would take. */
export function fromTidyScan(s: TidyScan, scopeCols: ReadonlySet<number>): ToolPreview {
  return { cells: new Map(), scopeCols, goneRows: new Set([...s.empty, ...s.dupes]) };
}

/** A recipe's dry run: changed cells and the rows its steps remove. */
export function fromRecipeTrial(t: RecipeTrial, scopeCols: ReadonlySet<number>): ToolPreview {
  return { cells: cellMap(t.shown), scopeCols, goneRows: new Set(t.gone) };
}
