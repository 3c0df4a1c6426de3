// Rows or columns staged for deletion: the marked span, the pointer arithmetic of a
// staging drag, and deleting what is staged with the questions it asks first.
import { errorText } from "../api/bridge";
import type { Page } from "../base/page";
import { type DatasetInfo, type ViewParams, pageReq } from "../base/table";
import { counted, fmtCount } from "./text";
import type { Ask } from "../ui/ask";

export type StagedKind = "rows" | "cols";

/** View positions (rows) or shown column positions (cols) from a to b, either way round. */
export interface Staged {
  kind: StagedKind;
  a: number;
  b: number;
}

/** Movement before a press becomes a staging or row drag. */
export const DRAG_START = 4;
/** Width of the edge zone that scrolls while staging. */
export const EDGE_ZONE = 28;

export function span(s: Staged): { lo: number; hi: number } {
  return { lo: Math.min(s.a, s.b), hi: Math.max(s.a, s.b) };
}

export function isStaged(s: Staged | null, kind: StagedKind, i: number): boolean {
  if (!s || s.kind !== kind) return false;
  const { lo, hi } = span(s);
  return i >= lo && i <= hi;
}

/** Pixels to scroll this frame for a pointer at p between the edges lo and hi; negative scrolls back. */
export function edgeStep(p: number, lo: number, hi: number, zone = EDGE_ZONE): number {
  const step = (over: number) => Math.min(28, over / 2 + 4);
  if (p > hi - zone) return step(p - (hi - zone));
  if (p < lo + zone) return -step(lo + zone - p);
  return 0;
}

/** The view position under a pointer `y` px below the header, clamped to the view. */
export function rowAt(top: number, y: number, count: number, rowH = 30): number {
  return Math.max(0, Math.min(count - 1, Math.floor((top + y) / rowH)));
}

/**
 * The shown column under a pointer `x` px from the grid's left edge, kept inside the
 * columns. Frozen columns stay put at the left; the others move with the scroll.
 */
export function colAt(x: number, widths: readonly number[], frozen: number, scrollLeft: number, rownumW = 96): number {
  if (widths.length === 0) return -1;
  const px = Math.max(rownumW, x);
  let left = rownumW;
  for (let c = 0; c < frozen && c < widths.length; c++) {
    if (px < left + widths[c]!) return c;
    left += widths[c]!;
  }
  const cx = px + scrollLeft;
  left = rownumW;
  for (let c = 0; c < widths.length; c++) {
    if (c >= frozen && cx < left + widths[c]!) return c;
    left += widths[c]!;
  }
  return widths.length - 1;
}

// ---- the questions ----

export interface Impact {
  table: string;
  total: number;
}

/** The entries of a `delete_impact` answer; anything unreadable counts as no impact. */
export function readImpact(ans: unknown): Impact[] {
  if (!Array.isArray(ans)) return [];
  return ans.flatMap((e) => {
    const x = e as { table?: unknown; total?: unknown };
    return typeof x?.table === "string" && typeof x.total === "number" && x.total > 0
      ? [{ table: x.table, total: x.total }]
      : [];
  });
}

/** What to ask before deleting n rows: always when other rows link to them, else only with the setting on. */
export function rowsQuestion(n: number, impact: readonly Impact[], confirmOn: boolean): Ask | null {
  const title = `Delete ${counted(n, "row")}?`;
  const sum = impact.reduce((a, e) => a + e.total, 0);
  if (sum > 0) {
    const who = impact.map((e) => `${fmtCount(e.total)} in ${e.table}`).join(", ");
    return {
      title,
      body:
        `${who} ${sum === 1 ? "points" : "point"} at ${n === 1 ? "this row" : "these rows"}. ` +
        `Deleting leaves ${sum === 1 ? "it" : "them"} pointing at nothing: the link stops resolving and the bare identifier shows instead. You can undo this afterward.`,
      ok: "Delete anyway",
      danger: true,
    };
  }
  if (!confirmOn) return null;
  return {
    title,
    body: `This removes ${counted(n, "row")} from the table. You can undo it afterward.`,
    ok: n === 1 ? "Delete row" : "Delete rows",
    danger: true,
  };
}

export function colsQuestion(n: number, confirmOn: boolean): Ask | null {
  if (!confirmOn) return null;
  return {
    title: `Delete ${counted(n, "column")}?`,
    body: `This removes ${counted(n, "column")} and everything in ${n === 1 ? "it" : "them"}. You can undo it afterward.`,
    ok: n === 1 ? "Delete column" : "Delete columns",
    danger: true,
  };
}

// ---- deleting ----

export interface DeleteApi {
  queryPage(req: ReturnType<typeof pageReq>): Promise<Page>;
  deleteImpact(id: string, rids: number[]): Promise<unknown>;
  deleteRows(id: string, rids: number[]): Promise<DatasetInfo>;
  deleteColumn(id: string, col: number): Promise<DatasetInfo>;
}

export interface DeleteCtx {
  api: DeleteApi;
  table: DatasetInfo;
  view: ViewParams;
  staged: Staged | null;
  /** Shown positions → underlying ones, or null when every column shows in order. */
  colMap: readonly number[] | null;
  confirmDelete: boolean;
  confirm(a: Ask): Promise<boolean>;
  applyInfo(info: DatasetInfo): void;
  toast(text: string): void;
  clearStaged(): void;
  clearSelectedRows(): void;
}

/** The row ids of the staged positions; bands and headings name no row. */
export async function stagedRids(
  api: Pick<DeleteApi, "queryPage">,
  table: DatasetInfo,
  view: ViewParams,
  s: Staged | null,
): Promise<number[]> {
  if (!s || s.kind !== "rows") return [];
  const { lo, hi } = span(s);
  const page = await api.queryPage(pageReq(table.id, view, lo, hi - lo + 1));
  return (page.rids ?? []).filter((rid, i): rid is number => rid != null && !(page.segs ?? [])[i]);
}

/** The staged columns as underlying positions, highest first. */
export function stagedCols(s: Staged | null, colMap: readonly number[] | null): number[] {
  if (!s || s.kind !== "cols") return [];
  const { lo, hi } = span(s);
  const out: number[] = [];
  for (let c = lo; c <= hi; c++) out.push(colMap ? (colMap[c] ?? c) : c);
  return out.sort((x, y) => y - x);
}

export async function deleteStaged(ctx: DeleteCtx): Promise<void> {
  const s = ctx.staged;
  const id = ctx.table.id;
  if (s?.kind === "rows") {
    const rids = await stagedRids(ctx.api, ctx.table, ctx.view, s);
    if (rids.length === 0) {
      ctx.clearStaged();
      return;
    }
    const impact = readImpact(await ctx.api.deleteImpact(id, rids).catch(() => []));
    const q = rowsQuestion(rids.length, impact, ctx.confirmDelete);
    if (q && !(await ctx.confirm(q))) return;
    ctx.applyInfo(await ctx.api.deleteRows(id, rids));
    ctx.clearStaged();
    ctx.clearSelectedRows();
    return;
  }
  const cols = stagedCols(s, ctx.colMap);
  if (cols.length === 0) {
    ctx.clearStaged();
    return;
  }
  const q = colsQuestion(cols.length, ctx.confirmDelete);
  if (q && !(await ctx.confirm(q))) return;
  let info: DatasetInfo | null = null;
  try {
    for (const c of cols) info = await ctx.api.deleteColumn(id, c);
    ctx.toast(`Deleted ${counted(cols.length, "column")}`);
  } catch (e) {
    // Columns already gone stay gone; the grid must show that.
    ctx.toast(errorText(e));
  } finally {
    if (info) ctx.applyInfo(info);
    ctx.clearStaged();
  }
}
