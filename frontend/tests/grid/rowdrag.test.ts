// Moving rows by dragging a row number: which rows move and before which row they land.
import { describe, expect, it } from "vitest";
import { rowMove } from "../../src/grid/rowdrag";
import type { Segment } from "../../src/base/page";

// Ten rows at positions 0…9 with ids 1…10 (row n is id n), all loaded.
const win = { start: 0, rids: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], segs: Array<Segment | null>(10).fill(null) };
const band: Segment = { id: "s", ord: 3.5, label: "", color: "" };
// Rows 1-3, a band, rows 4-6: positions 0…6.
const banded = { start: 0, rids: [1, 2, 3, null, 4, 5, 6], segs: [null, null, null, band, null, null, null] };

describe("moving rows by dragging", () => {
  it.each([
    ["row 5 onto row 5 does nothing", 5, 4, 4, [], win, null],
    ["selected rows 2 to 4 dropped on row 8 go before row 9", 3, 2, 7, [2, 3, 4], win, { rids: [2, 3, 4], before: 9 }],
    ["a drop inside the moving span does nothing", 2, 1, 2, [2, 3, 4], win, null],
    ["upwards they go before the drop row", 8, 7, 1, [], win, { rids: [8], before: 2 }],
    ["a dragged row outside the selection moves alone", 6, 5, 0, [2, 3], win, { rids: [6], before: 1 }],
    ["below the last row is the end", 2, 1, 9, [], win, { rids: [2], before: null }],
    // Selected rows move in view order, whichever was clicked first.
    ["selected rows keep view order", 9, 8, 0, [9, 3], win, { rids: [3, 9], before: 1 }],
    ["non-adjacent selection spanning the drop does nothing", 2, 1, 4, [2, 8], win, null],
    ["a band at the landing place gives the next real row", 1, 0, 2, [], banded, { rids: [1], before: 4 }],
  ])("%s", (_, rid, pos, drop, selected, window, want) => {
    expect(rowMove({ rid, pos, drop, selected, window, count: window.rids.length })).toEqual(want);
  });

  it("a landing place outside the loaded rows moves nothing rather than moving to the end", () => {
    const part = { start: 0, rids: [1, 2, 3], segs: [null, null, null] };
    expect(rowMove({ rid: 1, pos: 0, drop: 2, selected: [], window: part, count: 50 })).toBeNull();
    expect(rowMove({ rid: 1, pos: 0, drop: 49, selected: [], window: part, count: 50 })).toEqual({
      rids: [1],
      before: null,
    });
  });
});
