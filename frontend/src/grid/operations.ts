// The grid operations that talk to the native side: copying, pasting, filling,
// clearing and today's date. They work on a snapshot of the grid's state and tell
// the grid what to show through the context's callbacks.
import { fillMessage, fillRows, pasteBlocks } from "./fill";
import { type Page, type PageWindow } from "../base/page";
import { type Selection, allRanges, bounds, inRange, rangesOrCursor } from "./selection";
import { type DatasetInfo, type ViewParams, isComparison, isPlain, pageReq } from "../base/table";
import { counted, fmtCount } from "./text";
import { parseTsv, toTsv } from "./tsv";

/** The commands the operations use, as the API object offers them. */
export interface GridApi {
  queryPage(req: ReturnType<typeof pageReq>): Promise<Page>;
  ridsForRows(req: Record<string, unknown>): Promise<number[]>;
  setCells(req: { id: string; edits: { rid: number; col: number; value: string }[] }): Promise<DatasetInfo>;
  fillCells(req: { id: string; rids: number[]; cols: [number, string][] }): Promise<DatasetInfo>;
  pasteBlock(req: {
    id: string;
    rows: string[][];
    at_row: number;
    start_col: number;
    skip_empty: boolean;
    snapshot: boolean;
  }): Promise<DatasetInfo>;
  pasteRows(req: { id: string; rows: string[][]; start_col: number }): Promise<DatasetInfo>;
  appendRows(req: { id: string; rows: string[][]; start_col: number }): Promise<DatasetInfo>;
  ensureColumns(id: string, n: number): Promise<DatasetInfo>;
  copyRows(id: string, rids: number[]): Promise<string[][]>;
  tableTsv(id: string): Promise<string>;
}

export interface LastCopy {
  text: string;
  startCol: number;
  table: string;
}

export interface GridCtx {
  api: GridApi;
  table: DatasetInfo;
  view: ViewParams;
  /** Entries of the view. */
  count: number;
  /** Shown positions → underlying ones, or null when every column shows in order. */
  colMap: number[] | null;
  sel: Selection;
  window: PageWindow;
  selectedRids: number[];
  lastCopy: LastCopy | null;
  movedSinceCopy: boolean;
  toast(text: string): void;
  applyInfo(info: DatasetInfo): void;
  progress(p: { done: number; total: number } | null): void;
  copied(copy: LastCopy): void;
  clipboard: { write(text: string): Promise<void>; read(): Promise<string> };
  today?: () => string;
}

export function shownCount(ctx: GridCtx): number {
  return ctx.colMap ? ctx.colMap.length : ctx.table.columns.length;
}

export function underlying(ctx: GridCtx, shown: number): number {
  return ctx.colMap ? (ctx.colMap[shown] ?? shown) : shown;
}

async function fetchRows(ctx: GridCtx, from: number, n: number): Promise<Page> {
  return ctx.api.queryPage(pageReq(ctx.table.id, ctx.view, from, Math.max(1, n)));
}

/** The real rows of a page with their view positions, cells in shown order. */
function realRows(
  ctx: GridCtx,
  from: number,
  page: Page,
): { pos: number; rid: number; row: string[]; num: number | null }[] {
  const out: { pos: number; rid: number; row: string[]; num: number | null }[] = [];
  page.rows.forEach((row, i) => {
    const rid = page.rids[i];
    if (page.segs[i] || rid == null) return;
    const shown = ctx.colMap ? ctx.colMap.map((u) => row[u] ?? "") : row;
    out.push({ pos: from + i, rid, row: shown, num: page.nums[i] ?? null });
  });
  return out;
}

function readOnlyTable(ctx: GridCtx): boolean {
  return isComparison(ctx.table);
}

function isoToday(): string {
  const d = new Date();
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export async function copyCells(ctx: GridCtx): Promise<void> {
  if (allRanges(ctx.sel).length === 0 && ctx.selectedRids.length > 0) {
    const rows = await ctx.api.copyRows(ctx.table.id, ctx.selectedRids);
    const text = toTsv(rows);
    await ctx.clipboard.write(text);
    ctx.copied({ text, startCol: 0, table: ctx.table.id });
    ctx.toast(`Copied ${counted(rows.length, "row")} ✓`);
    return;
  }
  const all = rangesOrCursor(ctx.sel);
  const b = bounds(all);
  if (!b) return;
  const page = await fetchRows(ctx, b.r1, b.r2 - b.r1 + 1);
  const lines: string[][] = [];
  for (const r of realRows(ctx, b.r1, page)) {
    const inSel = (c: number) => all.some((x) => inRange(x, r.pos, c));
    let any = false;
    const line: string[] = [];
    for (let c = b.c1; c <= b.c2; c++) {
      if (inSel(c)) {
        any = true;
        line.push(r.row[c] ?? "");
      } else line.push("");
    }
    if (any) lines.push(line);
  }
  const text = toTsv(lines);
  await ctx.clipboard.write(text);
  ctx.copied({ text, startCol: b.c1, table: ctx.table.id });
  if (lines.length > 0) ctx.toast(`Copied ${counted(lines.length, "row")} ✓`);
}

export async function copyAll(ctx: GridCtx): Promise<void> {
  if (ctx.count === 0) return;
  const n = ctx.table.rows;
  if (n > 1_000_000) {
    ctx.toast(
      `That's ${fmtCount(n)} rows — too many to put on the clipboard reliably. Use Save ▸ Export to CSV instead.`,
    );
    return;
  }
  const text = await ctx.api.tableTsv(ctx.table.id);
  await ctx.clipboard.write(text);
  ctx.copied({ text, startCol: 0, table: ctx.table.id });
  ctx.toast(`Copied all ${counted(n, "row")} ✓`);
}

function pasted(n: number): string {
  return `Pasted ${counted(n, "row")} ✓`;
}

async function inBlocks(
  ctx: GridCtx,
  rows: string[][],
  atRow: number,
  startCol: number,
  skipEmpty: boolean,
): Promise<DatasetInfo | null> {
  let info: DatasetInfo | null = null;
  let done = 0;
  ctx.progress({ done: 0, total: rows.length });
  try {
    for (const block of pasteBlocks(rows, atRow)) {
      // Let the progress paint and input run before the next block.
      if (done > 0) await new Promise((r) => setTimeout(r, 0));
      info = await ctx.api.pasteBlock({
        id: ctx.table.id,
        rows: block.rows,
        at_row: block.at_row,
        start_col: startCol,
        skip_empty: skipEmpty,
        snapshot: block.snapshot,
      });
      done += block.rows.length;
      ctx.progress({ done, total: rows.length });
    }
  } catch (e) {
    // The blocks already pasted stay: show them before the failure's sentence.
    if (info) ctx.applyInfo(info);
    throw e;
  } finally {
    ctx.progress(null);
  }
  return info;
}

/** Fetched real rows from `from` take the pasted rows in turn; what is left over is returned. */
async function pasteOver(
  ctx: GridCtx,
  rows: string[][],
  from: number,
  fieldsFor: (row: string[]) => { col: number; value: string }[],
): Promise<{ edits: { rid: number; col: number; value: string }[]; left: string[][] }> {
  const page = await fetchRows(ctx, from, rows.length);
  const targets = realRows(ctx, from, page);
  const edits: { rid: number; col: number; value: string }[] = [];
  let i = 0;
  for (const t of targets) {
    if (i >= rows.length) break;
    for (const f of fieldsFor(rows[i]!)) edits.push({ rid: t.rid, ...f });
    i++;
  }
  return { edits, left: rows.slice(i) };
}

export async function pasteCells(ctx: GridCtx): Promise<void> {
  if (readOnlyTable(ctx)) return;
  const text = await ctx.clipboard.read();
  if (text === "") return;
  const rows = parseTsv(text);
  if (rows.length === 0) return;
  const w = Math.max(...rows.map((r) => r.length));
  const own = ctx.lastCopy !== null && text === ctx.lastCopy.text;
  const cursor = ctx.sel.cursor;
  const asNewRows = !cursor || !ctx.movedSinceCopy;
  const startNew = ctx.lastCopy && ctx.lastCopy.table === ctx.table.id ? ctx.lastCopy.startCol : 0;
  const corner = (() => {
    if (asNewRows || !cursor) return null;
    const a = ctx.sel.anchor ?? cursor;
    return { r: Math.min(a.r, cursor.r), c: Math.min(a.c, cursor.c) };
  })();
  const id = ctx.table.id;
  const ncols = ctx.table.columns.length;
  let info: DatasetInfo | null = null;

  if (ctx.colMap) {
    // Pasting follows the shown columns; fields past the last shown column are left out.
    const map = ctx.colMap;
    const g = corner ? corner.c : asNewRows ? startNew : 0;
    const used = Math.max(0, Math.min(w, map.length - g));
    const dropped = w - used;
    const layout = (row: string[]) => {
      const out = Array.from({ length: ncols }, () => "");
      for (let k = 0; k < used; k++) out[map[g + k]!] = row[k] ?? "";
      return out;
    };
    let left = rows;
    if (corner) {
      const r = await pasteOver(ctx, rows, corner.r, (row) => {
        const f: { col: number; value: string }[] = [];
        for (let k = 0; k < used; k++) {
          const v = row[k] ?? "";
          if (own && v === "") continue;
          f.push({ col: map[g + k]!, value: v });
        }
        return f;
      });
      if (r.edits.length > 0) info = await ctx.api.setCells({ id, edits: r.edits });
      left = r.left;
    }
    if (left.length > 0) info = await ctx.api.appendRows({ id, rows: left.map(layout), start_col: 0 });
    if (info) ctx.applyInfo(info);
    ctx.toast(
      dropped > 0
        ? `Pasted ${counted(rows.length, "row")} — ${counted(dropped, "column")} didn't fit the columns showing, so ${dropped === 1 ? "it was" : "they were"} left out`
        : pasted(rows.length),
    );
    return;
  }

  if (!corner) {
    const s = startNew;
    if (s + w > ncols) info = await ctx.api.ensureColumns(id, s + w);
    if (rows.length > 10_000) info = (await inBlocks(ctx, rows, ctx.count, s, false)) ?? info;
    else info = await ctx.api.pasteRows({ id, rows, start_col: s });
    if (info) ctx.applyInfo(info);
    ctx.toast(pasted(rows.length));
    return;
  }

  const { r, c } = corner;
  if (c + w > ncols) info = await ctx.api.ensureColumns(id, c + w);
  const simple = ctx.table.segments.length === 0 && isPlain(ctx.table, ctx.view) && !ctx.view.diffsOnly;
  if (simple) {
    if (rows.length > 10_000) info = (await inBlocks(ctx, rows, r, c, own)) ?? info;
    else info = await ctx.api.pasteBlock({ id, rows, at_row: r, start_col: c, skip_empty: own, snapshot: true });
    if (info) ctx.applyInfo(info);
    ctx.toast(pasted(rows.length));
    return;
  }
  const limit = Math.max(ncols, c + w);
  const over = await pasteOver(ctx, rows, r, (row) => {
    const f: { col: number; value: string }[] = [];
    for (let k = 0; k < row.length && c + k < limit; k++) {
      const v = row[k]!;
      if (own && v === "") continue;
      f.push({ col: c + k, value: v });
    }
    return f;
  });
  let sent = false;
  if (over.edits.length > 0) {
    info = await ctx.api.setCells({ id, edits: over.edits });
    sent = true;
  }
  if (over.left.length > 0) {
    info = await ctx.api.appendRows({ id, rows: over.left, start_col: c });
    sent = true;
  }
  if (info) ctx.applyInfo(info);
  if (sent) ctx.toast(pasted(rows.length));
}

function selectedColumns(ctx: GridCtx): { lo: number; hi: number } | null {
  const all = rangesOrCursor(ctx.sel);
  const cur = ctx.sel.cursor;
  if (!cur) return null;
  let lo = cur.c;
  let hi = cur.c;
  for (const r of all) {
    lo = Math.min(lo, r.c1);
    hi = Math.max(hi, r.c2);
  }
  return { lo, hi };
}

async function cursorRow(ctx: GridCtx) {
  const cur = ctx.sel.cursor!;
  const page = await fetchRows(ctx, cur.r, 1);
  return realRows(ctx, cur.r, page)[0] ?? null;
}

export async function fillColumn(ctx: GridCtx, dir: "down" | "up"): Promise<void> {
  if (readOnlyTable(ctx) || !ctx.sel.cursor) return;
  const cols = selectedColumns(ctx)!;
  const bands = isPlain(ctx.table, ctx.view) ? ctx.table.segments.filter((s) => !s.group).length : 0;
  const row = await cursorRow(ctx);
  if (!row) return;
  const plan = fillRows(dir, { count: ctx.count, bands, grouped: !!ctx.view.group }, { pos: row.pos, num: row.num });
  if ("message" in plan) {
    ctx.toast(plan.message);
    return;
  }
  const req = pageReq(ctx.table.id, ctx.view, 0, 0);
  const rids = await ctx.api.ridsForRows({
    id: req.id,
    rows: plan.positions,
    sort_col: req.sort_col,
    sort_dir: req.sort_dir,
    filter: req.filter,
    conds: req.conds,
    group: req.group,
  });
  if (rids.length === 0) return;
  const values: [number, string][] = [];
  for (let c = cols.lo; c <= cols.hi; c++) values.push([underlying(ctx, c), row.row[c] ?? ""]);
  const info = await ctx.api.fillCells({ id: ctx.table.id, rids, cols: values });
  ctx.applyInfo(info);
  ctx.toast(fillMessage(dir, rids.length, values.length));
}

export async function fillRow(ctx: GridCtx, dir: "right" | "left"): Promise<void> {
  const cur = ctx.sel.cursor;
  if (readOnlyTable(ctx) || !cur) return;
  const n = shownCount(ctx);
  const cols =
    dir === "right"
      ? Array.from({ length: n - cur.c - 1 }, (_, i) => cur.c + 1 + i)
      : Array.from({ length: cur.c }, (_, i) => i);
  if (cols.length === 0) {
    ctx.toast(dir === "right" ? "Already on the last column." : "Already on the first column.");
    return;
  }
  const row = await cursorRow(ctx);
  if (!row) return;
  const v = row.row[cur.c] ?? "";
  const edits = cols
    .filter((c) => (row.row[c] ?? "") !== v)
    .map((c) => ({ rid: row.rid, col: underlying(ctx, c), value: v }));
  if (edits.length === 0) {
    ctx.toast("Those cells already say that.");
    return;
  }
  ctx.applyInfo(await ctx.api.setCells({ id: ctx.table.id, edits }));
  ctx.toast(`Copied ${dir} into ${counted(edits.length, "cell")} ✓`);
}

export async function dateToday(ctx: GridCtx): Promise<void> {
  const cur = ctx.sel.cursor;
  if (readOnlyTable(ctx) || !cur) return;
  const today = (ctx.today ?? isoToday)();
  const row = await cursorRow(ctx);
  if (!row) return;
  if ((row.row[cur.c] ?? "") === today) {
    ctx.toast("That cell already says today.");
    return;
  }
  ctx.applyInfo(
    await ctx.api.setCells({ id: ctx.table.id, edits: [{ rid: row.rid, col: underlying(ctx, cur.c), value: today }] }),
  );
  ctx.toast(`${today} ✓`);
}

export async function clearCells(ctx: GridCtx): Promise<void> {
  if (readOnlyTable(ctx)) return;
  const all = rangesOrCursor(ctx.sel);
  const b = bounds(all);
  if (!b) return;
  const page = await fetchRows(ctx, b.r1, b.r2 - b.r1 + 1);
  const edits: { rid: number; col: number; value: string }[] = [];
  for (const r of realRows(ctx, b.r1, page)) {
    for (let c = b.c1; c <= b.c2; c++) {
      if ((r.row[c] ?? "") !== "" && all.some((x) => inRange(x, r.pos, c)))
        edits.push({ rid: r.rid, col: underlying(ctx, c), value: "" });
    }
  }
  if (edits.length > 0) ctx.applyInfo(await ctx.api.setCells({ id: ctx.table.id, edits }));
}

/** The go-to-row answer as a row index, or the message to show. */
export function gotoRowAnswer(answer: string, rows: number): { row: number } | { message: string } {
  const digits = answer.replace(/\D/g, "");
  const k = digits === "" ? 0 : Number(digits);
  if (k === 0) return { message: "Enter a row number." };
  if (k > rows) return { message: `Row ${k} doesn't exist — this table has ${counted(rows, "row")}.` };
  return { row: k - 1 };
}

/** A count typed into a prompt: its digits and points, rounded down. */
export function howMany(answer: string): number {
  const n = Number.parseFloat(answer.replace(/[^0-9.]/g, ""));
  return Number.isFinite(n) ? Math.floor(n) : 0;
}
