// Counts and plurals in messages.
import { UI_LOCALE } from "../base/locale";

export function fmtCount(n: number, locale?: string): string {
  return n.toLocaleString(locale ?? UI_LOCALE);
}

/** "{n} row" or "{n} rows", n with thousands separators. */
export function counted(n: number, word: string, locale?: string): string {
  return `${fmtCount(n, locale)} ${word}${n === 1 ? "" : "s"}`;
}

/** A number with at most two decimals and thousands separators. */
export function fmtNumber(n: number, locale?: string): string {
  return n.toLocaleString(locale ?? UI_LOCALE, { maximumFractionDigits: 2 });
}
