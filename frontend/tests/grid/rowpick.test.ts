// Row number clicks: what plain, Shift and Ctrl clicks and the sticky setting do to the selected rows.
import { describe, expect, it } from "vitest";
import { pickRow } from "../../src/grid/rowpick";

const win = [10, 11, null, 12, 13];
const none = { shift: false, ctrl: false };

describe("row number clicks", () => {
  it("a plain click leaves no selected rows; Shift-click then takes every row in between", () => {
    let p = pickRow({ selected: [], last: null }, 11, none, false, win);
    expect(p).toEqual({ selected: [], last: 11 });
    p = pickRow(p, 13, { shift: true, ctrl: false }, false, win);
    expect(p.selected).toEqual([11, 12, 13]);
  });

  it("Ctrl toggles and moves the last-clicked row; sticky keeps a plain click's row", () => {
    let p = pickRow({ selected: [10, 12], last: 10 }, 12, { shift: false, ctrl: true }, false, win);
    expect(p).toEqual({ selected: [10], last: 12 });
    p = pickRow(p, 13, none, true, win);
    expect(p).toEqual({ selected: [13], last: 13 });
  });

  it("Shift with the last-clicked row outside the window adds only this row", () => {
    expect(pickRow({ selected: [1], last: 99 }, 12, { shift: true, ctrl: false }, false, win).selected).toEqual([
      1, 12,
    ]);
  });
});
