// Exact decimals for pay: hours, rates and percentages as micro-units, products rounded half away from zero.
import { centsGrouped, centsOf } from "../../money/cents";
import { divRound, paidCents } from "../../money/forgiving";

/** A decimal as a whole number of millionths. */
export type Micro = bigint;

export const MICRO = 1_000_000n;
const PLAIN = /^([+-]?)(\d*)(?:\.(\d*))?$/;

/**
 * A percentage or hours text as millionths: a plain decimal is read exactly (half away from zero past six places);
 * anything else the page's number reading takes (1e2) goes through it; unreadable is 0.
 */
export function micro(text: string | undefined): Micro {
  const t = (text ?? "").trim();
  const m = PLAIN.exec(t);
  if (m && (m[2] || m[3])) {
    const frac = m[3] ?? "";
    const mag =
      BigInt(m[2] || "0") * MICRO + BigInt((frac + "000000").slice(0, 6)) + ((frac[6] ?? "0") >= "5" ? 1n : 0n);
    return m[1] === "-" ? -mag : mag;
  }
  const n = t ? Number(t) : NaN;
  return Number.isFinite(n) ? BigInt(Math.round(n * 1e6)) : 0n;
}

/** Money as the run builder reads it: "," removed only. */
export const runCents = (text: string | undefined): bigint => centsOf(text ?? "");

/** Money as the tax tables, plans and register read it: "$" and "," removed. */
export const tableCents = (text: string | undefined): bigint => paidCents(text ?? "") ?? 0n;

/** Cents × a decimal, rounded once. */
export const timesMicro = (cents: bigint, m: Micro): bigint => divRound(cents * m, MICRO);

/** round(cents × percent ÷ 100). */
export const percentOf = (cents: bigint, pct: Micro): bigint => divRound(cents * pct, 100n * MICRO);

/** Millionths rounded to hundredths, still as millionths (rounded hours). */
export const roundHours = (m: Micro): Micro => divRound(m, 10_000n) * 10_000n;

/** Millionths as whole hundredths. */
export const hundredths = (m: Micro): bigint => divRound(m, 10_000n);

/** A decimal as plain text: "45", "5.25", "-0.5", "" never. */
export function microText(m: Micro): string {
  const neg = m < 0n;
  const mag = neg ? -m : m;
  const frac = String(mag % MICRO)
    .padStart(6, "0")
    .replace(/0+$/, "");
  return `${neg ? "-" : ""}${mag / MICRO}${frac ? `.${frac}` : ""}`;
}

/** Note money: "1,234.50", "-3.00". */
export const noteMoney = (cents: bigint): string => centsGrouped(cents);

export const bigMax = (a: bigint, b: bigint): bigint => (a > b ? a : b);
export const bigMin = (a: bigint, b: bigint): bigint => (a < b ? a : b);
export const sum = (xs: readonly bigint[]): bigint => xs.reduce((a, b) => a + b, 0n);

/** n ÷ d rounded half away from zero, d above 0. */
export const divRoundCents = (n: bigint, d: bigint): bigint => divRound(n, d);
