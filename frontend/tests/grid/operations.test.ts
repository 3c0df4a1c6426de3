// Grid operations on a table in memory: fill, copy, paste in blocks, today's date, go to row.
import { describe, expect, it, vi } from "vitest";
import {
  type GridApi,
  type GridCtx,
  copyCells,
  dateToday,
  fillColumn,
  gotoRowAnswer,
  pasteCells,
} from "../../src/grid/operations";
import { EMPTY_WINDOW, type Page, type Segment } from "../../src/base/page";
import { type Selection } from "../../src/grid/selection";
import { type DatasetInfo, PLAIN_VIEW } from "../../src/base/table";

// A table in memory: data rows with ids, and section bands before some of them.
function fakeTable(rows: string[][], bandsBefore: number[] = []) {
  const data = rows.map((r, i) => ({ rid: 100 + i, cells: [...r] }));
  const entries = () => {
    const out: ({ seg: Segment } | { rid: number; cells: string[]; num: number })[] = [];
    data.forEach((d, i) => {
      if (bandsBefore.includes(i)) out.push({ seg: { id: `s${i}`, ord: i, label: "", color: "" } });
      out.push({ rid: d.rid, cells: d.cells, num: i + 1 });
    });
    return out;
  };
  const info = (): DatasetInfo => ({
    id: "ds1",
    name: "T",
    columns: (rows[0] ?? []).map((_, i) => ({ name: `C${i}`, type: "text", tag: "" })),
    rows: data.length,
    segments: bandsBefore.map((i) => ({ id: `s${i}`, ord: i, label: "", color: "" })),
    kind: "data",
  });
  const api: GridApi = {
    queryPage: vi.fn(async (req) => {
      const e = entries().slice(req.offset, req.offset + req.limit);
      const p: Page = { rids: [], rows: [], segs: [], status: [], tints: [], nums: [] };
      for (const x of e) {
        p.rids.push("seg" in x ? null : x.rid);
        p.rows.push("seg" in x ? [] : [...x.cells]);
        p.segs.push("seg" in x ? x.seg : null);
        p.nums.push("seg" in x ? null : x.num);
      }
      return p;
    }),
    // Ungrouped positions count data rows only, from 1.
    ridsForRows: vi.fn(async (req) =>
      (req["rows"] as number[]).map((p) => data[p - 1]?.rid).filter((x): x is number => x !== undefined),
    ),
    setCells: vi.fn(async (req) => {
      for (const e of req.edits) data.find((d) => d.rid === e.rid)!.cells[e.col] = e.value;
      return info();
    }),
    fillCells: vi.fn(async (req) => {
      for (const rid of req.rids) for (const [c, v] of req.cols) data.find((d) => d.rid === rid)!.cells[c] = v;
      return info();
    }),
    pasteBlock: vi.fn(async () => info()),
    pasteRows: vi.fn(async () => info()),
    appendRows: vi.fn(async (req) => {
      for (const r of req.rows) data.push({ rid: 100 + data.length, cells: r });
      return info();
    }),
    ensureColumns: vi.fn(async () => info()),
    copyRows: vi.fn(async () => []),
    tableTsv: vi.fn(async () => ""),
  };
  return { data, info, api, count: () => entries().length };
}

function ctxFor(t: ReturnType<typeof fakeTable>, sel: Selection, more: Partial<GridCtx> = {}) {
  let clip = "";
  const toasts: string[] = [];
  const ctx: GridCtx = {
    api: t.api,
    table: t.info(),
    view: PLAIN_VIEW,
    count: t.count(),
    colMap: null,
    sel,
    window: EMPTY_WINDOW,
    selectedRids: [],
    lastCopy: null,
    movedSinceCopy: true,
    toast: (m) => toasts.push(m),
    applyInfo: () => {},
    progress: () => {},
    copied: (c) => {
      ctx.lastCopy = c;
      ctx.movedSinceCopy = false;
    },
    clipboard: { write: async (x) => void (clip = x), read: async () => clip },
    today: () => "2024-06-17",
    ...more,
  };
  return { ctx, toasts, clip: () => clip, setClip: (x: string) => (clip = x) };
}

const at = (r: number, c: number, r2 = r, c2 = c): Selection => ({
  cursor: { r: r2, c: c2 },
  anchor: { r, c },
  ranges: [],
});

describe("fill down and up", () => {
  it("with section bands, fills every data row below the cursor and none above", async () => {
    // Entries: band, r0, r1, band, r2 (cursor), r3, r4.
    const t = fakeTable(
      [
        ["a", "x"],
        ["b", "x"],
        ["c", "y"],
        ["d", "x"],
        ["e", "x"],
      ],
      [0, 2],
    );
    const { ctx, toasts } = ctxFor(t, at(4, 0, 4, 1));
    await fillColumn(ctx, "down");
    expect(t.data.map((d) => d.cells.join(""))).toEqual(["ax", "bx", "cy", "cy", "cy"]);
    expect(toasts).toEqual(["Copied down into 2 rows across 2 columns ✓"]);
    const up = ctxFor(t, at(4, 0));
    await fillColumn(up.ctx, "up");
    expect(t.data.map((d) => d.cells[0])).toEqual(["c", "c", "c", "c", "c"]);
  });

  it("on the last row says so and sends nothing", async () => {
    const t = fakeTable([["a"], ["b"]]);
    const { ctx, toasts } = ctxFor(t, at(1, 0));
    await fillColumn(ctx, "down");
    expect(toasts).toEqual(["Already on the last row."]);
    expect(t.api.fillCells).not.toHaveBeenCalled();
  });
});

describe("copy and paste", () => {
  it("a value with a tab goes out quoted and comes back whole into one cell", async () => {
    const t = fakeTable([
      ["a\tb", "x"],
      ["c", "y"],
    ]);
    const s = ctxFor(t, at(0, 0));
    await copyCells(s.ctx);
    expect(s.clip()).toBe('"a\tb"');
    expect(s.toasts).toEqual(["Copied 1 row ✓"]);
    const p = ctxFor(t, at(1, 1));
    p.setClip(s.clip());
    await pasteCells(p.ctx);
    expect(t.api.pasteBlock).toHaveBeenCalledWith({
      id: "ds1",
      rows: [["a\tb"]],
      at_row: 1,
      start_col: 1,
      skip_empty: false,
      snapshot: true,
    });
  });

  it("pasting the last copy with the cursor unmoved appends rows at the copied column", async () => {
    const t = fakeTable([
      ["a", "b"],
      ["c", "d"],
    ]);
    const s = ctxFor(t, at(0, 1, 1, 1));
    await copyCells(s.ctx);
    await pasteCells(s.ctx);
    expect(t.api.pasteRows).toHaveBeenCalledWith({ id: "ds1", rows: [["b"], ["d"]], start_col: 1 });
    expect(s.toasts.at(-1)).toBe("Pasted 2 rows ✓");
  });

  it("25,000 rows go in three blocks, the first with the snapshot, with progress", async () => {
    const t = fakeTable([["a"], ["b"]]);
    const progress: unknown[] = [];
    const s = ctxFor(t, at(0, 0), { progress: (p) => progress.push(p) });
    s.setClip(Array.from({ length: 25_000 }, (_, i) => `v${i}`).join("\n"));
    await pasteCells(s.ctx);
    const calls = vi.mocked(t.api.pasteBlock).mock.calls.map(([r]) => [r.rows.length, r.at_row, r.snapshot]);
    expect(calls).toEqual([
      [10_000, 0, true],
      [10_000, 10_000, false],
      [5_000, 20_000, false],
    ]);
    expect(progress).toEqual([
      { done: 0, total: 25_000 },
      { done: 10_000, total: 25_000 },
      { done: 20_000, total: 25_000 },
      { done: 25_000, total: 25_000 },
      null,
    ]);
  });

  it("with hidden columns, fields past the last shown column are left out", async () => {
    const t = fakeTable([
      ["a", "b", "c"],
      ["d", "e", "f"],
    ]);
    // Shown: column 2 then column 0; the cursor on the last shown column.
    const s = ctxFor(t, at(0, 1), { colMap: [2, 0] });
    s.setClip("1\t2\t3\n4\t5\t6\n7\t8\t9");
    await pasteCells(s.ctx);
    expect(t.api.setCells).toHaveBeenCalledWith({
      id: "ds1",
      edits: [
        { rid: 100, col: 0, value: "1" },
        { rid: 101, col: 0, value: "4" },
      ],
    });
    expect(t.api.appendRows).toHaveBeenCalledWith({ id: "ds1", rows: [["7", "", ""]], start_col: 0 });
    expect(s.toasts).toEqual(["Pasted 3 rows — 2 columns didn't fit the columns showing, so they were left out"]);
  });

  it("over a table with sections, each pasted row lands on a data row", async () => {
    const t = fakeTable([["a"], ["b"], ["c"]], [1]);
    const s = ctxFor(t, at(0, 0));
    s.setClip("x\ny\nz\nw");
    await pasteCells(s.ctx);
    expect(t.data.map((d) => d.cells[0])).toEqual(["x", "y", "z", "w"]);
  });

  it("failure part-way clears the progress and keeps what was pasted", async () => {
    const t = fakeTable([["a"]]);
    const progress: unknown[] = [];
    const applied: unknown[] = [];
    const s = ctxFor(t, at(0, 0), { progress: (p) => progress.push(p), applyInfo: (i) => applied.push(i) });
    const first = { ...t.info(), rows: 10_000 };
    vi.mocked(t.api.pasteBlock).mockResolvedValueOnce(first).mockRejectedValueOnce(new Error("This row is locked"));
    s.setClip(Array.from({ length: 15_000 }, () => "v").join("\n"));
    await expect(pasteCells(s.ctx)).rejects.toThrow("This row is locked");
    expect(progress.at(-1)).toBeNull();
    // The grid shows the block that went in.
    expect(applied).toEqual([first]);
  });
});

describe("small edits", () => {
  it("today's date into a cell that already has it changes nothing", async () => {
    const t = fakeTable([["2024-06-17"]]);
    const s = ctxFor(t, at(0, 0));
    await dateToday(s.ctx);
    expect(s.toasts).toEqual(["That cell already says today."]);
    expect(t.api.setCells).not.toHaveBeenCalled();
  });

  it.each([
    ["", { message: "Enter a row number." }],
    ["0", { message: "Enter a row number." }],
    ["11", { message: "Row 11 doesn't exist — this table has 10 rows." }],
    ["row 1,0", { row: 9 }],
    ["1", { row: 0 }],
  ])("go to row %j", (answer, out) => {
    expect(gotoRowAnswer(answer, 10)).toEqual(out);
  });

  it("a one-row table says row, not rows", () => {
    expect(gotoRowAnswer("2", 1)).toEqual({ message: "Row 2 doesn't exist — this table has 1 row." });
  });
});
