// Tidy up: the preview composed from a scan, the seed's ticks, the phrases and the health bar.
import { describe, expect, it } from "vitest";

import type { EditPreview, TidyScan } from "../../src/grid/preview";
import {
  composePreview,
  doneMessage,
  health,
  healthLine,
  quickMessage,
  rowsRemoved,
  showSpaces,
  squeezeInside,
  ticked,
} from "../../src/workbench/tidy/tidy";

const none: EditPreview = { cells: 0, rows: 0, shown: [] };
const scan = (p: Partial<TidyScan>): TidyScan => ({
  rows: 10,
  blank_cells: 0,
  trim: none,
  squeeze: none,
  case: none,
  empty_rows: 0,
  empty: [],
  dupe_rows: 0,
  dupes: [],
  ...p,
});
const v = "  hAMPTON  road  ";
const messy = scan({
  trim: { cells: 1, rows: 1, shown: [{ rid: 1, col: 0, before: v, after: "hAMPTON  road" }] },
  squeeze: { cells: 1, rows: 1, shown: [{ rid: 1, col: 0, before: v, after: "  hAMPTON road  " }] },
  case: { cells: 1, rows: 1, shown: [{ rid: 1, col: 0, before: v, after: "  Hampton  Road  " }] },
  empty_rows: 1,
  empty: [9],
  dupe_rows: 2,
  dupes: [4, 5],
});

describe("the composed preview", () => {
  it("applies case, then squeeze, then trim to each cell once", () => {
    const p = composePreview(messy, ["case", "squeeze", "trim", "empty", "dupes"], new Set([0]));
    expect([...p.cells.entries()]).toEqual([["1|0", { before: v, after: "Hampton Road" }]]);
    expect([...p.goneRows!]).toEqual([9, 4, 5]);
  });

  it("only case and trim keep the inner double space", () => {
    expect(composePreview(messy, ["case", "trim"], new Set()).cells.get("1|0")!.after).toBe("Hampton  Road");
  });

  it("the page's squeeze and trim are the database's", () => {
    expect(squeezeInside("  a  b  ")).toBe("  a b  ");
    expect(squeezeInside("    ")).toBe("    ");
    expect(squeezeInside("a\u00a0\u00a0b")).toBe("a\u00a0\u00a0b");
    const nb = scan({ trim: { cells: 1, rows: 1, shown: [{ rid: 2, col: 0, before: "\u00a0x\t", after: "x\t" }] } });
    expect(composePreview(nb, ["trim"], new Set()).cells.get("2|0")!.after).toBe("x\t");
  });
});

it("a seed's `only` leaves the other checks unticked; counts of 0 are never ticked", () => {
  const off = new Set(["case", "squeeze", "trim", "empty"] as const);
  expect(ticked(messy, off)).toEqual(["dupes"]);
  expect(ticked(scan({}), new Set())).toEqual([]);
  expect(ticked(messy, new Set())).toEqual(["case", "squeeze", "trim", "empty", "dupes"]);
});

describe("health and words", () => {
  it("is never negative", () => {
    const crowded = scan({
      rows: 2,
      blank_cells: 2,
      trim: {
        cells: 2,
        rows: 2,
        shown: [
          { rid: 1, col: 0, before: " a", after: "a" },
          { rid: 2, col: 0, before: " b", after: "b" },
        ],
      },
    });
    expect(health(crowded)).toEqual({ right: 0, needs: 2, blank: 2 });
    expect(healthLine(health(crowded))).toBe("0 values look right · 2 need tidying · 2 blank");
    expect(healthLine(health(scan({ rows: 1 })))).toBe("1 value look right");
  });

  it("rows removed are counted from the table, and the done message joins the phrases", () => {
    expect(rowsRemoved(10, 7)).toBe(3);
    expect(rowsRemoved(7, 9)).toBe(0);
    expect(doneMessage(["1 spelling matched", "2 cells trimmed"])).toBe(
      "Tidied. 1 spelling matched · 2 cells trimmed.",
    );
    expect(showSpaces("  a  b ")).toBe("··a··b·");
  });
});

describe("the Clean menu's quick clean-ups", () => {
  it("say how many rows they took away", () => {
    const cases: [Parameters<typeof quickMessage>, string][] = [
      [["dedupe", 1200, 1197], "Removed duplicates — 3 rows that repeated another"],
      [["dedupe", 10, 9], "Removed duplicates — 1 row that repeated another"],
      [["clearBlanks", 10, 8], "Cleared blank rows — 2 rows with nothing in them"],
      [["clearBlanks", 10, 10], "Cleared blank rows — there were none"],
      [["trim", 10, 10], "Trimmed spaces"],
    ];
    for (const [args, want] of cases) expect(quickMessage(...args)).toBe(want);
  });
});
