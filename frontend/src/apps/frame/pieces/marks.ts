// Person marks (first name, initials, a colour of their own) and the numbers of a line.
import { divRound, sheetMicros } from "../../../money/forgiving";

const words = (name: string) =>
  name
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "");

export function firstName(name: string): string {
  return words(name)[0] ?? "";
}

export { initials } from "../../../base/words";

export const PERSON_COLORS = [
  "#3b6ef5",
  "#10b981",
  "#8b5cf6",
  "#ec4899",
  "#ef4444",
  "#f59e0b",
  "#0ea5e9",
  "#64748b",
] as const;

/** One of eight colours, the same for the same text every time. */
export function personColor(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return PERSON_COLORS[h % PERSON_COLORS.length]!;
}

/** The number of a text in micro-units (every character but digits, "." and "-" dropped); null when blank or unreadable. */
export const numberOfText = sheetMicros;

/** A line's amount in cents: the product of its two `each` columns, null when either is unreadable. */
export function lineAmountCents(
  line: Record<string, string>,
  each: readonly [string, string] | undefined,
): bigint | null {
  if (!each) return null;
  const a = sheetMicros(line[each[0]] ?? "");
  const b = sheetMicros(line[each[1]] ?? "");
  // Rounded once, on the exact product: rounding to micro-units first could tip a half cent.
  return a === null || b === null ? null : divRound(a * b, 10_000_000_000n);
}
