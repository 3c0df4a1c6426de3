// What the grid's files and its users share: the handle a screen drives the grid by, what a cell draws from,
// and the cell a peek card shows.
import type { Api } from "../api";
import type { PageWindow } from "../base/page";
import type { DatasetInfo } from "../base/table";
import type { FieldDef } from "../fields/kinds";
import type { RowFound } from "./reports";
import type { StagedKind } from "./staging";
import type { TotalOp } from "./totals";
import type { LinkLabels } from "./useLinkLabels";

export interface GridHandle {
  /** Runs a grid action of the key map; false when it isn't one. */
  run(action: string): boolean;
  /** Starts editing the cursor's cell with the typed text; false when there is no cell to edit. */
  typeOver(text: string): boolean;
  gotoRow(row: number): void;
  stagedKind(): StagedKind | null;
  /** Staged columns as underlying positions, highest first. */
  stagedCols(): number[];
  /** Row ids of the staged rows, read from the native side. */
  stagedRows(): Promise<number[]>;
  clearStaged(): void;
  /** Deletes what is staged, asking first where that is due. */
  deleteStaged(): void;
  /** Puts the cursor on a cell (view position, underlying column) with its row near the middle. */
  gotoCell(row: number, col: number): void;
  /** The row id under the cursor; null without a cursor or on a band. */
  cursorRid(): number | null;
  /** A loaded row's place in the view. */
  rowPlace(rid: number): { index: number; total: number } | null;
  /** Any row's place in the view by its id, read from the native side past the loaded window. */
  findRow(rid: number): Promise<RowFound>;
  /** The next real row before or after a loaded row. */
  neighbour(rid: number, dir: "before" | "after"): { rid: number; index: number } | null;
  /** The next real row before or after a view position, read one position at a time past the loaded window. */
  stepRow(index: number, dir: "before" | "after"): Promise<{ rid: number; index: number; total: number } | null>;
  /** Opens the menu of total choices under an underlying column, at a point of the window. */
  openTotals(col: number, x: number, y: number): void;
  /** The total an underlying column shows ("none" for none). */
  totalOf(col: number): TotalOp;
  /** Row ids of the selected cells (or the cursor cell) by underlying column. */
  selectedByColumn(): Promise<{ col: number; rids: number[] }[]>;
}

/** What every cell of one render draws from. */
export interface CellEnv {
  api: Api;
  table: DatasetInfo;
  win: PageWindow;
  shown: readonly number[];
  fields: Record<string, FieldDef>;
  sensitive: ReadonlySet<string>;
  links: LinkLabels;
  canEdit(pos: number, shownCol: number): boolean;
  saveCell(pos: number, rid: number, c: number, v: string): void;
  tableName: ((id: string) => string | null) | undefined;
  applyInfo: ((info: DatasetInfo) => void) | undefined;
  toast(text: string): void;
  /** A link chip was clicked: open the linked record. */
  openLink?: ((column: string, value: string) => void) | undefined;
}

/** The cell shown, and where the card opens. */
export interface PeekAt {
  name: string;
  value: string;
  x: number;
  y: number;
}
