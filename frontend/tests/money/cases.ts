// The money case file shared with the native reader and its SQL form, read into cases.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { expect } from "vitest";

export interface MoneyCase {
  kind: string;
  input: string;
  want: string;
  line: number;
}

// \t \n \r \\ and \u{HEX}, as the file's head says.
function unescape(s: string): string {
  return s.replace(/\\(t|n|r|\\|u\{([0-9A-Fa-f]+)\})/g, (_, e: string, hex?: string) =>
    hex !== undefined
      ? String.fromCodePoint(parseInt(hex, 16))
      : ({ t: "\t", n: "\n", r: "\r", "\\": "\\" } as Record<string, string>)[e]!,
  );
}

export function moneyCases(): MoneyCase[] {
  return readFileSync(join(__dirname, "..", "..", "..", "tests", "fixtures", "money_cases.tsv"), "utf8")
    .split("\n")
    .map((text, i) => ({ text, line: i + 1 }))
    .filter(({ text }) => text !== "" && !text.startsWith("#"))
    .map(({ text, line }) => {
      const f = text.split("\t");
      expect(f, `line ${line}`).toHaveLength(3);
      return { kind: f[0]!, input: unescape(f[1]!), want: f[2]!, line };
    });
}
