// The accounting money and date helpers, as a table of cases.
import { describe, expect, it } from "vitest";
import {
  accountLabel,
  cellCents,
  dayBefore,
  daysBetween,
  grouped,
  isDate,
  monthDate,
  pastDate,
  plain,
  typed,
} from "../../../src/apps/accounting/helpers";
import { typedPlain } from "../../../src/money/typed";

describe("money", () => {
  it.each([
    [-5n, "-0.05", "-0.05"],
    [123456789n, "1234567.89", "1,234,567.89"],
    [-123450n, "-1234.50", "-1,234.50"],
    [0n, "0.00", "0.00"],
  ])("%s cents reads %s plain and %s grouped", (c, p, g) => {
    expect(plain(c)).toBe(p);
    expect(grouped(c)).toBe(g);
  });

  it.each([
    ["(12.50)", -1250n, "-12.50"],
    ["1,234.5", 123450n, "1234.50"],
    ["1,000", 100000n, "1000.00"],
    [" 7 . 25 ", 725n, "7.25"],
    ["0.005", 1n, "0.01"],
    ["-0.005", -1n, "-0.01"],
    ["a word", 0n, ""],
    ["", 0n, ""],
    ["()", 0n, ""],
  ])("typed %j is %s cents and goes out as %j", (t, c, out) => {
    expect(typed(t)).toBe(c);
    expect(typedPlain(t)).toBe(out);
  });

  it("reads document cells by their digits", () => {
    expect(cellCents("$1,296.00")).toBe(129600n);
    expect(cellCents("")).toBe(0n);
  });
});

describe("dates", () => {
  it("counts days at local midnight, across the spring clock change", () => {
    expect(daysBetween("2026-03-01", "2026-03-31")).toBe(30);
    expect(daysBetween("2026-03-31", "2026-03-01")).toBe(-30);
    expect(daysBetween("soon", "2026-03-01")).toBeNull();
  });

  it.each([
    ["2026-03-01", "2026-02-28"],
    ["2024-03-01", "2024-02-29"],
    ["2026-01-01", "2025-12-31"],
    ["2026-03-15", "2026-03-14"],
    ["2026-3-1", ""],
    ["0000-01-01", ""],
  ])("the day before %s is %j", (d, want) => expect(dayBefore(d)).toBe(want));

  it.each([
    ["2026-03-31", true],
    ["2026-02-29", false],
    ["2024-02-29", true],
    ["2026-3-31", false],
    ["2026-13-01", false],
    ["", false],
  ])("%j is a written date: %s", (d, ok) => expect(isDate(d)).toBe(ok));

  it("clamps month dates to the month and past dates to today", () => {
    expect(monthDate("2026-03-31", 1, 31)).toBe("2026-02-28");
    expect(monthDate("2026-01-15", 3, 1)).toBe("2025-10-01");
    expect(monthDate("2026-12-15", -1, 5)).toBe("2027-01-05");
    expect(pastDate("2026-03-03", 0, 28)).toBe("2026-03-03");
    expect(pastDate("2026-03-03", 1, 28)).toBe("2026-02-28");
  });
});

describe("accounts", () => {
  const chart = [
    { no: "1000", name: "Bank" },
    { no: "1010", name: "Petty cash" },
  ];
  it.each([
    ["", "1000 Bank"],
    ["1000", "1000 Bank"],
    [" 1010 ", "1010 Petty cash"],
    ["1999", "1999"],
  ])("a payment into %j reads “into %s”", (no, want) => {
    expect(accountLabel(chart, no, "1000")).toBe(want);
  });
});
