// The forgiving amount readers of papers and reports: free text as micro-units and cents, and cents shown with grouping.
import { centsOrNull } from "./cents";

const NOT_KEPT = /[^0-9.-]/g;
const NUMBER = /^(-?)([0-9]*)(?:\.([0-9]*))?$/;
const MICRO = 1_000_000n;
// Past 9 × 10^12 units the native reader takes cents straight from its float, clamped here.
const EXACT_UNITS = 9_000_000_000_000n;
const CLAMP = 9_200_000_000_000_000_000n;

/** Half away from zero: n ÷ d for a positive d. */
export function divRound(n: bigint, d: bigint): bigint {
  const q = (n < 0n ? -n : n) * 2n + d;
  const r = q / (2n * d);
  return n < 0n ? -r : r;
}

/** The characters the spreadsheet reading keeps: ASCII digits, "." and "-". */
export function sheetKept(text: string): string {
  return text.replace(NOT_KEPT, "");
}

/**
 * The spreadsheet reading ("$1,250.50" and "(50)" read, "1.2.3" and "5-3" do not): every
 * character but digits, "." and "-" dropped, then an optional "-", digits and at most one ".".
 * Whole micro-units, rounded half away from zero; null when nothing readable is left.
 */
export function sheetMicros(text: string): bigint | null {
  const m = NUMBER.exec(sheetKept(text));
  if (!m) return null;
  const whole = m[2] ?? "";
  const frac = m[3] ?? "";
  if (whole === "" && frac === "") return null;
  const mag =
    BigInt(whole || "0") * MICRO + BigInt((frac + "000000").slice(0, 6)) + ((frac[6] ?? "0") >= "5" ? 1n : 0n);
  return m[1] === "-" ? -mag : mag;
}

/** Micro-units as cents, half away from zero. */
export function microsToCents(micros: bigint): bigint {
  return divRound(micros, 10_000n);
}

/** The spreadsheet reading in cents, 0 when unreadable, as the native `sheet_cents` answers. */
export function sheetCents(text: string): bigint {
  const micros = sheetMicros(text);
  if (micros === null) return 0n;
  const mag = micros < 0n ? -micros : micros;
  if (mag < EXACT_UNITS * MICRO) return microsToCents(micros);
  const cents = microsToCents(micros);
  return cents > CLAMP ? CLAMP : cents < -CLAMP ? -CLAMP : cents;
}

/** The payments reading: "$", "," and white space dropped, then a plain amount; null when unreadable. */
export function paidCents(text: string): bigint | null {
  return centsOrNull(text.replace(/[$,\s]/g, ""));
}

// Made once: a formatter per call costs more than the whole page of figures.
const WHOLE = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0, useGrouping: true });
const POINT =
  new Intl.NumberFormat(undefined, { minimumFractionDigits: 1 }).formatToParts(1.5).find((p) => p.type === "decimal")
    ?.value ?? ".";

/** A scaled integer (value × 10^decimals) with grouping in the page's locale: "1,234.50", "-0.05". */
export function scaledGrouped(value: bigint, decimals: number): string {
  const mag = value < 0n ? -value : value;
  const unit = 10n ** BigInt(decimals);
  const whole = WHOLE.format(mag / unit);
  const frac = decimals > 0 ? POINT + String(mag % unit).padStart(decimals, "0") : "";
  return `${value < 0n ? "-" : ""}${whole}${frac}`;
}

/** Cents with two decimals and grouping: "1,234.50". */
export function centsGrouped(cents: bigint): string {
  return scaledGrouped(cents, 2);
}

/** Micro-units rounded to `decimals` (0 to 6) places, as the scaled integer. */
export function microsTo(micros: bigint, decimals: number): bigint {
  return divRound(micros, 10n ** BigInt(6 - decimals));
}
