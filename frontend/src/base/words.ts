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
