// The page's money reader and writer against the case file the native reader and its SQL form also run.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import { centsOf, centsOrNull, centsText } from "../../src/money/cents";

interface MoneyCase {
  kind: string;
  input: string;
  want: string;
  line: number;
}

// \t \n \r \\ and \u{HEX}, as the file's head says.
function unescape(s: string): string {
  return s.replace(/\\(t|n|r|\\|u\{([0-9A-Fa-f]+)\})/g, (_, e: string, hex?: string) =>
    hex !== undefined ? String.fromCodePoint(parseInt(hex, 16)) : ({ t: "\t", n: "\n", r: "\r", "\\": "\\" } as Record<string, string>)[e]!,
  );
}

const cases: MoneyCase[] = readFileSync(join(__dirname, "..", "..", "..", "tests", "fixtures", "money_cases.tsv"), "utf8")
  .split("\n")
  .map((text, i) => ({ text, line: i + 1 }))
  .filter(({ text }) => text !== "" && !text.startsWith("#"))
  .map(({ text, line }) => {
    const f = text.split("\t");
    expect(f, `line ${line}`).toHaveLength(3);
    return { kind: f[0]!, input: unescape(f[1]!), want: f[2]!, line };
  });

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
