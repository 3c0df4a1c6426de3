// The grid's key actions as one table over a context of the grid's state, and the imperative handle built on it.
import type { Dispatch, RefObject, SetStateAction } from "react";
import type { Api } from "../api";
import { clipboard } from "./clipboard";
import { HEAD_H, ROWNUM_W } from "./columns";
import { ROW_H } from "./geometry";
import type { GridHandle, PeekAt } from "./types";
import * as ops from "./operations";
import { type Page, type PageWindow, entryAt } from "../base/page";
import { centredTop, findRow, neighbourRow, rowPlace, selectedByColumn, stepFrom } from "./reports";
import {
  type Selection,
  addAll,
  addColumn,
  addRow,
  addRowsBetween,
  clearRanges,
  moveBy,
  moveTo,
  rangesOrCursor,
} from "./selection";
import type { Ask } from "../ui/ask";
import { type Staged, deleteStaged, stagedCols, stagedRids } from "./staging";
import { type DatasetInfo, type ViewParams, isPlain, pageReq } from "../base/table";
import { fmtCount } from "./text";
import type { Totals } from "./useTotals";

/** What the actions read and change: one render's values, and the refs and setters that outlive it. */
export interface ActionCtx {
  api: Api;
  table: DatasetInfo;
  view: ViewParams;
  /** Entries of the view. */
  count: number;
  /** Shown positions → underlying columns. */
  shown: readonly number[];
  /** `shown` when the caller maps columns, else null: every column shows in order. */
  colMap: number[] | null;
  sticky: boolean;
  comparison: boolean;
  sel: Selection;
  setSel: Dispatch<SetStateAction<Selection>>;
  /** Moves the cursor: it marks a move since the last copy, reports the column and reveals the row. */
  setCursor(s: Selection): void;
  /** Whether the cursor moved since the last copy. */
  moved: { current: boolean };
  lastCopy: { current: ops.LastCopy | null };
  staged: Staged | null;
  setStaged(s: Staged | null): void;
  win: PageWindow;
  winRef: { current: PageWindow };
  selectedRids: readonly number[] | undefined;
  scroller: RefObject<HTMLElement | null>;
  portW: number;
  portH: number;
  scrollToTop(top: number): void;
  scrollSide(dx: number | "start" | "end"): void;
  /** Starts the cell's edit, with typed text in place of the value; false when the cell can't be edited. */
  startEdit(pos: number, c: number, typed?: string): boolean;
  setPeek(p: PeekAt): void;
  prompt(title: string, ok: string, initial?: string): Promise<string | null>;
  toast(text: string): void;
  /** Shows a failed promise's sentence. */
  report(p: Promise<void>): Promise<void>;
  applyInfo: ((info: DatasetInfo) => void) | undefined;
  onProgress: ((p: { done: number; total: number } | null) => void) | undefined;
  onSelectedRows: ((rids: number[]) => void) | undefined;
  confirmDelete: boolean | undefined;
  confirm: ((a: Ask) => Promise<boolean>) | undefined;
  /** A blank row at the end of the table. */
  insertRow(): Promise<void>;
  /** Columns "Column {n}" at the end; the table's new description, or null when none was added. */
  addColumns(n: number): Promise<DatasetInfo | null>;
  /** Opens a row as a form. */
  onOpenRow: ((rid: number) => void) | undefined;
  totals: Pick<Totals, "totalOps" | "setTotalMenu">;
}

/** A snapshot for the operations that talk to the native side. */
export function opsContext(x: ActionCtx): ops.GridCtx {
  return {
    api: x.api as unknown as ops.GridApi,
    table: x.table,
    view: x.view,
    count: x.count,
    colMap: x.colMap,
    sel: x.sel,
    window: x.win,
    selectedRids: [...(x.selectedRids ?? [])],
    lastCopy: x.lastCopy.current,
    movedSinceCopy: x.moved.current,
    toast: x.toast,
    applyInfo: (info) => x.applyInfo?.(info),
    progress: (p) => x.onProgress?.(p),
    copied: (c) => {
      x.lastCopy.current = c;
      x.moved.current = false;
    },
    clipboard,
  };
}

export function gotoRow(x: ActionCtx, row: number): void {
  const r = Math.max(0, Math.min(x.count - 1, row));
  x.scrollToTop(r * ROW_H);
  x.setSel((s) => {
    const c = { r, c: s.cursor?.c ?? 0 };
    x.moved.current = true;
    return { ...s, cursor: c, anchor: c, ranges: [] };
  });
}

export async function askGoto(x: ActionCtx): Promise<void> {
  const ans = await x.prompt(`Go to row (1–${fmtCount(x.table.rows)})`, "Go");
  if (ans === null) return;
  const r = ops.gotoRowAnswer(ans, x.table.rows);
  if ("message" in r) x.toast(r.message);
  else gotoRow(x, r.row);
}

/** Deletes the staged rows or columns, asking first where that is due. */
export function removeStaged(x: ActionCtx): Promise<void> {
  return deleteStaged({
    api: x.api as unknown as Parameters<typeof deleteStaged>[0]["api"],
    table: x.table,
    view: x.view,
    staged: x.staged,
    colMap: x.colMap,
    confirmDelete: x.confirmDelete ?? true,
    confirm: x.confirm ?? ((a) => Promise.resolve(window.confirm(`${a.title}\n\n${a.body}`))),
    applyInfo: (info) => x.applyInfo?.(info),
    toast: x.toast,
    clearStaged: () => x.setStaged(null),
    clearSelectedRows: () => x.onSelectedRows?.([]),
  });
}

/** Rows one page holds, under the header: what PgDn moves the cursor by. */
function pageRows(x: ActionCtx): number {
  return Math.max(1, Math.floor((x.portH - HEAD_H) / ROW_H) - 1);
}

/** Typing on a selected cell starts its edit with the typed text, as a spreadsheet does. */
export function typeOver(x: ActionCtx, text: string): boolean {
  const cur = x.sel.cursor;
  if (!cur || x.comparison) return false;
  return x.startEdit(cur.r, cur.c, text);
}

/** Runs a grid action of the key map; false when it isn't one. */
export function runAction(x: ActionCtx, action: string): boolean {
  const { sel, sticky, comparison, setSel, setCursor, scrollSide, report } = x;
  const ext = { rows: x.count, cols: x.shown.length };
  const mv = (dr: number, dc: number, extend: boolean) => {
    const { sel: s, clearedRows } = moveBy(sel, dr, dc, extend, sticky, ext);
    if (clearedRows && (x.selectedRids ?? []).length > 0) x.onSelectedRows?.([]);
    setCursor(s);
  };
  const cur = sel.cursor ?? { r: 0, c: 0 };
  const to = (r: number, c: number, extend: boolean) =>
    setCursor(moveTo(extend ? sel : clearRanges(sel), r, c, extend, ext));
  const last = { r: Math.max(0, x.count - 1), c: Math.max(0, x.shown.length - 1) };
  const c = opsContext(x);
  switch (action) {
    case "navUp":
      mv(-1, 0, false);
      break;
    case "navDown":
      mv(1, 0, false);
      break;
    case "navLeft":
      mv(0, -1, false);
      break;
    case "navRight":
      mv(0, 1, false);
      break;
    case "extUp":
      mv(-1, 0, true);
      break;
    case "extDown":
      mv(1, 0, true);
      break;
    case "extLeft":
      mv(0, -1, true);
      break;
    case "extRight":
      mv(0, 1, true);
      break;
    case "navTop":
      to(0, cur.c, false);
      break;
    case "navBottom":
      to(last.r, cur.c, false);
      break;
    case "navRowStart":
      scrollSide("start");
      to(cur.r, 0, false);
      break;
    case "navRowEnd":
      scrollSide("end");
      to(cur.r, last.c, false);
      break;
    case "edgeUp":
      to(0, cur.c, false);
      break;
    case "edgeDown":
      to(last.r, cur.c, false);
      break;
    case "edgeLeft":
      scrollSide("start");
      to(cur.r, 0, false);
      break;
    case "edgeRight":
      scrollSide("end");
      to(cur.r, last.c, false);
      break;
    case "extEdgeUp":
      to(0, cur.c, true);
      break;
    case "extEdgeDown":
      to(last.r, cur.c, true);
      break;
    case "extEdgeLeft":
      scrollSide("start");
      to(cur.r, 0, true);
      break;
    case "extEdgeRight":
      scrollSide("end");
      to(cur.r, last.c, true);
      break;
    case "pageDown":
      mv(pageRows(x), 0, false);
      break;
    case "pageUp":
      mv(-pageRows(x), 0, false);
      break;
    case "extPageDown":
      mv(pageRows(x), 0, true);
      break;
    case "extPageUp":
      mv(-pageRows(x), 0, true);
      break;
    case "screenLeft":
      scrollSide(-Math.max(80, x.portW - ROWNUM_W));
      break;
    case "screenRight":
      scrollSide(Math.max(80, x.portW - ROWNUM_W));
      break;
    case "gotoRow":
      if (!comparison) void askGoto(x);
      break;
    case "selectRow":
      if (!comparison && sel.cursor) setSel(addRow(sel, sel.cursor.r, ext));
      break;
    case "selectCol":
      if (sel.cursor) setSel(addColumn(sel, sel.cursor.c, ext));
      break;
    case "selectAll":
      if (!comparison) setSel(addAll(sel, ext));
      break;
    case "fillDown":
      if (!comparison) setSel(addRowsBetween(sel, ext));
      break;
    case "clearSelection":
      setSel(clearRanges(sel));
      x.setStaged(null);
      x.onSelectedRows?.([]);
      x.toast("Selection cleared");
      break;
    case "editCell":
      if (sel.cursor) x.startEdit(sel.cursor.r, sel.cursor.c);
      break;
    case "expandCell": {
      const e = sel.cursor ? entryAt(x.win, sel.cursor.r) : null;
      if (!e?.real || !sel.cursor) break;
      const box = x.scroller.current?.getBoundingClientRect();
      const px = (box?.left ?? 0) + Math.min((box?.width ?? 0) / 2, 360);
      const py = (box?.top ?? 0) + Math.min((box?.height ?? 0) / 2, 200);
      x.setPeek({
        name: x.table.columns[x.shown[sel.cursor.c] ?? -1]?.name ?? "",
        value: e.row[sel.cursor.c] ?? "",
        x: px,
        y: py,
      });
      break;
    }
    case "copyCells":
      void report(ops.copyCells(c));
      break;
    case "copyAll":
      void report(ops.copyAll(c));
      break;
    case "pasteCells":
      void report(ops.pasteCells(c));
      break;
    case "fillColDown":
      void report(ops.fillColumn(c, "down"));
      break;
    case "fillColUp":
      void report(ops.fillColumn(c, "up"));
      break;
    case "fillRowRight":
      void report(ops.fillRow(c, "right"));
      break;
    case "fillRowLeft":
      void report(ops.fillRow(c, "left"));
      break;
    case "dateToday":
      void report(ops.dateToday(c));
      break;
    case "cutCells":
      if (!comparison) void report(ops.copyCells(c).then(() => ops.clearCells(opsContext(x))));
      break;
    case "deleteContents":
      if (!comparison) void report(x.staged ? removeStaged(x) : ops.clearCells(c));
      break;
    case "insertRow":
      if (!comparison) void report(x.insertRow().then(() => x.toast("Row added")));
      break;
    case "insertCol":
      if (!comparison)
        void report(
          x.addColumns(1).then((info) => {
            if (info) x.toast("Column added");
          }),
        );
      break;
    case "openRow": {
      const e = sel.cursor ? entryAt(x.winRef.current, sel.cursor.r) : null;
      if (!comparison && e?.real && e.rid !== null) x.onOpenRow?.(e.rid);
      break;
    }
    default:
      return false;
  }
  return true;
}

/** The grid's imperative handle over one render's context. */
export function gridHandle(x: ActionCtx): GridHandle {
  const { api, table, view, staged, shown } = x;
  return {
    run: (action) => runAction(x, action),
    typeOver: (text) => typeOver(x, text),
    gotoRow: (row) => gotoRow(x, row),
    stagedKind: () => staged?.kind ?? null,
    stagedCols: () => stagedCols(staged, x.colMap),
    stagedRows: () => stagedRids(api as unknown as Parameters<typeof stagedRids>[0], table, view, staged),
    clearStaged: () => x.setStaged(null),
    deleteStaged: () => void x.report(removeStaged(x)),
    gotoCell: (row, col) => {
      const r = Math.max(0, Math.min(x.count - 1, row));
      const at = shown.indexOf(col);
      const c = Math.max(0, Math.min(shown.length - 1, at < 0 ? 0 : at));
      x.scrollToTop(centredTop(r, x.portH));
      x.moved.current = true;
      x.setSel((s) => ({ ...s, cursor: { r, c }, anchor: { r, c }, ranges: [] }));
    },
    cursorRid: () => {
      const e = x.sel.cursor ? entryAt(x.winRef.current, x.sel.cursor.r) : null;
      return e?.real ? e.rid : null;
    },
    rowPlace: (rid) => rowPlace(x.winRef.current, rid, x.count),
    findRow: (rid) =>
      findRow(
        x.winRef.current,
        rid,
        { bands: isPlain(table, view) ? (table.segments?.length ?? 0) : 0, grouped: !!view.group },
        {
          dataIndex: async (r) => {
            const v = pageReq(table.id, view, 0, 0);
            const at = (await api.rowsForRids({
              id: table.id,
              rids: [r],
              sort_col: v.sort_col,
              sort_dir: v.sort_dir,
              filter: v.filter,
              conds: v.conds,
            })) as unknown;
            return Array.isArray(at) && typeof at[0] === "number" ? at[0] : null;
          },
          exists: async (r) => typeof (await api.rowIndex(table.id, r)) === "number",
          page: async (offset, limit) => (await api.queryPage(pageReq(table.id, view, offset, limit))) as Page,
        },
      ),
    neighbour: (rid, dir) => neighbourRow(x.winRef.current, rid, dir),
    stepRow: async (index, dir) => {
      const total = x.count;
      const read = async (pos: number) => {
        const e = entryAt(x.winRef.current, pos);
        if (e) return { rid: e.rid, band: e.seg !== null };
        const p = (await api.queryPage(pageReq(table.id, view, pos, 1))) as Page;
        if (!p.rids || p.rids.length === 0) return null;
        return { rid: p.rids[0] ?? null, band: (p.segs ?? [])[0] != null };
      };
      const found = await stepFrom(index, dir, total, read);
      return found ? { ...found, total } : null;
    },
    openTotals: (col, px, py) => x.totals.setTotalMenu({ col, x: px, y: py }),
    totalOf: (col) => x.totals.totalOps[col] ?? "none",
    selectedByColumn: () =>
      selectedByColumn(
        rangesOrCursor(x.sel),
        (c) => shown[c] ?? c,
        (from, n) => api.queryPage(pageReq(table.id, view, from, n)) as Promise<Page>,
      ),
  };
}
