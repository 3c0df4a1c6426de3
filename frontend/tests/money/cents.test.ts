// The page's money reader and writer against the case file the native reader and its SQL form also run.
import { describe, expect, it } from "vitest";

import { centsGrouped, centsOf, centsOrNull, centsText } from "../../src/money/cents";
import { moneyCases } from "./cases";

const cases = moneyCases();

function read(text: string): string {
  const c = centsOrNull(text);
  expect(centsOf(text)).toBe(c ?? 0n);
  return c === null ? "unreadable" : String(c);
}

describe("money", () => {
  it("reads every amount case as the native side does", () => {
    const reads = cases.filter((c) => c.kind === "read");
    expect(reads.length).toBeGreaterThan(50);
    for (const c of reads) {
      expect(read(c.input), `line ${c.line}`).toBe(c.want);
      // What the writer writes reads back as the same cents.
      if (c.want !== "unreadable") expect(read(centsText(BigInt(c.want))), `line ${c.line}`).toBe(c.want);
    }
  });

  it("writes every cents case as the native side does", () => {
    const texts = cases.filter((c) => c.kind === "text");
    expect(texts.length).toBeGreaterThan(5);
    for (const c of texts) expect(centsText(BigInt(c.input)), `line ${c.line}`).toBe(c.want);
  });

  it("groups every whole part by threes, each length and sign", () => {
    const cases: [bigint, string][] = [
      [0n, "0.00"],
      [5n, "0.05"],
      [-5n, "-0.05"],
      [99_999n, "999.99"],
      [100_000n, "1,000.00"],
      [-1_234_50n, "-1,234.50"],
      [12_345_678n, "123,456.78"],
      [-100_000_000n, "-1,000,000.00"],
      [1_000_000_000n, "10,000,000.00"],
      [9_223_372_036_854_775_807n, "92,233,720,368,547,758.07"],
      [-9_223_372_036_854_775_808n, "-92,233,720,368,547,758.08"],
    ];
    for (const [cents, want] of cases) expect(centsGrouped(cents), String(cents)).toBe(want);
  });
});
