// The reading of amounts the tax worksheets take: "$" and "," dropped, then the leading number, exact.
import { divRound } from "./forgiving";

const LEADING = /^\s*([+-]?)(\d*)(?:\.(\d*))?/;

/** The leading number once "$" and "," are gone, as exact micro-units ("8.25" → 8250000); 0 when there is none. */
export function leadingMicros(text: string): bigint {
  const m = LEADING.exec(String(text ?? "").replace(/[$,]/g, ""));
  const whole = m?.[2] ?? "";
  const frac = m?.[3] ?? "";
  if (whole === "" && frac === "") return 0n;
  const mag =
    BigInt(whole || "0") * 1_000_000n + BigInt((frac + "000000").slice(0, 6)) + ((frac[6] ?? "0") >= "5" ? 1n : 0n);
  return m?.[1] === "-" ? -mag : mag;
}

// Most cells are already "123.45" or "123": read those without the general parse, for big tables.
const PLAIN_CENTS = /^\d{1,15}\.\d\d$/;
const PLAIN_WHOLE = /^\d{1,15}$/;

/** "$1,234.50" → 123450, "12.5 kg" → 1250, "abc" → 0: cents rounded half away from zero on the exact decimal. */
export function leadingCents(text: string): bigint {
  if (PLAIN_CENTS.test(text)) return BigInt(text.slice(0, -3) + text.slice(-2));
  if (PLAIN_WHOLE.test(text)) return BigInt(text) * 100n;
  return divRound(leadingMicros(text), 10_000n);
}

/** Micro-units as the shortest plain decimal: 8250000 → "8.25", 8000000 → "8". */
export function microsPlain(v: bigint): string {
  const neg = v < 0n;
  const mag = neg ? -v : v;
  const frac = String(mag % 1_000_000n)
    .padStart(6, "0")
    .replace(/0+$/, "");
  return `${neg ? "-" : ""}${mag / 1_000_000n}${frac ? `.${frac}` : ""}`;
}
