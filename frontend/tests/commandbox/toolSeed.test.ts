// Command-box picks reach the Workbench in its terms.
import { describe, expect, it } from "vitest";
import { workbenchSeed } from "../../src/commandbox/toolSeed";

describe("workbenchSeed", () => {
  it.each([
    [
      { tool: "find", mode: "replace", find: "a", replace: "b", column: "Name" },
      { tool: "fr", mode: "replace", find: "a", replace: "b", col: "Name" },
    ],
    [
      { tool: "find", mode: "case", op: "sentence", column: null },
      { tool: "fr", mode: "case", op: "sentence" },
    ],
    [
      { tool: "tidy", only: ["dupes"], column: null },
      { tool: "tidy", only: ["dupes"] },
    ],
    [
      { tool: "compare", b: "ds2" },
      { tool: "compare", tableB: "ds2" },
    ],
    [
      { tool: "lookup", values: "a\nb" },
      { tool: "bulk", text: "a\nb" },
    ],
    [{ tool: "steps" }, { tool: "recipe" }],
  ] as const)("%o", (from, to) => {
    expect(workbenchSeed(from as never)).toEqual(to);
  });

  it("turns the box's split rules into full Reshape rules", () => {
    const s = workbenchSeed({
      tool: "reshape",
      column: "Name",
      outputs: [
        { name: "first name", rule: "beforeFirst", sep: " ", trim: false },
        { name: "last name", rule: "afterLast", sep: " ", trim: true },
      ],
    });
    expect(s).toEqual({
      tool: "split",
      col: "Name",
      cols: [
        { name: "first name", rule: { kind: "before", sep: " ", n: 0, case: "", trim: false } },
        { name: "last name", rule: { kind: "afterLast", sep: " ", n: 0, case: "", trim: true } },
      ],
    });
  });
});
