// Products and percentages of money: half away from zero on the figures as written.
import { describe, expect, it } from "vitest";
import { centsText } from "../../src/money/cents";
import { percentCents, percentOfCents, productCents } from "../../src/money/exact";

describe("exact money", () => {
  it.each([
    ["1.15", "0.50", "0.58"],
    ["-4.515", "1", "-4.52"],
    ["3", "$45.00", "135.00"],
    ["x", "2", "0.00"],
  ])("%s × %s → %s", (a, b, want) => expect(centsText(productCents(a, b))).toBe(want));
  it.each([
    ["64.50", "7", "4.52"],
    ["20.10", "5", "1.01"],
    ["410.00", "6.35", "26.04"],
    ["-64.50", "7", "-4.52"],
  ])("%s at %s%% → %s", (amount, rate, want) => expect(centsText(percentCents(amount, rate))).toBe(want));
  it("takes a percentage of cents the same way", () => expect(centsText(percentOfCents(41000n, "6.35"))).toBe("26.04"));
});
