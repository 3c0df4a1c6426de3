// The grid's columns: sharing spare room, kept widths, frozen offsets, preview scope and ghost columns.
import { describe, expect, it } from "vitest";
import { ADDCOL_W, ROWNUM_W, type ColumnInput, columnLayout, widthKey } from "../../src/grid/columns";
import type { ToolPreview } from "../../src/grid/preview";

const columns = [{ name: "Name" }, { name: "Email" }, { name: "Total" }, { name: "Notes" }];
const input = (more: Partial<ColumnInput> = {}): ColumnInput => ({
  tableId: "ds1",
  columns,
  shown: [0, 1, 2, 3],
  widthMap: {},
  comparison: false,
  viewportW: 800,
  frozen: 0,
  preview: null,
  ...more,
});
const ghost = (after: number) => ({
  after,
  name: "",
  fn: (s: string) => s.toUpperCase(),
  typed: new Map<number, string>(),
});
const preview = (p: Partial<ToolPreview>): ToolPreview => ({
  cells: new Map(),
  scopeCols: new Set(),
  goneRows: new Set(),
  current: null,
  ghosts: [],
  ...p,
});

describe("the grid's columns", () => {
  it("share the spare room of the viewport, past the row numbers and the add-column cell", () => {
    const l = columnLayout(input({ shown: [0, 1, 2] }));
    expect(l.widths).toEqual([170, 170, 170]);
    // (800 − 96 − 44) ÷ 3
    expect(l.colW).toEqual([220, 220, 220]);
    expect(l.natural).toBe(800);
  });

  it("keep the widths set for the table's columns by name, and overflow the viewport when wide", () => {
    const l = columnLayout(input({ widthMap: { [widthKey("ds1", "Email")]: 300, [widthKey("ds2", "Name")]: 90 } }));
    expect(l.widths).toEqual([170, 300, 170, 170]);
    expect(l.colW).toEqual(l.widths);
    expect(l.natural).toBe(ROWNUM_W + ADDCOL_W + 810);
  });

  it("a comparison has no add-column cell", () => {
    expect(columnLayout(input({ shown: [0], comparison: true })).colW).toEqual([800 - ROWNUM_W]);
  });

  it("frozen columns stick at the running sum of the widths before them", () => {
    const l = columnLayout(input({ frozen: 2, widthMap: { [widthKey("ds1", "Name")]: 250 } }));
    expect(l.frozenN).toBe(2);
    expect(l.frozenLeft).toEqual([ROWNUM_W, ROWNUM_W + 250]);
    expect(l.cellStyle(1, 170, 4)).toEqual({
      width: 170,
      position: "sticky",
      left: ROWNUM_W + 250,
      zIndex: 4,
      background: "var(--grid-bg)",
    });
    expect(l.cellStyle(2, 170, 4)).toEqual({ width: 170 });
    expect([0, 1, 2].map((c) => l.frozenClass(c))).toEqual([" frz", " frz frozen-edge", ""]);
  });

  it("freeze no more columns than are shown", () => {
    expect(columnLayout(input({ shown: [0, 1], frozen: 5 })).frozenN).toBe(2);
    expect(columnLayout(input({ frozen: -1 })).frozenN).toBe(0);
  });

  it("mark the columns a preview works on, by underlying column", () => {
    const l = columnLayout(input({ shown: [2, 0, 1], preview: preview({ scopeCols: new Set([0]) }) }));
    expect([0, 1, 2].map((c) => l.frozenClass(c))).toEqual(["", " pv-scope", ""]);
  });

  it("place ghost columns after the column they follow, computing from its values", () => {
    const p = preview({ ghosts: [ghost(0), ghost(0)] });
    const l = columnLayout(input({ shown: [1, 0, 2, 3], preview: p }));
    expect(l.ghosts).toHaveLength(2);
    expect(l.slot).toBe(2);
    expect(l.ghostSource(["e", "n", "t", "x"])).toBe("n");
    // Each ghost takes its 170 px out of the spare room: (800 − 96 − 44 − 340) ÷ 4 is less than 170.
    expect(l.colW).toEqual([170, 170, 170, 170]);
    // A ghost after a column not shown computes from nothing.
    expect(columnLayout(input({ shown: [1, 2], preview: p })).ghostSource(["e", "t"])).toBe("");
  });
});
