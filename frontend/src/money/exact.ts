// Money products and percentages worked out exactly: half away from zero on the figures as written.
import { divRound, sheetMicros } from "./forgiving";

/** a × b in cents, both read the spreadsheet way; 0 when either is unreadable. */
export function productCents(a: string, b: string): bigint {
  const x = sheetMicros(a);
  const y = sheetMicros(b);
  return x === null || y === null ? 0n : divRound(x * y, 10_000_000_000n);
}

/** rate % of an amount, in cents. */
export function percentCents(amount: string, rate: string): bigint {
  const x = sheetMicros(amount);
  const y = sheetMicros(rate);
  return x === null || y === null ? 0n : divRound(x * y, 1_000_000_000_000n);
}

/** rate % of cents, in cents. */
export function percentOfCents(cents: bigint, rate: string): bigint {
  const y = sheetMicros(rate);
  return y === null ? 0n : divRound(cents * y, 100_000_000n);
}
