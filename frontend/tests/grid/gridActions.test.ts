// The grid's key actions and handle: moves, edges, clearing, go to row, deleting what is staged.
import { describe, expect, it, vi } from "vitest";
import { peopleTable } from "../support/people";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(async () => null),
  shellCall: vi.fn(async () => null),
}));

import { SHELL, shellCall } from "../../src/api/bridge";
import { type ActionCtx, gridHandle, runAction } from "../../src/grid/gridActions";
import type { PageWindow } from "../../src/base/page";
import { NO_SELECTION, type Selection } from "../../src/grid/selection";
import type { DatasetInfo } from "../../src/base/table";

const table = (kind = "data"): DatasetInfo => peopleTable({ rows: 50, kind });

// Positions 10–12 are loaded: two rows around a section band.
const win: PageWindow = {
  start: 10,
  rids: [11, null, 13],
  rows: [["Ann", "a@x.org", "1"], [], ["Bo", "b@x.org", "2"]],
  segs: [null, { id: "s1", ord: 0, label: "", color: "" }, null],
  status: [],
  tints: [],
  nums: [11, null, 12],
  diffs: [],
};

const at = (r: number, c: number): Selection => ({ ...NO_SELECTION, cursor: { r, c }, anchor: { r, c } });

/** A context whose setters keep what they were given, and whose api answers nothing. */
function fake(more: Partial<ActionCtx> = {}) {
  let sel: Selection = more.sel ?? NO_SELECTION;
  const api = { queryPage: vi.fn(async () => ({ rids: [], rows: [], segs: [], status: [], tints: [], nums: [] })) };
  const x: ActionCtx = {
    api: api as never,
    table: table(),
    view: { sort: null, filter: null, conds: [], group: null, diffsOnly: false },
    count: 50,
    shown: [0, 1, 2],
    colMap: null,
    sticky: false,
    comparison: false,
    sel,
    setSel: vi.fn((s: Selection | ((s: Selection) => Selection)) => void (sel = typeof s === "function" ? s(sel) : s)),
    setCursor: vi.fn((s: Selection) => void (sel = s)),
    moved: { current: false },
    lastCopy: { current: null },
    staged: null,
    setStaged: vi.fn(),
    win,
    winRef: { current: win },
    selectedRids: [],
    scroller: { current: null },
    portW: 800,
    portH: 600,
    scrollToTop: vi.fn(),
    scrollSide: vi.fn(),
    startEdit: vi.fn(),
    setPeek: vi.fn(),
    prompt: vi.fn(async () => null),
    toast: vi.fn(),
    report: vi.fn(async (p: Promise<void>) => p),
    applyInfo: vi.fn(),
    onProgress: vi.fn(),
    onSelectedRows: vi.fn(),
    confirmDelete: true,
    confirm: vi.fn(async () => true),
    insertRow: vi.fn(async () => {}),
    addColumns: vi.fn(async () => null),
    onOpenRow: vi.fn(),
    totals: { totalOps: ["sum", "none", "avg"], setTotalMenu: vi.fn() },
    ...more,
  };
  return { x, api, sel: () => sel };
}

describe("the grid's key actions", () => {
  it("answer false for what isn't a grid action", () => {
    const { x } = fake();
    expect(runAction(x, "openFile")).toBe(false);
    expect(x.setCursor).not.toHaveBeenCalled();
    expect(runAction(x, "navDown")).toBe(true);
  });

  it("put the cursor on the first cell when there is none, move it, and extend from the anchor", () => {
    const f = fake();
    runAction(f.x, "navDown");
    expect(f.sel().cursor).toEqual({ r: 0, c: 0 });
    f.x.sel = f.sel();
    runAction(f.x, "navDown");
    expect(f.sel().cursor).toEqual({ r: 1, c: 0 });
    const g = fake({ sel: at(3, 1) });
    runAction(g.x, "extRight");
    expect(g.sel()).toMatchObject({ cursor: { r: 3, c: 2 }, anchor: { r: 3, c: 1 } });
  });

  it("go to the edges of the view, scrolling sideways for the first and last column", () => {
    const f = fake({ sel: at(3, 1) });
    runAction(f.x, "navBottom");
    expect(f.sel().cursor).toEqual({ r: 49, c: 1 });
    const g = fake({ sel: at(3, 1) });
    runAction(g.x, "navRowEnd");
    expect(g.x.scrollSide).toHaveBeenCalledWith("end");
    expect(g.sel().cursor).toEqual({ r: 3, c: 2 });
    const h = fake({ sel: at(3, 1) });
    runAction(h.x, "extEdgeLeft");
    expect(h.x.scrollSide).toHaveBeenCalledWith("start");
    expect(h.sel()).toMatchObject({ cursor: { r: 3, c: 0 }, anchor: { r: 3, c: 1 } });
  });

  it("scroll a screen sideways: the viewport past the row numbers, at least 80 px", () => {
    const f = fake();
    runAction(f.x, "screenRight");
    expect(f.x.scrollSide).toHaveBeenCalledWith(800 - 96);
    const g = fake({ portW: 120 });
    runAction(g.x, "screenLeft");
    expect(g.x.scrollSide).toHaveBeenCalledWith(-80);
    expect(g.x.setCursor).not.toHaveBeenCalled();
  });

  it("a move that drops the selected rows tells the main screen, only when rows were selected", () => {
    const rows = { ...at(3, 0), ranges: [{ r1: 3, c1: 0, r2: 3, c2: 2 }] };
    const f = fake({ sel: rows, selectedRids: [4] });
    runAction(f.x, "navDown");
    expect(f.x.onSelectedRows).toHaveBeenCalledWith([]);
    const g = fake({ sel: rows, selectedRids: [] });
    runAction(g.x, "navDown");
    expect(g.x.onSelectedRows).not.toHaveBeenCalled();
  });

  it("clearing the selection drops ranges, staging and selected rows, and says so", () => {
    const f = fake({
      sel: { ...at(3, 0), ranges: [{ r1: 1, c1: 0, r2: 3, c2: 2 }] },
      staged: { kind: "rows", a: 1, b: 2 },
    });
    runAction(f.x, "clearSelection");
    expect(f.sel().ranges).toEqual([]);
    expect(f.sel().cursor).toEqual({ r: 3, c: 0 });
    expect(f.x.setStaged).toHaveBeenCalledWith(null);
    expect(f.x.onSelectedRows).toHaveBeenCalledWith([]);
    expect(f.x.toast).toHaveBeenCalledWith("Selection cleared");
  });

  it("a comparison selects no rows or all, goes to no row and deletes nothing", async () => {
    const f = fake({ table: table("comparison"), comparison: true, sel: at(10, 0) });
    for (const a of ["selectRow", "selectAll", "fillDown", "gotoRow", "deleteContents"])
      expect(runAction(f.x, a)).toBe(true);
    expect(f.x.setSel).not.toHaveBeenCalled();
    expect(f.x.prompt).not.toHaveBeenCalled();
    expect(f.x.report).not.toHaveBeenCalled();
    // Selecting a column still works.
    runAction(f.x, "selectCol");
    expect(f.x.setSel).toHaveBeenCalledTimes(1);
  });

  it("PgDn and PgUp move the cursor by the rows a page shows, and Shift extends", () => {
    // 600 px less the 34 px header hold 18 rows of 30 px; a page keeps one row in view.
    const cases: [string, number, Selection["anchor"]][] = [
      ["pageDown", 20, { r: 3, c: 1 }],
      ["pageUp", 0, { r: 3, c: 1 }],
      ["extPageDown", 20, { r: 3, c: 1 }],
    ];
    for (const [action, r, anchor] of cases) {
      const f = fake({ sel: at(3, 1) });
      expect(runAction(f.x, action), action).toBe(true);
      expect(f.sel().cursor, action).toEqual({ r, c: 1 });
      if (action.startsWith("ext")) expect(f.sel().anchor, action).toEqual(anchor);
    }
    const near = fake({ sel: at(45, 0) });
    runAction(near.x, "pageDown");
    expect(near.sel().cursor).toEqual({ r: 49, c: 0 });
  });

  it("Ctrl+X copies the cells, then clears them; a comparison is left alone", async () => {
    const order: string[] = [];
    const f = fake({
      sel: at(10, 0),
      report: vi.fn(async (p: Promise<void>) => p.catch((e) => void order.push(String(e)))),
    });
    f.api.queryPage.mockResolvedValue({
      rids: [11],
      rows: [["Ann", "a@x.org", "1"]],
      segs: [null],
      status: [null],
      tints: [],
      nums: [11],
    } as never);
    (f.api as Record<string, unknown>).setCells = vi.fn(async () => (order.push("cleared"), table()));
    vi.mocked(shellCall).mockImplementation(async (name: string, args?: unknown) => {
      if (name === SHELL.clipboardWrite || JSON.stringify(args ?? {}).includes("Ann")) order.push("copied");
      return null;
    });
    runAction(f.x, "cutCells");
    await vi.waitFor(() => expect(order).toContain("cleared"));
    expect(order.indexOf("copied")).toBeLessThan(order.indexOf("cleared"));
    const g = fake({ sel: at(10, 0), comparison: true });
    runAction(g.x, "cutCells");
    expect(g.x.report).not.toHaveBeenCalled();
  });

  it("edit and expand the cursor cell; a band has nothing to expand", () => {
    const f = fake({ sel: at(12, 1) });
    runAction(f.x, "editCell");
    expect(f.x.startEdit).toHaveBeenCalledWith(12, 1);
    runAction(f.x, "expandCell");
    expect(f.x.setPeek).toHaveBeenCalledWith({ name: "Email", value: "b@x.org", x: 0, y: 0 });
    const g = fake({ sel: at(11, 1) });
    runAction(g.x, "expandCell");
    expect(g.x.setPeek).not.toHaveBeenCalled();
  });

  it("go to a typed row, or say why not", async () => {
    const f = fake({ prompt: vi.fn(async () => "row 7") });
    runAction(f.x, "gotoRow");
    await vi.waitFor(() => expect(f.x.scrollToTop).toHaveBeenCalledWith(6 * 30));
    expect(f.x.prompt).toHaveBeenCalledWith("Go to row (1–50)", "Go");
    expect(f.sel()).toMatchObject({ cursor: { r: 6, c: 0 }, ranges: [] });
    const g = fake({ prompt: vi.fn(async () => "99") });
    runAction(g.x, "gotoRow");
    await vi.waitFor(() => expect(g.x.toast).toHaveBeenCalledWith("Row 99 doesn't exist — this table has 50 rows."));
    expect(g.x.scrollToTop).not.toHaveBeenCalled();
  });

  it("Delete removes what is staged instead of clearing cells", async () => {
    const deleteColumn = vi.fn(async () => table());
    const f = fake({ staged: { kind: "cols", a: 0, b: 1 }, colMap: [2, 0, 1], shown: [2, 0, 1], confirmDelete: false });
    (f.x.api as unknown as Record<string, unknown>).deleteColumn = deleteColumn;
    runAction(f.x, "deleteContents");
    await vi.waitFor(() => expect(f.x.setStaged).toHaveBeenCalledWith(null));
    // Highest underlying column first.
    expect(deleteColumn.mock.calls).toEqual([
      ["ds1", 2],
      ["ds1", 0],
    ]);
    expect(f.x.confirm).not.toHaveBeenCalled();
    expect(f.api.queryPage).not.toHaveBeenCalled();
  });
});

describe("the grid's handle", () => {
  it("goes to a cell by underlying column, clamped, with its row near the middle", () => {
    const f = fake({ shown: [2, 0, 1], colMap: [2, 0, 1] });
    gridHandle(f.x).gotoCell(80, 0);
    expect(f.x.scrollToTop).toHaveBeenCalledWith(expect.any(Number));
    expect(f.sel()).toMatchObject({ cursor: { r: 49, c: 1 }, anchor: { r: 49, c: 1 }, ranges: [] });
    expect(f.x.moved.current).toBe(true);
    // A column not shown puts the cursor on the first.
    gridHandle(f.x).gotoCell(3, 7);
    expect(f.sel().cursor).toEqual({ r: 3, c: 0 });
  });

  it("reads the cursor's row id from the loaded window; a band has none", () => {
    expect(gridHandle(fake({ sel: at(12, 0) }).x).cursorRid()).toBe(13);
    expect(gridHandle(fake({ sel: at(11, 0) }).x).cursorRid()).toBeNull();
    expect(gridHandle(fake().x).cursorRid()).toBeNull();
  });

  it("reports staged columns as underlying positions, highest first, and clears them", () => {
    const f = fake({ staged: { kind: "cols", a: 2, b: 0 }, colMap: [2, 0, 1], shown: [2, 0, 1] });
    const h = gridHandle(f.x);
    expect(h.stagedKind()).toBe("cols");
    expect(h.stagedCols()).toEqual([2, 1, 0]);
    h.clearStaged();
    expect(f.x.setStaged).toHaveBeenCalledWith(null);
    expect(h.run("nothing")).toBe(false);
  });

  it("steps to the neighbouring row inside the window, then one position at a time past it", async () => {
    const f = fake();
    const h = gridHandle(f.x);
    // From 12 back over the band at 11 to row 11 at 10, read from the window alone.
    expect(await h.stepRow(12, "before")).toEqual({ rid: 11, index: 10, total: 50 });
    expect(f.api.queryPage).not.toHaveBeenCalled();
    // Past the window: 13 is a band, 14 a row.
    (f.api.queryPage as ReturnType<typeof vi.fn>).mockImplementation(async (req: { offset: number }) =>
      req.offset === 13
        ? {
            rids: [null],
            rows: [[]],
            segs: [{ id: "s2", ord: 1, label: "", color: "" }],
            status: [],
            tints: [],
            nums: [],
          }
        : { rids: [99], rows: [["Cy"]], segs: [null], status: [], tints: [], nums: [] },
    );
    expect(await h.stepRow(12, "after")).toEqual({ rid: 99, index: 14, total: 50 });
    expect(
      f.api.queryPage.mock.calls.map((c) => (c as unknown as [{ offset: number; limit: number }])[0]),
    ).toMatchObject([
      { offset: 13, limit: 1 },
      { offset: 14, limit: 1 },
    ]);
    // Nothing past either end, and a failed read steps nowhere.
    expect(await h.stepRow(49, "after")).toBeNull();
    expect(await h.stepRow(0, "before")).toBeNull();
    f.api.queryPage.mockRejectedValue(new Error("gone"));
    expect(await h.stepRow(12, "after")).toBeNull();
  });

  it("finds a row past the window in the grid's own view: its sort and search, then past the bands", async () => {
    const band = { id: "s9", ord: 2, label: "", color: "" };
    const rowsForRids = vi.fn(async () => [20]);
    const rowIndex = vi.fn(async () => 20);
    const queryPage = vi.fn(async () => ({
      rids: [null, 77],
      rows: [[], ["Di"]],
      segs: [band, null],
      status: [],
      tints: [],
      nums: [],
    }));
    const api = { rowsForRids, rowIndex, queryPage } as never;
    const sorted = fake({
      api,
      view: { sort: { col: 1, dir: "desc" }, filter: "x", conds: [], group: null, diffsOnly: false },
    });
    expect(await gridHandle(sorted.x).findRow(77)).toEqual({ pos: 20 });
    expect(rowsForRids).toHaveBeenCalledWith({
      id: sorted.x.table.id,
      rids: [77],
      sort_col: 1,
      sort_dir: "desc",
      filter: "x",
      conds: [],
    });
    expect(queryPage).not.toHaveBeenCalled();
    // The plain view of a table with one band reads two lines from the row's data index.
    const banded = fake({ api, table: { ...table(), segments: [band] } });
    expect(await gridHandle(banded.x).findRow(77)).toEqual({ pos: 21 });
    expect(queryPage).toHaveBeenCalledWith(expect.objectContaining({ offset: 20, limit: 2 }));
    // Not in the view, but still in the table: the search hides it.
    rowsForRids.mockResolvedValueOnce([null] as never);
    expect(await gridHandle(sorted.x).findRow(77)).toEqual({ missing: "hidden" });
  });

  it("opens the totals menu under a column and tells its total", () => {
    const f = fake();
    const h = gridHandle(f.x);
    h.openTotals(2, 40, 50);
    expect(f.x.totals.setTotalMenu).toHaveBeenCalledWith({ col: 2, x: 40, y: 50 });
    expect([h.totalOf(0), h.totalOf(1), h.totalOf(9)]).toEqual(["sum", "none", "none"]);
  });
});
