// Row reports: a row's place and neighbours past bands, selected cells by column, a centred row.
import { describe, expect, it, vi } from "vitest";
import { type Page, type PageWindow, EMPTY_WINDOW } from "../../src/base/page";
import { type RowReads, centredTop, findRow, neighbourRow, rowPlace, selectedByColumn } from "../../src/grid/reports";

const band = { id: "s1", ord: 0, label: "", color: "" };
// Positions 10…14: row 7, a band, rows 8 and 9, a group heading.
const win: PageWindow = {
  ...EMPTY_WINDOW,
  start: 10,
  rids: [7, null, 8, 9, null],
  rows: [["a"], [], ["b"], ["c"], []],
  segs: [null, band, null, null, { ...band, id: "g", group: { key: "x", count: 1, folded: false, sums: [] } }],
};

describe("row reports", () => {
  it("a row's place and its neighbours pass over bands and headings", () => {
    expect(rowPlace(win, 8, 40)).toEqual({ index: 12, total: 40 });
    expect(rowPlace(win, 99, 40)).toBeNull();
    const cases: [number, "before" | "after", { rid: number; index: number } | null][] = [
      [8, "before", { rid: 7, index: 10 }],
      [7, "after", { rid: 8, index: 12 }],
      [9, "after", null],
      [7, "before", null],
      [42, "after", null],
    ];
    for (const [rid, dir, want] of cases) expect(neighbourRow(win, rid, dir)).toEqual(want);
  });

  it("selected cells are grouped by underlying column, bands left out", async () => {
    const page: Page = {
      rids: [7, null, 8],
      rows: [["a", "b"], [], ["c", "d"]],
      segs: [null, band, null],
      status: [],
      tints: [],
      nums: [],
    };
    const fetch = vi.fn(async () => page);
    // Shown column 0 is underlying 3, shown 1 is underlying 1.
    const got = await selectedByColumn(
      [
        { r1: 10, r2: 12, c1: 0, c2: 0 },
        { r1: 12, r2: 12, c1: 1, c2: 1 },
      ],
      (c) => [3, 1][c]!,
      fetch,
    );
    expect(fetch).toHaveBeenCalledWith(10, 3);
    expect(got).toEqual([
      { col: 1, rids: [8] },
      { col: 3, rids: [7, 8] },
    ]);
    expect(await selectedByColumn([], (c) => c, fetch)).toEqual([]);
  });

  it("a centred row stays on screen however tall the table", () => {
    // 600 px of viewport show 20 rows: the row lands in the middle, not scaled out of sight.
    for (const row of [0, 5, 500_000, 9_999_999]) {
      const top = centredTop(row, 600);
      expect(row * 30).toBeGreaterThanOrEqual(top);
      expect(row * 30 + 30).toBeLessThanOrEqual(top + 600);
    }
  });
});

describe("finding a row by its id", () => {
  // A table of rows 1…6 with a band before rows 3 and 5; row 6 was deleted, row 4 is hidden by the search.
  const order = [1, 2, 3, 4, 5];
  const lines: [number | null, boolean][] = [
    [1, false],
    [2, false],
    [null, true],
    [3, false],
    [null, true],
    [4, false],
    [5, false],
  ];
  const reads = (view: "plain" | "search" | "sorted"): RowReads => {
    const data = view === "search" ? order.filter((r) => r !== 4) : view === "sorted" ? [...order].reverse() : order;
    return {
      dataIndex: vi.fn(async (rid: number) => (data.includes(rid) ? data.indexOf(rid) : null)),
      exists: vi.fn(async (rid: number) => order.includes(rid)),
      page: vi.fn(async (offset: number, limit: number) => {
        const l = lines.slice(offset, offset + limit);
        return {
          rids: l.map(([r]) => r),
          rows: l.map(() => []),
          segs: l.map(([, b]) => (b ? band : null)),
          status: [],
          tints: [],
          nums: [],
        };
      }),
    };
  };

  it("lands on the row itself past bands, a sort and a search, and says why it can't", async () => {
    const cases: [string, number, "plain" | "search" | "sorted", number, boolean, unknown][] = [
      ["a row after both bands", 5, "plain", 2, false, { pos: 6 }],
      ["a row after one band", 3, "plain", 2, false, { pos: 3 }],
      ["a row before any band", 2, "plain", 2, false, { pos: 1 }],
      ["sorted: no bands are drawn", 5, "sorted", 0, false, { pos: 0 }],
      ["hidden by the search", 4, "search", 0, false, { missing: "hidden" }],
      ["deleted", 6, "search", 0, false, { missing: "gone" }],
      ["grouped, not loaded", 3, "plain", 0, true, { missing: "grouped" }],
      ["grouped, deleted", 6, "plain", 0, true, { missing: "gone" }],
    ];
    for (const [what, rid, view, bands, grouped, want] of cases)
      expect(await findRow(EMPTY_WINDOW, rid, { bands, grouped }, reads(view)), what).toEqual(want);
  });

  it("the loaded window answers without a native read", async () => {
    const r = reads("plain");
    expect(await findRow(win, 8, { bands: 2, grouped: true }, r)).toEqual({ pos: 12 });
    expect(r.dataIndex).not.toHaveBeenCalled();
    expect(r.exists).not.toHaveBeenCalled();
  });
});
