// Rulers: the row ruler's step and marks, and the column ruler's with frozen and preview columns.
import { describe, expect, it } from "vitest";
import { colRuler, rowRuler, rowStep } from "../../src/grid/rulers";

describe("row ruler", () => {
  it.each([
    [0, 5],
    [600, 5],
    [2_400, 10],
    [2_401, 20],
    [7_200, 50],
    [30 * 8 * 5_000, 5_000],
    [30 * 8 * 5_001, 5_000],
  ])("a %d px viewport steps by %d", (h, step) => expect(rowStep(h)).toBe(step));

  const base = { count: 1_000, top: 0, viewportH: 600, contentH: 30_064, headerH: 34 };
  it.each([
    [
      "top of the table",
      base,
      [
        ["5", 169],
        ["10", 319],
        ["15", 469],
      ],
    ],
    // Row 1,000 sits under the header, so the first mark is 1,005, with its separator.
    [
      "scrolled down",
      { ...base, count: 1_000_000, top: 30_000 },
      [
        ["1,005", 169],
        ["1,010", 319],
        ["1,015", 469],
      ],
    ],
    [
      "a measured header moves the marks",
      { ...base, headerH: 40 },
      [
        ["5", 175],
        ["10", 325],
        ["15", 475],
      ],
    ],
    [
      "nothing past the last row",
      { ...base, count: 12, contentH: 700 },
      [
        ["5", 169],
        ["10", 319],
      ],
    ],
  ])("%s", (_, p, want) => expect(rowRuler(p)!.map((m) => [m.label, m.at])).toEqual(want));

  it.each([
    ["content only 4 px taller", { ...base, contentH: 604 }],
    ["a single row", { ...base, count: 1 }],
  ])("doesn't show with %s", (_, p) => expect(rowRuler(p)).toBeNull());
});

describe("column ruler", () => {
  const cols = (n: number, w: number) => Array.from({ length: n }, (_, i) => ({ w, n: i + 1 }));
  const base = { frozen: 0, rowNumW: 96, left: 0, viewportW: 800 };

  it("marks every column of wide columns at its centre, numbered from 1", () => {
    const m = colRuler({ ...base, cols: cols(20, 170), contentW: 96 + 20 * 170 + 44 })!;
    expect(m.slice(0, 4).map((x) => [x.label, x.at])).toEqual([
      ["1", 181],
      ["2", 351],
      ["3", 521],
      ["4", 691],
    ]);
    expect(m).toHaveLength(4);
  });

  it("marks every k-th of narrow columns and follows the sideways scroll", () => {
    // Average width about 60 px on a 2,000 px viewport: every 5th column.
    const m = colRuler({ ...base, viewportW: 2_000, left: 600, cols: cols(100, 60), contentW: 96 + 6_000 + 44 })!;
    expect(m.map((x) => x.label).slice(0, 3)).toEqual(["15", "20", "25"]);
    expect(m[0]!.at).toBe(96 + 14 * 60 - 600 + 30);
  });

  it("keeps frozen columns in place and hides columns scrolled under them", () => {
    const m = colRuler({ ...base, frozen: 1, left: 170, cols: cols(8, 170), contentW: 96 + 8 * 170 + 44 })!;
    // Column 2 has slid under the frozen column 1.
    expect(m.map((x) => [x.label, x.at])).toEqual([
      ["1", 181],
      ["3", 351],
      ["4", 521],
      ["5", 691],
    ]);
  });

  it("counts preview columns in the positions but not in the numbering", () => {
    const m = colRuler({
      ...base,
      cols: [
        { w: 170, n: 1 },
        { w: 170, n: null },
        { w: 170, n: 2 },
        ...cols(5, 170).map((c) => ({ ...c, n: c.n + 2 })),
      ],
      contentW: 96 + 8 * 170 + 44,
    })!;
    expect(m.slice(0, 2).map((x) => [x.label, x.at])).toEqual([
      ["1", 181],
      ["2", 521],
    ]);
  });

  it.each([
    ["content only 4 px wider", { ...base, cols: cols(3, 170), contentW: 804 }],
    ["a single column", { ...base, cols: cols(1, 2_000), contentW: 2_140 }],
  ])("doesn't show with %s", (_, p) => expect(colRuler(p)).toBeNull());
});
