// Column widths: fitting the contents, the drag minimum, and sharing spare room.
import { describe, expect, it } from "vitest";
import { dragWidth, fitWidth, spreadWidths } from "../../src/grid/widths";

describe("column widths", () => {
  it.each([
    [30, [5000], 560],
    [0, [], 64],
    [10, [], 74],
    [-40, [], 56],
    [20, [100.2], 125],
  ])("fit: header %d, cells %j → %d", (h, cells, w) => expect(fitWidth(h, cells)).toBe(w));

  it("dragging never goes under 56 px", () => {
    expect(dragWidth(170, -500)).toBe(56);
    expect(dragWidth(170, 30.6)).toBe(201);
  });

  it("spare room is shared evenly; a wide table keeps its widths", () => {
    expect(spreadWidths([100, 200], 140, 640)).toEqual([200, 300]);
    expect(spreadWidths([500, 500], 140, 640)).toEqual([500, 500]);
  });
});
