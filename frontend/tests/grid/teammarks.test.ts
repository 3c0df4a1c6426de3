// Team marks: where the card stands, what it says, and marks keyed by row and column.
import { describe, expect, it } from "vitest";
import { markCardAt, markLines, marksFrom, teamMarkKey } from "../../src/grid/teammarks";

describe("team marks", () => {
  const win = { w: 1_000, h: 700 };
  it.each([
    ["under the cell's corner", { left: 200, bottom: 300 }, { x: 200, y: 306 }],
    ["clear of the right edge", { left: 900, bottom: 300 }, { x: 730, y: 306 }],
    ["clear of the bottom", { left: 200, bottom: 650 }, { x: 200, y: 610 }],
  ])("the card stands %s", (_, cell, at) => expect(markCardAt(cell, win)).toEqual(at));

  // Tuesday 5 March 2024, 14:07 UTC.
  const at = Date.UTC(2024, 2, 5, 14, 7) / 1000;
  it.each([
    [{ who: "Ann", at, was: "", how: "added" }, ["Ann added this", "Tuesday 14:07"]],
    [{ who: "Ann", at, was: "12", how: "changed" }, ["Ann changed this", "Tuesday 14:07 · it was 12"]],
    [{ who: "Ann", at, was: "", how: "edit" }, ["Ann changed this", "Tuesday 14:07 · it was blank"]],
  ])("card text %#", (m, lines) => expect(markLines(m, "en-GB", "UTC")).toEqual(lines));

  it("keys the answer by row and column, by display name, newest mark first", () => {
    const m = marksFrom(
      [
        { rid: 3, col: "Price", who: "ann", at: 20, was: "1", how: "changed" },
        { rid: 3, col: "Price", who: "bob", at: 10, was: "0", how: "changed" },
        { rid: 4, col: "Price", who: "bob", at: 10, was: "", how: "added" },
        { rid: "x", col: "Price" },
        null,
      ],
      { ann: " Ann Lee ", bob: "  " },
    );
    expect([...m.keys()]).toEqual([teamMarkKey(3, "Price"), teamMarkKey(4, "Price")]);
    expect(m.get(teamMarkKey(3, "Price"))).toEqual({ who: "Ann Lee", at: 20, was: "1", how: "changed" });
    expect(m.get(teamMarkKey(4, "Price"))!.who).toBe("bob");
    expect(marksFrom(null).size).toBe(0);
  });
});
