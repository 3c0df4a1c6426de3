// The native preview replies become what the grid draws.
import { describe, expect, it } from "vitest";

import { fromEditPreview, fromRecipeTrial, fromTidyScan, previewKey, previewMarks } from "../../src/grid/preview";

describe("native preview replies", () => {
  it("marks sampled cells and the rows that would go", () => {
    const p = fromEditPreview(
      {
        cells: 3,
        rows: 2,
        shown: [
          { rid: 1, col: 0, before: "ab", after: "Z" },
          { rid: 3, col: 1, before: "ab", after: "" },
        ],
      },
      new Set([0, 1]),
    );
    expect(p.cells.get(previewKey(3, 1))).toEqual({ before: "ab", after: "" });
    expect(previewMarks(p, 1, 0)).toEqual(["pv-cell"]);
    expect(previewMarks(p, 2, 0)).toEqual([]);

    const tidy = fromTidyScan(
      {
        rows: 7,
        blank_cells: 0,
        trim: { cells: 0, rows: 0, shown: [] },
        squeeze: { cells: 0, rows: 0, shown: [] },
        case: { cells: 0, rows: 0, shown: [] },
        empty_rows: 1,
        empty: [5],
        dupe_rows: 1,
        dupes: [7],
      },
      new Set(),
    );
    expect(previewMarks(tidy, 5, 0)).toEqual(["pv-gone"]);
    expect(previewMarks(tidy, 7, 3)).toEqual(["pv-gone"]);

    const trial = fromRecipeTrial(
      {
        steps: [],
        cells: 1,
        rows_gone: 1,
        cols_added: [],
        cols_removed: [],
        shown: [{ rid: 2, col: 1, before: "a", after: "A" }],
        gone: [4],
      },
      new Set([1]),
    );
    expect(previewMarks(trial, 2, 1)).toEqual(["pv-cell"]);
    expect(previewMarks(trial, 4, 0)).toEqual(["pv-gone"]);
  });
});
