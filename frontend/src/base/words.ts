// The small word rules the page writes everywhere: counts with their noun, initials, file sizes.
// Where screens write a thing differently, each way has its own name here, so no screen's words change.

/** "1 row", "1,234 rows": the count grouped the English way, then the noun. */
export const plural = (n: number, one: string, many = `${one}s`): string =>
  `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

/** "1234 rows": the count as bare digits, then the noun. */
export const plainPlural = (n: number, one: string, many = `${one}s`): string => `${n} ${n === 1 ? one : many}`;

/** The count in the runtime's own locale, then the noun. */
export const localePlural = (n: number, one: string, many = `${one}s`): string =>
  `${n.toLocaleString()} ${n === 1 ? one : many}`;

/** The noun alone, singular for exactly one. */
export const pluralWord = (n: number, one: string, many = `${one}s`): string => (n === 1 ? one : many);

const words = (name: string) =>
  name
    .trim()
    .split(/\s+/)
    .filter((w) => w !== "");
const first = (w: string) => [...w][0] ?? "";

/** The first letters of the first and last words, or the first two of a single word; "?" for none. */
export function initials(name: string): string {
  const w = words(name);
  if (w.length === 0) return "?";
  if (w.length === 1) return [...w[0]!].slice(0, 2).join("").toUpperCase();
  return (first(w[0]!) + first(w.at(-1)!)).toUpperCase();
}

/** A login's or author's initials: the first letters of its first two parts (split at white space, "-", "_", "@" and "."); "?" for none. */
export function loginInitials(name: string): string {
  const out = name
    .split(/[\s\-_@.]+/)
    .filter((p) => p !== "")
    .slice(0, 2)
    .map(first)
    .join("")
    .toUpperCase();
  return out === "" ? "?" : out;
}

/** The first letters of the first two words split at `between` (white space unless told); "" for none. */
export function leadInitials(name: string, between: RegExp = /\s+/): string {
  return name
    .split(between)
    .filter(Boolean)
    .slice(0, 2)
    .map((p) => (p[0] ?? "").toUpperCase())
    .join("");
}

const KB = 1024;
const MB = KB * KB;
const GB = MB * KB;

/** "512 B", "12 KB", "3.4 MB", "1.25 GB". */
export function sizeText(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${Math.round(bytes / KB)} KB`;
  if (bytes < GB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${(bytes / GB).toFixed(2)} GB`;
}

/** Kilobytes (at least 1, grouped) up to 1 MiB, then megabytes with one decimal. */
export function kilobyteSizeText(bytes: number): string {
  if (bytes > MB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / KB)).toLocaleString("en-US")} KB`;
}

/** "just now", "5 minutes ago", "2 hours ago", "yesterday", "3 days ago": a time span in seconds, each unit
 *  rounded, so a span that rounds up to the next unit is said in it. */
export function ago(seconds: number): string {
  const d = Math.max(0, seconds);
  if (d < 60) return "just now";
  const m = Math.round(d / 60);
  if (m < 60) return `${plainPlural(m, "minute")} ago`;
  const h = Math.round(d / 3600);
  if (h < 24) return `${plainPlural(h, "hour")} ago`;
  const days = Math.max(1, Math.round(d / 86400));
  return days === 1 ? "yesterday" : `${days} days ago`;
}

/** "today", "yesterday", "5 days ago", then whole months ("2 months ago") from `monthsFrom` days on. */
export function daysAgo(days: number, monthsFrom = 30): string {
  if (days < 1) return "today";
  if (days === 1) return "yesterday";
  if (days < monthsFrom) return `${days} days ago`;
  return `${plainPlural(Math.round(days / 30), "month")} ago`;
}
