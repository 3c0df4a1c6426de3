// Where the grid's columns go: drawn widths, frozen offsets, each cell's style and marks, and the ghost columns' slot.
import type { CSSProperties } from "react";
import { GHOST_W, type GhostColumn, type ToolPreview, ghostSlot } from "./preview";
import { DEFAULT_W, spreadWidths } from "./widths";

export const ROWNUM_W = 96;
export const ADDCOL_W = 44;
export const HEAD_H = 34;
/** The totals row stuck to the bottom. */
export const TOTALS_H = 36;
/** Room kept free at the right for the row ruler, so the last column never lies under it. */
export const RULER_W = 56;

/** The key a resized width is kept under: widths belong to a table's column by name. */
export const widthKey = (tableId: string, column: string) => `${tableId}\u0000${column}`;

export interface ColumnInput {
  tableId: string;
  columns: readonly { name: string }[];
  /** Shown positions → underlying columns. */
  shown: readonly number[];
  /** Widths the user set, by `widthKey`. */
  widthMap: Record<string, number>;
  comparison: boolean;
  viewportW: number;
  frozen: number;
  preview: ToolPreview | null;
  /** Room at the right edge that no column takes (the row ruler's). */
  gutter?: number;
}

export interface ColumnLayout {
  /** The set widths of the shown columns, before the spare room is shared out. */
  widths: number[];
  /** The drawn widths. */
  colW: number[];
  /** The width of everything: at least the viewport. */
  natural: number;
  frozenN: number;
  /** The sticky left offset of each frozen column. */
  frozenLeft: number[];
  ghosts: readonly GhostColumn[];
  /** The shown position the ghost columns are drawn before; null without ghosts. */
  slot: number | null;
  /** The value of a row the ghosts compute from. */
  ghostSource(row: readonly string[]): string;
  cellStyle(c: number, w: number, z: number): CSSProperties;
  /** Class names a cell of the column adds to its own, each with its leading space. */
  frozenClass(c: number): string;
}

export function columnLayout(a: ColumnInput): ColumnLayout {
  const widths = a.shown.map((u) => a.widthMap[widthKey(a.tableId, a.columns[u]?.name ?? "")] ?? DEFAULT_W);
  const ghosts = a.preview?.ghosts ?? [];
  const fixed = ROWNUM_W + (a.comparison ? 0 : ADDCOL_W) + ghosts.length * GHOST_W + (a.gutter ?? 0);
  const colW = spreadWidths(widths, fixed, a.viewportW);
  const natural = Math.max(a.viewportW, fixed + colW.reduce((x, y) => x + y, 0));
  // The ghosts compute from the column the first one follows (empty when it isn't shown).
  const ghostFrom = a.shown.indexOf(ghosts[0]?.after ?? -1);
  // Frozen columns stick at the running sum of the widths before them.
  const frozenN = Math.max(0, Math.min(a.frozen, a.shown.length));
  const frozenLeft: number[] = [];
  for (let c = 0, x = ROWNUM_W; c < frozenN; c++) {
    frozenLeft.push(x);
    x += colW[c] ?? 0;
  }
  return {
    widths,
    colW,
    natural,
    frozenN,
    frozenLeft,
    ghosts,
    slot: ghostSlot(a.preview, a.shown, frozenN),
    ghostSource: (row) => (ghostFrom < 0 ? "" : (row[ghostFrom] ?? "")),
    cellStyle: (c, w, z) =>
      c < frozenN
        ? { width: w, position: "sticky", left: frozenLeft[c], zIndex: z, background: "var(--grid-bg)" }
        : { width: w },
    // Column marks: the frozen edge, and the columns a preview works on.
    frozenClass: (c) =>
      (c < frozenN ? " frz" : "") +
      (c === frozenN - 1 ? " frozen-edge" : "") +
      (a.preview?.scopeCols.has(a.shown[c] ?? -1) ? " pv-scope" : ""),
  };
}
