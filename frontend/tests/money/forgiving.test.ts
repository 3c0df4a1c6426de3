// The forgiving readers against the native spreadsheet cases, and the grouped writer.
import { describe, expect, it } from "vitest";

import {
  centsGrouped,
  divRound,
  microsTo,
  paidCents,
  scaledGrouped,
  sheetCents,
  sheetMicros,
} from "../../src/money/forgiving";
import { moneyCases } from "./cases";

describe("forgiving money", () => {
  it("reads every spreadsheet case as the native side does", () => {
    const sheets = moneyCases().filter((c) => c.kind === "sheet");
    expect(sheets.length).toBeGreaterThan(10);
    for (const c of sheets) expect(String(sheetCents(c.input)), `line ${c.line}`).toBe(c.want);
  });

  it.each([
    ["3", 3_000_000n],
    ["0.0000005", 1n],
    ["-0.0000005", -1n],
    ["1.2.3", null],
    ["", null],
    ["abc", null],
  ])("micro-units of %j", (text, want) => expect(sheetMicros(text)).toBe(want));

  it.each([
    ["$1,234.50", 123450n],
    [" -5 ", -500n],
    ["1 000", 100000n],
    ["(5)", null],
    ["", null],
  ])("payment cents of %j", (text, want) => expect(paidCents(text)).toBe(want));

  it("rounds half away from zero and groups", () => {
    expect([divRound(5n, 2n), divRound(-5n, 2n), divRound(4n, 3n), divRound(-4n, 3n)]).toEqual([3n, -3n, 1n, -1n]);
    expect(microsTo(1_234_567n, 2)).toBe(123n);
    expect(centsGrouped(123450n)).toBe("1,234.50");
    expect(centsGrouped(-5n)).toBe("-0.05");
    expect(scaledGrouped(1234567n, 0)).toBe("1,234,567");
    expect(centsGrouped(9_223_372_036_854_775_807n)).toBe("92,233,720,368,547,758.07");
  });
});
