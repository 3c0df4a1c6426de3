// The CRM's small wordings: ages, timer figures, singular table nouns and a record's name.
import { pluralWord } from "../../base/words";
const DAY = 86_400_000;

const localMidnight = (iso: string): number | null => {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso.trim());
  return m ? new Date(+m[1]!, +m[2]! - 1, +m[3]!).getTime() : null;
};

/** How long ago a record was opened, for its kicker; "" past two weeks or when unreadable. */
export function kickerAge(value: string, now = Date.now()): string {
  const text = value.trim();
  const m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})/.exec(text);
  if (m) {
    const at = new Date(+m[1]!, +m[2]! - 1, +m[3]!, +m[4]!, +m[5]!).getTime();
    const mins = Math.floor((now - at) / 60_000);
    if (mins < 0) return "in the future";
    if (mins < 60) return `${mins}m ago`;
    if (mins < 24 * 60) return `${Math.floor(mins / 60)}h ${mins % 60}m ago`;
    const d = Math.floor(mins / (24 * 60));
    return d <= 14 ? `${d} ${pluralWord(d, "day")} ago` : "";
  }
  const start = localMidnight(text);
  if (start === null) return "";
  const d = Math.floor((now - start) / DAY);
  if (d < 0) return "in the future";
  if (d === 0) return "today";
  if (d === 1) return "yesterday";
  return d <= 14 ? `${d} days ago` : "";
}

/** An age in days on the overview: today, yesterday, days, then months. */
export function ageWords(days: number): string {
  if (days <= 0) return "today";
  if (days === 1) return "yesterday";
  if (days < 30) return `${days} days ago`;
  const m = Math.round(days / 30);
  return `${m} ${pluralWord(m, "month")} ago`;
}

/** The hours a stopped timer proposes: whole quarters, rounded up, at least one. */
export function timerHours(elapsedMs: number): number {
  const minutes = Math.round(elapsedMs / 60_000);
  return Math.max(0.25, Math.ceil(minutes / 15) / 4);
}

/** Seconds as H:MM:SS. */
export function hms(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, "0");
  return `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}

/** A table's name as one of its records: "Companies" → "Company", "Tickets" → "Ticket". */
export function singular(name: string): string {
  const one = /ies$/i.test(name) ? name.slice(0, -3) + "y" : /s$/i.test(name) ? name.slice(0, -1) : name;
  return one.charAt(0).toUpperCase() + one.slice(1);
}

/** A column name made readable: "job_title" → "Job title". */
export function readable(column: string): string {
  const w = column.replace(/_/g, " ").trim();
  return w.charAt(0).toUpperCase() + w.slice(1);
}

/**
 * A record's name: its display column; else the first filled column that is neither its key nor a link
 * (text fields first when their kinds are known); else the key; else "(untitled)".
 */
export function recordName(a: {
  values: Record<string, string>;
  columns: readonly string[];
  display?: string | undefined;
  keyColumn: string;
  linkColumns: ReadonlySet<string>;
  kinds?: Record<string, string>;
}): string {
  const v = (c: string) => (a.values[c] ?? "").trim();
  if (a.display && v(a.display)) return v(a.display);
  const others = a.columns.filter((c) => c !== a.keyColumn && !a.linkColumns.has(c) && v(c));
  const kinds = a.kinds;
  const pick = (kinds && others.find((c) => kinds[c] === "text")) || others[0];
  if (pick) return v(pick);
  return v(a.keyColumn) || "(untitled)";
}

/** A count with its noun: "1 ticket", "3 tickets". */
export const counted = (n: number, one: string, many = `${one}s`): string =>
  `${n.toLocaleString("en-US")} ${pluralWord(n, one, many)}`;

/** What adding starter products says: how many went in, and which were there already. */
export function starterSaid(n: number, already: readonly string[]): string {
  const head = `Added ${n.toLocaleString("en-US")} ${n === 1 ? "product" : "products"}.`;
  return already.length
    ? `${head} ${already.join(", ")} ${already.length === 1 ? "was" : "were"} already there.`
    : head;
}
