// Tool previews: where ghost columns go and what they show, and the marks on a previewed cell.
import { describe, expect, it } from "vitest";
import {
  type GhostColumn,
  type ToolPreview,
  ghostSlot,
  ghostValue,
  previewKey,
  previewMarks,
  withGhosts,
} from "../../src/grid/preview";

const ghost = (after: number, typed: [number, string][] = []): GhostColumn => ({
  after,
  name: "First",
  fn: (s) => s.split(" ")[0] ?? "",
  typed: new Map(typed),
});
const preview = (p: Partial<ToolPreview> = {}): ToolPreview => ({ cells: new Map(), scopeCols: new Set(), ...p });

describe("ghost columns", () => {
  it.each([
    ["right after the named column", [0, 1, 2, 3], 1, 0, 2],
    ["after it in shown order when columns are reordered", [3, 1, 0, 2], 1, 0, 2],
    ["never inside the frozen columns", [0, 1, 2, 3], 0, 2, 2],
    ["at the end when the column is hidden", [0, 2, 3], 1, 0, 3],
    ["no further than the end when all are frozen", [0, 1], 0, 5, 2],
  ])("go %s", (_, shown, after, frozen, slot) =>
    expect(ghostSlot(preview({ ghosts: [ghost(after)] }), shown, frozen)).toBe(slot),
  );

  it("are left out without ghosts", () => {
    expect(ghostSlot(preview(), [0, 1], 0)).toBeNull();
    expect(ghostSlot(null, [0, 1], 0)).toBeNull();
    expect(withGhosts(["a", "b"], null, ["g"])).toEqual(["a", "b"]);
  });

  it("splice in at their slot", () =>
    expect(withGhosts(["a", "b", "c"], 1, ["g1", "g2"])).toEqual(["a", "g1", "g2", "b", "c"]));

  it("show the typed example, else the rule's result, and survive a rule that throws", () => {
    const g = ghost(0, [
      [7, "typed"],
      [8, ""],
    ]);
    expect(ghostValue(g, 7, "Ann Lee")).toBe("typed");
    // An empty example is still what the user typed.
    expect(ghostValue(g, 8, "Ann Lee")).toBe("");
    expect(ghostValue(g, 9, "Ann Lee")).toBe("Ann");
    expect(
      ghostValue(
        {
          ...g,
          fn: () => {
            throw new Error("bad");
          },
        },
        9,
        "x",
      ),
    ).toBe("");
  });
});

describe("preview marks on a cell", () => {
  const p = preview({
    cells: new Map([[previewKey(4, 2), { before: "a", after: "b" }]]),
    scopeCols: new Set([2]),
    goneRows: new Set([5]),
    current: { rid: 4, col: 2 },
  });
  it.each([
    [4, 2, ["pv-cell", "pv-cur"]],
    [5, 2, ["pv-gone"]],
    [5, 0, ["pv-gone"]],
    // The key is the underlying column, not the shown one.
    [4, 1, []],
  ])("row %d, column %d", (rid, col, marks) => expect(previewMarks(p, rid, col)).toEqual(marks));
});
