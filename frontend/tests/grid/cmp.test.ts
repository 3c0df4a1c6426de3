// Comparison cells: which differ, where Use B's is offered, and what taking B's value says.
import { describe, expect, it } from "vitest";
import { baseColumn, canTakeB, differs, takeFailure, takenMessage } from "../../src/grid/cmp";

describe("comparison cells", () => {
  it.each([
    ["Price (B)", "|Price|Qty|", true],
    ["Price (A)", "|Qty|Price|", true],
    ["Price", "|Price|", true],
    ["Qty (B)", "|Qty total|", false],
    // Only the trailing side is taken off.
    ["Price (B) (A)", "|Price (B)|", true],
    ["Price (C)", "|Price|", false],
    ["Price (B)", null, false],
  ])("%j differs in %j: %s", (name, diffs, want) => expect(differs(diffs, name)).toBe(want));

  it("keeps a name without a side as it is", () => expect(baseColumn("Name")).toBe("Name"));

  const cmp = { kind: "comparison", cmp: { src_a: "ds1", src_b: "ds2" } };
  const b = { name: "Price (B)", tag: "B" };
  it.each([
    ["a B cell of a differing row", cmp, b, "diff", "|Price|", true],
    ["the A side", cmp, { name: "Price (A)", tag: "A" }, "diff", "|Price|", false],
    ["a row that matches", cmp, b, "match", "|Price|", false],
    ["a column that doesn't differ", cmp, b, "diff", "|Qty|", false],
    [
      "a comparison whose B is unknown",
      { kind: "comparison", cmp: { src_a: "ds1", src_b: null } },
      b,
      "diff",
      "|Price|",
      false,
    ],
    ["a data table", { kind: "data", cmp: null }, b, "diff", "|Price|", false],
  ])("Use B's on %s: %s", (_, t, col, status, diffs, want) => expect(canTakeB(t, col, status, diffs)).toBe(want));

  it("says where the value went, and shows failures without their prefix", () => {
    expect(takenMessage("Stock", "Price")).toBe("Stock now has B's Price — Undo in Stock takes it back.");
    expect(takenMessage(null, "Price")).toBe("A now has B's Price — Undo in A takes it back.");
    expect(takeFailure("Error: table A is not open")).toBe("table A is not open");
    expect(takeFailure("No Error: here")).toBe("No Error: here");
  });
});
