// How values print on a paper: money text, long dates, numbers, quantities with their units, lines.
import { centsGrouped, microsTo, microsToCents, scaledGrouped, sheetMicros } from "../../../money/forgiving";
import { esc } from "./escape";

/** A number read from text the forgiving way (every character but digits, "." and "-" dropped), in micro-units. */
export const numberOf = sheetMicros;

/** Cents as money text with the currency: USD 1,234.50, $1,234.50, or the figure alone. */
export function centsMoney(cents: bigint, currency: string): string {
  const figure = centsGrouped(cents);
  const cur = currency.trim();
  if (cur === "") return figure;
  return /^[A-Za-z]{2,}$/.test(cur) ? `${cur} ${figure}` : `${cur}${figure}`;
}

/** A value as money text: two decimals, grouping and the currency; the text unchanged when it is not a number. */
export function moneyText(value: string, currency: string): string {
  const micros = numberOf(value);
  return micros === null ? value : centsMoney(microsToCents(micros), currency);
}

/** A number with that many decimals (0 to 6), 0 when unreadable. */
export function decimalsText(value: string, decimals: number): string {
  const d = Math.max(0, Math.min(6, Math.round(decimals)));
  return scaledGrouped(microsTo(numberOf(value) ?? 0n, d), d);
}

const LONG = new Intl.DateTimeFormat("en-US", { year: "numeric", month: "long", day: "numeric" });
const DATE_HEAD = /^(\d{4})-(\d{2})-(\d{2})/;

/** 2026-09-16 as September 16, 2026; a value that is not such a date (2026-02-30 included) unchanged. */
export function longDate(value: string): string {
  const m = DATE_HEAD.exec(value.trim());
  if (!m) return value;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const when = new Date(y, mo - 1, d);
  // Years below 100 are taken as 19xx by the constructor.
  when.setFullYear(y);
  if (when.getFullYear() !== y || when.getMonth() !== mo - 1 || when.getDate() !== d) return value;
  return LONG.format(when);
}

const PLAIN_WORD = /^\p{L}(?:[\p{L} ]*\p{L})?$/u;

/** A quantity with its unit: 3 hours, 2 boxes, 4 parties, 1 hour, 5 each, 2 m². */
export function quantityWithUnit(quantity: string, unit: string): string {
  const q = quantity.trim() || "1";
  const u = unit.trim();
  if (u === "") return q;
  const lower = u.toLowerCase();
  if (numberOf(q) === 1_000_000n || !PLAIN_WORD.test(u) || lower.endsWith("s") || lower.endsWith("each"))
    return `${q} ${u}`;
  if (/(x|z|ch|sh)$/.test(lower)) return `${q} ${u}es`;
  if (/[^aeiou]y$/.test(lower)) return `${q} ${u.slice(0, -1)}ies`;
  return `${q} ${u}s`;
}

/** The non-blank lines of a multi-line value, trimmed. */
export function linesOf(value: string): string[] {
  return value
    .split(/\r\n|\r|\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
}

/** One element per non-blank line, each escaped. */
export function linesHtml(value: string, cls = "ln"): string {
  return linesOf(value)
    .map((l) => `<div class="${cls}">${esc(l)}</div>`)
    .join("");
}
