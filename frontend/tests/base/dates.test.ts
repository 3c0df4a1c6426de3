// The page's day arithmetic against the case file the native day count reads too, and the short ways a day is written.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { addDays, daysBetween, monthDay, monthDayOf, shortDay } from "../../src/base/dates";

interface DayCase {
  kind: string;
  a: string;
  b: string;
  want: string;
  line: number;
}

function dayCases(kind: string): DayCase[] {
  const out = readFileSync(join(__dirname, "..", "..", "..", "tests", "fixtures", "days_cases.tsv"), "utf8")
    .split("\n")
    .map((text, i) => ({ text, line: i + 1 }))
    .filter(({ text }) => text !== "" && !text.startsWith("#"))
    .map(({ text, line }) => {
      const f = text.split("\t");
      expect(f, `line ${line}`).toHaveLength(4);
      return { kind: f[0]!, a: f[1]!, b: f[2]!, want: f[3]!, line };
    })
    .filter((c) => c.kind === kind);
  expect(out.length, kind).toBeGreaterThan(0);
  return out;
}

describe("days", () => {
  it("counts every pair of the case file", () => {
    for (const c of dayCases("between"))
      expect(String(daysBetween(c.a, c.b) ?? "unreadable"), `line ${c.line}`).toBe(c.want);
  });

  it("reads none of the texts the native count carries over", () => {
    for (const c of dayCases("carried")) expect(daysBetween(c.a, c.b), `line ${c.line}`).toBeNull();
  });

  it("adds days to every date of the case file", () => {
    for (const c of dayCases("add")) expect(addDays(c.a, Number(c.b)) || "unreadable", `line ${c.line}`).toBe(c.want);
  });
});

describe("short days", () => {
  it.each([
    ["2024-07-23", "Jul 23", "Tue 23"],
    ["2026-03-09T10:00", "Mar 9", "Mon 9"],
    ["2024-02-29", "Feb 29", "Thu 29"],
    ["1969-12-31", "Dec 31", "Wed 31"],
    ["soon", "soon", "soon"],
    ["2024-02-30", "2024-02-30", "2024-02-30"],
  ])("%s", (text, md, sd) => {
    expect(monthDay(text)).toBe(md);
    expect(shortDay(text)).toBe(sd);
  });

  it("writes a moment by its local day", () => {
    expect(monthDayOf(new Date(2024, 11, 14, 23, 59))).toBe("Dec 14");
  });
});
