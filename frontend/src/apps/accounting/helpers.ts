// The accounting screens' money and date helpers: plain and grouped amounts, typed and cell readings, local dates.
import { centsGrouped, centsText } from "../../money/cents";
import { sheetCents } from "../../money/forgiving";
import { typedCents } from "../../money/typed";
import { todayIso } from "../frame/dates";

/** "-1234.50": reports, tables of lines and every figure that is compared. */
export const plain = (cents: bigint): string => centsText(cents);
/** "-1,234.50": headline figures, lists and messages. */
export const grouped = (cents: bigint): string => centsGrouped(cents);
/** What a person typed as an amount. */
export const typed = (text: string): bigint => typedCents(text);
/** A figure read back from a document cell. */
export const cellCents = (text: string): bigint => sheetCents(text);
/** Cents as a cell takes them: 129600 → "1296.00". */
export const cellText = (cents: bigint): string => centsText(cents);

export const today = (): string => todayIso();
export { addDays, daysBetween } from "../../base/dates";

const p2 = (n: number) => String(n).padStart(2, "0");
const iso = (y: number, m: number, d: number) => `${String(y).padStart(4, "0")}-${p2(m)}-${p2(d)}`;

/** Days in a month (1–12) of the Gregorian calendar. */
export const monthDays = (y: number, m: number): number => new Date(y, m, 0).getDate();

/** The day before a date, or "" unless it has a non-zero year, month and day. */
export function dayBefore(text: string): string {
  if (text.length < 10) return "";
  const y = Number(text.slice(0, 4));
  const m = Number(text.slice(5, 7));
  const d = Number(text.slice(8, 10));
  if (!y || !m || !d) return "";
  if (d > 1) return iso(y, m, d - 1);
  const pm = m === 1 ? 12 : m - 1;
  const py = m === 1 ? y - 1 : y;
  return iso(py, pm, monthDays(py, pm));
}

/** A real calendar date written YYYY-MM-DD. */
export function isDate(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const y = Number(m[1]);
  const mo = Number(m[2]);
  const d = Number(m[3]);
  return y > 0 && mo >= 1 && mo <= 12 && d >= 1 && d <= monthDays(y, mo);
}

/** The month `back` months before the one of `t` (after, for a negative `back`): its year and month. */
export function monthBack(t: string, back: number): { y: number; m: number } {
  const y = Number(t.slice(0, 4));
  const m = Number(t.slice(5, 7));
  const k = y * 12 + (m - 1) - back;
  return { y: Math.floor(k / 12), m: (((k % 12) + 12) % 12) + 1 };
}

/** M(back, day): that month's day, clamped to its length. */
export function monthDate(t: string, back: number, day: number): string {
  const { y, m } = monthBack(t, back);
  return iso(y, m, Math.min(day, monthDays(y, m)));
}

/** P(back, day): M(back, day), but t itself when that lies after t. */
export function pastDate(t: string, back: number, day: number): string {
  const d = monthDate(t, back, day);
  return d > t ? t : d;
}

/** "day(s)": the word with an s unless the count is 1. */
/** Counts in accounting's words are bare digits: "1234 lines". */
export { plainPlural as plural } from "../../base/words";

/** An account as the ledger shows it, "1000 Bank": its number (the given one when blank) and the chart's name. */
export function accountLabel(accounts: readonly { no: string; name: string }[], no: string, blank: string): string {
  const n = no.trim() || blank;
  const name = accounts.find((a) => a.no === n)?.name ?? "";
  return name ? `${n} ${name}` : n;
}
