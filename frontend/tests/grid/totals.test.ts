// The totals row: each kind's default total, how totals and group sums read, rounding to the cent.
import { describe, expect, it } from "vitest";
import { formatGroupSum, formatTotal, roundCents, selectionNumber, totalFor } from "../../src/grid/totals";

describe("totals", () => {
  it.each<[unknown, Parameters<typeof totalFor>[1], string, string]>([
    [undefined, "rating", "number", "avg"],
    [undefined, "money", "text", "sum"],
    [undefined, "date", "number", "none"],
    [undefined, null, "number", "sum"],
    [undefined, "text", "text", "none"],
    [undefined, "email", "number", "none"],
    ["none", "money", "number", "none"],
    ["bogus", "money", "number", "sum"],
  ])("choice %j, kind %s, type %s → %s", (choice, kind, type, op) => {
    expect(totalFor(choice, kind, type)).toBe(op);
  });

  const s = { col: 0, sum: 1234.565, avg: 4.25, min: 3, max: null, numbers: 3, filled: 1200 };
  it.each<[Parameters<typeof formatTotal>[0], Parameters<typeof formatTotal>[1], unknown]>([
    ["sum", "money", { caption: "Total", value: "1,234.57" }],
    ["avg", "rating", { caption: "Average", value: "4.3 ★" }],
    ["sum", null, { caption: "Total", value: "1,234.57" }],
    ["max", null, { caption: "Largest", value: "—" }],
    ["filled", null, { caption: "Filled in", value: "1,200" }],
    ["none", null, null],
  ])("%s of %s", (op, kind, out) => {
    expect(formatTotal(op, kind, s, "en-US")).toEqual(out);
  });

  it("group sums and selection numbers", () => {
    expect(formatGroupSum("avg", null, 4.2, "en-US")).toBe("average 4.2");
    expect(formatGroupSum("sum", null, 10, "en-US")).toBe("10");
    expect(formatGroupSum("filled", null, 3, "en-US")).toBe("3 filled");
    expect(formatGroupSum("min", null, null, "en-US")).toBe("");
    expect([" 1,000 ", "$2", "x", ""].map(selectionNumber)).toEqual([1000, 2, null, null]);
  });

  it.each([
    [1.005, 1.01],
    [2.675, 2.68],
    [0.1 + 0.2, 0.3],
    [-1.005, -1.01],
    [123456789.125, 123456789.13],
  ])("rounds %d to %d cents", (v, out) => expect(roundCents(v)).toBe(out));
});
