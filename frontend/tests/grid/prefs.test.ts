// Grid settings: reading the stored JSON, setting a total choice, and renaming a column.
import { describe, expect, it } from "vitest";
import { parsePrefs, withRenamedColumn, withTotal } from "../../src/grid/prefs";

describe("grid settings", () => {
  it.each([
    [null, {}],
    ["", {}],
    ["[1,2]", {}],
    ["42", {}],
    ["{oops", {}],
    ['{"Sales":{"totals":{"Amount":"avg"}}}', { Sales: { totals: { Amount: "avg" } } }],
  ])("reads %j", (text, out) => {
    expect(parsePrefs(text)).toEqual(out);
  });

  it("a total choice is set without touching the rest", () => {
    const p = parsePrefs('{"Sales":{"examples":3,"totals":{"A":"sum"}},"Other":{"examples":1}}');
    expect(withTotal(p, "Sales", "B", "none")).toEqual({
      Sales: { examples: 3, totals: { A: "sum", B: "none" } },
      Other: { examples: 1 },
    });
    expect(withTotal({}, "New", "A", "max")).toEqual({ New: { totals: { A: "max" } } });
  });

  it("a renamed column keeps its total and its place in the layout", () => {
    const p = parsePrefs(
      '{"T":{"totals":{"a":"sum","b":"avg"},"layout":{"order":["b","a"],"hidden":["a"],"frozen":1}}}',
    );
    expect(withRenamedColumn(p, "T", "a", "z")).toEqual({
      T: { totals: { z: "sum", b: "avg" }, layout: { order: ["b", "z"], hidden: ["z"], frozen: 1 } },
    });
    expect(withRenamedColumn(p, "Missing", "a", "z")).toBe(p);
  });
});
