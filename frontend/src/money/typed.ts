// The reading of amounts people type into journal lines and opening balances: "1,000", " 12.5 ", "(12.50)".
import { centsOrNull, centsText } from "./cents";

const SPACE = /\s/gu;

/**
 * Commas and all white space dropped, a whole value in parentheses is its negative, then a plain
 * decimal rounded half away from zero; anything that is not a number counts as 0.
 */
export function typedCents(text: string): bigint {
  let t = text.replace(SPACE, "").replaceAll(",", "");
  let neg = false;
  if (t.length >= 2 && t.startsWith("(") && t.endsWith(")")) {
    t = t.slice(1, -1);
    neg = true;
  }
  const c = centsOrNull(t);
  if (c === null) return 0n;
  return neg ? -c : c;
}

/**
 * The same amount in the plain form the native reader takes ("1,000" → "1000.00", "(12.50)" → "-12.50"),
 * so what the page counted is what gets written; "" for what counts as 0.
 */
export function typedPlain(text: string): string {
  const c = typedCents(text);
  return c === 0n ? "" : centsText(c);
}
