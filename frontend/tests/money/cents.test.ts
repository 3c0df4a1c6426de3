// The page's money reader and writer against the case file the native reader and its SQL form also run.
import { describe, expect, it } from "vitest";

import { centsOf, centsOrNull, centsText } from "../../src/money/cents";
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
});
