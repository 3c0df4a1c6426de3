// Selection: moving and extending the cursor, plain, Shift and Ctrl clicks, and rows covered.
import { describe, expect, it } from "vitest";
import {
  NO_SELECTION,
  addRowsBetween,
  allRanges,
  isSelected,
  moveBy,
  moveTo,
  pressCell,
  release,
  rowsCovered,
  type Selection,
} from "../../src/grid/selection";

const ext = { rows: 10, cols: 4 };

describe("selection", () => {
  it("moving clamps, and without a cursor starts at the first cell", () => {
    let s = moveBy(NO_SELECTION, 1, 1, false, false, ext).sel;
    expect(s.cursor).toEqual({ r: 0, c: 0 });
    s = moveTo(s, 99, -5, false, ext);
    expect(s.cursor).toEqual({ r: 9, c: 0 });
    expect(s.anchor).toEqual(s.cursor);
  });

  it("extending keeps the anchor; a plain move drops ranges unless sticky", () => {
    let s = moveTo(NO_SELECTION, 2, 1, false, ext);
    s = moveBy(s, 2, 1, true, false, ext).sel;
    expect(allRanges(s)).toEqual([{ r1: 2, r2: 4, c1: 1, c2: 2 }]);
    const plain = moveBy(s, 1, 0, false, false, ext);
    expect(allRanges(plain.sel)).toEqual([]);
    expect(plain.clearedRows).toBe(true);
    const sticky = moveBy(s, 1, 0, false, true, ext);
    expect(allRanges(sticky.sel)).toEqual([{ r1: 2, r2: 4, c1: 1, c2: 2 }]);
    expect(sticky.clearedRows).toBe(false);
  });

  it("a plain click selects one cell; Ctrl-click adds; Shift-click extends", () => {
    let s: Selection = release(pressCell(NO_SELECTION, { r: 1, c: 1 }, { shift: false, ctrl: false }, false, ext));
    expect(allRanges(s)).toEqual([{ r1: 1, r2: 1, c1: 1, c2: 1 }]);
    s = release(pressCell(s, { r: 3, c: 2 }, { shift: true, ctrl: false }, false, ext));
    expect(isSelected(s, 2, 2)).toBe(true);
    s = release(pressCell(s, { r: 8, c: 0 }, { shift: false, ctrl: true }, false, ext));
    expect(isSelected(s, 2, 2)).toBe(true);
    expect(isSelected(s, 8, 0)).toBe(true);
    expect(isSelected(s, 6, 0)).toBe(false);
    expect(rowsCovered(s)).toBe(4);
  });

  it("counts covered rows once across overlapping ranges", () => {
    const s: Selection = {
      cursor: { r: 5, c: 0 },
      anchor: { r: 5, c: 0 },
      ranges: [
        { r1: 0, r2: 3, c1: 0, c2: 0 },
        { r1: 2, r2: 5, c1: 2, c2: 3 },
        { r1: 8, r2: 8, c1: 1, c2: 1 },
      ],
    };
    expect(rowsCovered(s)).toBe(7);
  });

  it("highlighting the rows in between spans every column, and keeps the range once", () => {
    let s = moveTo(NO_SELECTION, 2, 1, false, ext);
    s = moveTo(s, 6, 1, true, ext);
    s = addRowsBetween(s, ext);
    expect(allRanges(s)).toEqual([
      { r1: 2, r2: 6, c1: 1, c2: 1 },
      { r1: 2, r2: 6, c1: 0, c2: 3 },
    ]);
  });
});
