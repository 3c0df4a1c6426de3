// Selection sums for the status line: which cells count, too many rows, a cell in two ranges.
import { describe, expect, it, vi } from "vitest";
import type { Page } from "../../src/base/page";
import { selectionSums, sumsText } from "../../src/grid/sums";

const page = (rows: string[][], bandAt = -1): Page => ({
  rids: rows.map((_, i) => (i === bandAt ? null : i + 1)),
  rows,
  segs: rows.map((_, i) => (i === bandAt ? { id: "s", ord: 0, label: "", color: "" } : null)),
  status: [],
  tints: [],
  nums: [],
});

describe("selection sums", () => {
  it("one cell gives none; 1,000 and $2 add up to 1002", async () => {
    const fetch = vi.fn(async () => page([["1,000"], ["$2"]]));
    expect(await selectionSums([{ r1: 0, r2: 0, c1: 0, c2: 0 }], fetch, () => false)).toBeNull();
    const s = await selectionSums([{ r1: 0, r2: 1, c1: 0, c2: 0 }], fetch, () => false);
    expect(s).toEqual({ cells: 2, numbers: 2, sum: 1002, min: 2, max: 1000 });
    expect(sumsText(s, "en-US")).toBe("· Total 1,002 · Average 501 · Smallest 2 · Largest 1,000");
  });

  it("more than 100,000 rows are not fetched", async () => {
    const fetch = vi.fn();
    const s = await selectionSums([{ r1: 0, r2: 149_999, c1: 0, c2: 0 }], fetch, () => false);
    expect(s).toEqual({ cells: 150_000, tooMany: true });
    expect(fetch).not.toHaveBeenCalled();
    expect(sumsText(s, "en-US")).toBe("· 150,000 cells — too many to add up here; the totals row does whole columns");
  });

  it("skips bands, leaves sensitive cells out of the numbers, and says how many were numbers", async () => {
    const fetch = vi.fn(async () =>
      page(
        [
          ["4", "999"],
          ["x", "x"],
          ["x", "y"],
        ],
        1,
      ),
    );
    const s = await selectionSums([{ r1: 0, r2: 2, c1: 0, c2: 1 }], fetch, (c) => c === 1);
    expect(s).toEqual({ cells: 4, numbers: 1, sum: 4, min: 4, max: 4 });
    expect(sumsText(s, "en-US")).toBe("· Total 4 · Average 4 · Smallest 4 · Largest 4 · 1 of 4 cells are numbers");
    expect(sumsText({ cells: 3, numbers: 0, sum: 0, min: null, max: null }, "en-US")).toBe(
      "· 3 cells, none of them numbers",
    );
  });

  it("a cell inside two ranges is added once", async () => {
    // A click on the first cell, then a Shift-click two rows down: both ranges hold the first cell.
    const fetch = vi.fn(async () => page([["1,000"], ["$2"], ["x"]]));
    const s = await selectionSums(
      [
        { r1: 0, r2: 0, c1: 0, c2: 0 },
        { r1: 0, r2: 2, c1: 0, c2: 0 },
      ],
      fetch,
      () => false,
    );
    expect(s).toEqual({ cells: 3, numbers: 2, sum: 1002, min: 2, max: 1000 });
    const same = await selectionSums(
      [
        { r1: 1, r2: 1, c1: 0, c2: 0 },
        { r1: 1, r2: 1, c1: 0, c2: 0 },
      ],
      fetch,
      () => false,
    );
    expect(same).toBeNull();
  });
});
