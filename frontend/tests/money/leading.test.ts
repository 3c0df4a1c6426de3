// The tax worksheets' reading against the cases the native SQL form runs too.
import { describe, expect, it } from "vitest";
import { leadingCents } from "../../src/money/leading";
import { moneyCases } from "./cases";

describe("the leading-number reading", () => {
  it("reads every leading case as the native side does", () => {
    const cases = moneyCases().filter((c) => c.kind === "leading");
    expect(cases.length).toBeGreaterThan(10);
    for (const c of cases) expect(String(leadingCents(c.input)), `line ${c.line}`).toBe(c.want);
  });
});
