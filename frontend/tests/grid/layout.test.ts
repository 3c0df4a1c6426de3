// A table's column layout: stored order, hidden and frozen columns, moving a header, a rename.
import { describe, expect, it } from "vitest";
import { columnView, layoutOrder, movedOrder } from "../../src/grid/layout";
import { withLayout, withRenamedColumn } from "../../src/grid/prefs";

const ABCD = ["A", "B", "C", "D"];
const named = (order: number[]) => order.map((i) => ABCD[i]);

describe("column layout", () => {
  it.each([
    [
      "a partial order keeps unnamed columns after their nearest named neighbour",
      { order: ["C", "A"] },
      ["C", "D", "A", "B"],
    ],
    ["unknown names and repeats drop out", { order: ["X", "B", "B", "A"] }, ["B", "C", "D", "A"]],
    ["columns before every named one lead", { order: ["C"] }, ["A", "B", "C", "D"]],
    ["nothing usable is the table's own order", { order: ["X"] }, ["A", "B", "C", "D"]],
  ])("%s", (_, layout, want) => {
    expect(named(layoutOrder(ABCD, layout))).toEqual(want);
  });

  it.each([
    ["an empty layout gives no map", {}, null, 0],
    ["only frozen keeps the own order", { frozen: 2 }, null, 2],
    ["hidden columns are left out", { hidden: ["B"], frozen: 1 }, [0, 2, 3], 1],
    [
      "hiding every column shows them all, frozen kept within them",
      { hidden: ABCD, order: ["D", "A"], frozen: 9 },
      [3, 0, 1, 2],
      4,
    ],
    ["a reorder maps", { order: ["B", "A"] }, [1, 2, 3, 0], 0],
    ["a negative frozen count is none", { order: ["B", "A"], frozen: -3 }, [1, 2, 3, 0], 0],
    ["an order that is the own order gives no map", { order: ["B"] }, null, 0],
  ])("%s", (_, layout, colMap, frozen) => {
    expect(columnView(ABCD, layout)).toEqual({ colMap, frozen });
  });

  it.each([
    ["moving right lands after the target", {}, 0, 2, ["B", "C", "A", "D"]],
    ["moving left lands before the target", {}, 3, 1, ["A", "D", "B", "C"]],
    // Shown positions skip the hidden B; the hidden column keeps its place in the order.
    ["positions are shown ones", { hidden: ["B"] }, 0, 1, ["B", "C", "A", "D"]],
    ["onto itself nothing moves", {}, 2, 2, null],
    ["past the shown columns nothing moves", { hidden: ["D"] }, 0, 3, null],
  ])("%s", (_, layout, from, to, want) => {
    expect(movedOrder(ABCD, layout, from, to)).toEqual(want);
  });

  it("a stored order survives a rename and keeps the rest of the settings", () => {
    let p = withLayout({ T: { totals: { A: "sum" }, layout: { hidden: ["D"], frozen: 1 } } }, "T", {
      order: ["C", "A", "B"],
    });
    expect(p).toEqual({ T: { totals: { A: "sum" }, layout: { hidden: ["D"], frozen: 1, order: ["C", "A", "B"] } } });
    p = withRenamedColumn(p, "T", "A", "Amount");
    expect(columnView(["Amount", "B", "C", "D"], p.T!.layout)).toEqual({ colMap: [2, 0, 1], frozen: 1 });
  });
});
