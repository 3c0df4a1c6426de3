// Fill down and up: which positions are written around bands and groups; paste blocks of 10,000 rows.
import { describe, expect, it } from "vitest";
import { fillMessage, fillRows, pasteBlocks } from "../../src/grid/fill";

describe("fill positions", () => {
  it.each<[string, "down" | "up", Parameters<typeof fillRows>[1], Parameters<typeof fillRows>[2], unknown]>([
    [
      "down on row 3 of 10",
      "down",
      { count: 10, bands: 0, grouped: false },
      { pos: 2, num: 3 },
      { positions: [4, 5, 6, 7, 8, 9, 10] },
    ],
    ["up on row 3 of 10", "up", { count: 10, bands: 0, grouped: false }, { pos: 2, num: 3 }, { positions: [1, 2] }],
    [
      "down on the last row",
      "down",
      { count: 10, bands: 0, grouped: false },
      { pos: 9, num: 10 },
      { message: "Already on the last row." },
    ],
    [
      "up on the first row",
      "up",
      { count: 10, bands: 0, grouped: false },
      { pos: 0, num: 1 },
      { message: "Already on the first row." },
    ],
    // 6 data rows and 2 bands: band, r1, r2, band, r3(cursor), r4, r5, r6. The native side counts r3 as 3.
    [
      "down under two bands",
      "down",
      { count: 8, bands: 2, grouped: false },
      { pos: 4, num: 3 },
      { positions: [4, 5, 6] },
    ],
    ["up under two bands", "up", { count: 8, bands: 2, grouped: false }, { pos: 4, num: 3 }, { positions: [1, 2] }],
    [
      "down on the last data row before a closing band",
      "down",
      { count: 4, bands: 1, grouped: false },
      { pos: 2, num: 3 },
      { message: "Already on the last row." },
    ],
    // Grouped positions count headings on both sides.
    [
      "down in a grouped view",
      "down",
      { count: 6, bands: 0, grouped: true },
      { pos: 2, num: 2 },
      { positions: [4, 5, 6] },
    ],
    ["up in a grouped view", "up", { count: 6, bands: 0, grouped: true }, { pos: 2, num: 2 }, { positions: [1, 2] }],
  ])("%s", (_, dir, view, cur, out) => {
    expect(fillRows(dir, view, cur)).toEqual(out);
  });

  it("says how many rows and columns", () => {
    expect(fillMessage("down", 7, 2)).toBe("Copied down into 7 rows across 2 columns ✓");
    expect(fillMessage("up", 1, 1)).toBe("Copied up into 1 row ✓");
  });
});

describe("paste blocks", () => {
  it("25,000 rows go as 10,000, 10,000 and 5,000, the snapshot only on the first", () => {
    const rows = Array.from({ length: 25_000 }, (_, i) => [String(i)]);
    const blocks = pasteBlocks(rows, 7);
    expect(blocks.map((b) => [b.rows.length, b.at_row, b.snapshot])).toEqual([
      [10_000, 7, true],
      [10_000, 10_007, false],
      [5_000, 20_007, false],
    ]);
    expect(blocks[2]!.rows[0]).toEqual(["20000"]);
  });
});
