// Texts the page shows for field values: dates, money, masked values, titles.
import { isRealDate } from "./check";
import { type FieldDef, kindOf } from "./kinds";
import { UI_LOCALE } from "../base/locale";

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "Jun 17, 2024", with " HH:MM" for longer values; the text itself when it has no real date. */
export function dateDisplay(value: string): string {
  const day = value.slice(0, 10);
  if (!isRealDate(day)) return value;
  const out = `${MONTHS[Number(day.slice(5, 7)) - 1]} ${Number(day.slice(8, 10))}, ${day.slice(0, 4)}`;
  return value.length > 10 ? `${out} ${value.slice(11, 16)}` : out;
}

/** y, yes, true, 1 or on, in any case. */
export function isYes(value: string): boolean {
  return /^(y|yes|true|1|on)$/i.test(value.trim());
}

/** A number with exactly two decimals and the locale's grouping. */
export function centsText(n: number, locale?: string): string {
  return new Intl.NumberFormat(locale ?? UI_LOCALE, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(n);
}

/** Money as shown: only digits, "." and "-" read; the trimmed text when that isn't a number. */
export function moneyDisplay(value: string, locale?: string): string {
  const kept = value.replace(/[^0-9.-]/g, "");
  const n = kept === "" ? NaN : Number(kept);
  return Number.isFinite(n) ? centsText(n, locale) : value.trim();
}

/** "•••• " and the last four characters; "••••" for four or fewer; blank stays blank. */
export function masked(value: string): string {
  if (value === "") return "";
  const chars = [...value];
  return chars.length > 4 ? `•••• ${chars.slice(-4).join("")}` : "••••";
}

/** The value as the business apps and totals show it, outside the grid. */
export function valueDisplay(def: Pick<FieldDef, "kind"> | null | undefined, value: string, locale?: string): string {
  if (value.trim() === "") return "";
  switch (kindOf(def)) {
    case "sensitive":
      return masked(value);
    case "money":
      return moneyDisplay(value, locale);
    case "yesno":
      return isYes(value) ? "Yes" : "No";
    default:
      return value.trim();
  }
}

/** "customer_name" → "Customer name"; mixed case like "UnitPrice" stays as it is. */
export function readableTitle(name: string): string {
  const spaced = name.replace(/[_-]+/g, " ").trim();
  if (spaced === "") return name;
  const lower = spaced.toLowerCase();
  const upper = spaced.toUpperCase();
  if (spaced !== lower && spaced !== upper) return spaced;
  return lower.charAt(0).toUpperCase() + lower.slice(1);
}

/**
 * Automatic time stamps: "before {date}" reads "Before {date}"; a stored time in the
 * local short form; anything else as it is.
 */
export function stampDisplay(value: string, locale?: string): string {
  const before = /^before (.*)$/i.exec(value);
  if (before) return `Before ${dateDisplay(before[1]!.trim())}`;
  if (isRealDate(value.slice(0, 10))) {
    const t = Date.parse(value.length === 10 ? `${value}T00:00:00` : value);
    if (Number.isFinite(t)) {
      return new Date(t).toLocaleString(locale ?? UI_LOCALE, {
        month: "short",
        day: "numeric",
        year: "numeric",
        hour: "numeric",
        minute: "2-digit",
      });
    }
  }
  return value;
}
