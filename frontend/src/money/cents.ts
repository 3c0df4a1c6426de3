// The page's money reader and writer: amount texts as BigInt cents and back, as the native side reads them.

const INT64_MAX = 9223372036854775807n;
const INT64_MIN = -9223372036854775808n;

// Unicode White_Space, the set the native trim takes off (String.trim's set differs).
const WS = "[\\t-\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]";
const TRIM = new RegExp(`^${WS}+|${WS}+$`, "g");
const PLAIN = /^([+-]?)([0-9]*)(?:\.([0-9]*))?$/;

/**
 * An amount text as cents: trimmed of white space, every "," dropped, then a plain
 * decimal number (optional sign, ASCII digits, at most one "."; no exponent or currency
 * sign), rounded half away from zero on the exact decimal. null when unreadable or
 * outside int64 cents.
 */
export function centsOrNull(text: string): bigint | null {
  const m = PLAIN.exec(text.replace(TRIM, "").replaceAll(",", ""));
  if (!m) return null;
  const whole = m[2] ?? "";
  const frac = m[3] ?? "";
  if (whole === "" && frac === "") return null;
  const mag = BigInt(whole || "0") * 100n + BigInt((frac + "00").slice(0, 2)) + ((frac[2] ?? "0") >= "5" ? 1n : 0n);
  const v = m[1] === "-" ? -mag : mag;
  return v < INT64_MIN || v > INT64_MAX ? null : v;
}

/** The same, with unreadable text counting as 0. */
export function centsOf(text: string): bigint {
  return centsOrNull(text) ?? 0n;
}

/** "-1234.50": always two decimals, no grouping, "-" only below zero. */
export function centsText(cents: bigint): string {
  const mag = cents < 0n ? -cents : cents;
  const frac = String(mag % 100n).padStart(2, "0");
  return `${cents < 0n ? "-" : ""}${mag / 100n}.${frac}`;
}

/** "-1,234.50": two decimals with thousands separators, as amounts are shown to people. */
export function centsGrouped(cents: bigint): string {
  const mag = cents < 0n ? -cents : cents;
  const whole = String(mag / 100n);
  // Grouped by slicing, not a look-ahead pattern: pay runs write this for every line of thousands of people.
  let grouped = whole.slice(0, whole.length % 3 || 3);
  for (let i = grouped.length; i < whole.length; i += 3) grouped += `,${whole.slice(i, i + 3)}`;
  return `${cents < 0n ? "-" : ""}${grouped}.${String(mag % 100n).padStart(2, "0")}`;
}
