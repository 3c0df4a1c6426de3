// What the back-up history viewer says: readers of the native answers, days and times, author badges, chips and titles.
import { monthDayOf } from "../base/dates";
import type { TableTouch } from "../api/answers";

export interface Place {
  kind: string;
  label: string;
  branch: string;
  /** The name this computer's back-ups carry on a relay server. */
  me: string | null;
}

export type { TableTouch } from "../api/answers";

export interface Entry {
  id: string;
  parent: string | null;
  author: string;
  date: string;
  message: string;
  tables: TableTouch[];
}

export interface Change {
  column: string;
  old: string;
  new: string;
}

export interface Diff {
  columns: string[];
  added: string[][];
  removed: string[][];
  changed: { key: string; cells: Change[] }[];
  added_count: number;
  removed_count: number;
  changed_count: number;
}

export interface Detail {
  tables: { name: string; diff: Diff }[];
  unchanged: number;
}

export interface Counts {
  added: number;
  removed: number;
  changed: number;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const obj = (v: unknown): Record<string, unknown> => (v && typeof v === "object" ? (v as Record<string, unknown>) : {});
const rows = (v: unknown): string[][] =>
  list(v).map((r) => list(r).map((c) => (typeof c === "string" ? c : c == null ? "" : String(c))));

/** The history answer read leniently: entries without an id are dropped. */
export function readEntries(v: unknown): Entry[] {
  return list(v)
    .map(obj)
    .filter((e) => str(e.id) !== "")
    .map((e) => ({
      id: str(e.id),
      parent: typeof e.parent === "string" && e.parent !== "" ? e.parent : null,
      author: str(e.author),
      date: str(e.date),
      message: str(e.message),
      tables: list(e.tables)
        .map(obj)
        .map((t) => ({ name: str(t.name), how: str(t.how), file: str(t.file) })),
    }));
}

export function readDiff(v: unknown): Diff {
  const d = obj(v);
  return {
    columns: list(d.columns).map(str),
    added: rows(d.added),
    removed: rows(d.removed),
    changed: list(d.changed)
      .map(obj)
      .map((c) => ({
        key: str(c.key),
        cells: list(c.cells)
          .map(obj)
          .map((x) => ({ column: str(x.column), old: str(x.old), new: str(x.new) })),
      })),
    added_count: num(d.added_count),
    removed_count: num(d.removed_count),
    changed_count: num(d.changed_count),
  };
}

export function readDetail(v: unknown): Detail {
  const d = obj(v);
  return {
    tables: list(d.tables)
      .map(obj)
      .map((t) => ({ name: str(t.name), diff: readDiff(t.diff) })),
    unchanged: num(d.unchanged),
  };
}

export const countsOf = (d: Diff): Counts => ({
  added: d.added_count,
  removed: d.removed_count,
  changed: d.changed_count,
});

/** A failure's text as the viewer shows it. */
export const failureText = (t: string): string => t.replace(/^Error: /, "");

/** Singular for exactly one. */
const s = (n: number): string => (n === 1 ? "" : "s");

// ---- days and times --------------------------------------------------------

const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

/** A back-up's date: seconds since 1970 as digits, or a date text; none when it does not read. */
export function whenOf(date: string): Date | null {
  const t = date.trim();
  if (t === "") return null;
  const ms = /^\d+$/.test(t) ? Number(t) * 1000 : Date.parse(t);
  return Number.isFinite(ms) ? new Date(ms) : null;
}

export const clock = (d: Date): string =>
  `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;

const dayKey = (d: Date): string => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;

/** "Today", "Yesterday", else the weekday, month and day. */
export function dayLabel(d: Date, now: Date = new Date()): string {
  if (dayKey(d) === dayKey(now)) return "Today";
  const y = new Date(now);
  y.setDate(now.getDate() - 1);
  if (dayKey(d) === dayKey(y)) return "Yesterday";
  return `${WEEKDAYS[d.getDay()]}, ${monthDayOf(d)}`;
}

/** The moment a back-up is named by in sentences: "Dec 14 10:05". */
export function dayTime(date: string): string {
  const d = whenOf(date);
  return d ? `${monthDayOf(d)} ${clock(d)}` : date;
}

/** Entries by day, newest day first, in the list's own order within a day. */
export function byDay(entries: Entry[], now: Date = new Date()): { day: string; entries: Entry[] }[] {
  const out: { day: string; key: string; entries: Entry[] }[] = [];
  const sorted = [...entries].sort((a, b) => (whenOf(b.date)?.getTime() ?? 0) - (whenOf(a.date)?.getTime() ?? 0));
  for (const e of sorted) {
    const d = whenOf(e.date);
    const key = d ? dayKey(d) : "";
    const last = out[out.length - 1];
    if (last && last.key === key) last.entries.push(e);
    else out.push({ day: d ? dayLabel(d, now) : "", key, entries: [e] });
  }
  return out.map(({ day, entries }) => ({ day, entries }));
}

// ---- list view ---------------------------------------------------------------

export const LIMIT = 60;

/** The list header's title once the history is read. */
export function listTitle(entries: Entry[]): string {
  if (entries.length === 0) return "No back-ups here yet.";
  let oldest: Date | null = null;
  for (const e of entries) {
    const d = whenOf(e.date);
    if (d && (!oldest || d < oldest)) oldest = d;
  }
  const since = oldest ? monthDayOf(oldest) : "";
  if (entries.length === LIMIT) return `The last ${LIMIT} back-ups, since ${since}.`;
  return `${entries.length} back-up${s(entries.length)} since ${since}.`;
}

export const PALETTE = ["#3b6ef5", "#0e9f6e", "#b7791f", "#8b5cf6", "#e5484d", "#0891b2"];

export function badgeColor(author: string): string {
  let sum = 0;
  for (let i = 0; i < author.length; i++) sum += author.charCodeAt(i);
  return PALETTE[sum % PALETTE.length]!;
}

/** The chips of one changed table: its counts when known. */
export function tableChips(t: TableTouch, counts: Counts | undefined): string[] {
  if (t.how === "added") return [`${t.name} · new table`];
  if (t.how === "removed") return [`${t.name} · table removed`];
  if (!counts) return [`${t.name} · changed`];
  const out: string[] = [];
  if (counts.changed) out.push(`${t.name} · ${counts.changed} changed`);
  if (counts.added) out.push(`${t.name} · +${counts.added}`);
  if (counts.removed) out.push(`${t.name} · −${counts.removed}`);
  return out.length ? out : [`${t.name} · reordered`];
}

/** The chips of a list row. */
export function entryChips(e: Entry, counts: Record<string, Counts> | undefined): string[] {
  const n = e.tables.length;
  if (n === 0) return ["Nothing changed in the tables"];
  if (n > 3 && e.tables.every((t) => t.how === "added"))
    return [e.parent === null ? `First back-up · ${n} table${s(n)}` : `${n} new table${s(n)}`];
  const out = e.tables.slice(0, 8).flatMap((t) => tableChips(t, counts?.[t.name]));
  if (n > 8) out.push(`and ${n - 8} more tables`);
  return out;
}

/** The entries whose counts are read in the background, in order. */
export const countedInBackground = (entries: Entry[]): Entry[] =>
  entries.slice(0, 12).filter((e) => e.tables.length >= 1 && e.tables.length <= 8);

// ---- detail view -------------------------------------------------------------

export function totals(d: Detail): Counts {
  const t = { added: 0, removed: 0, changed: 0 };
  for (const x of d.tables) {
    t.added += x.diff.added_count;
    t.removed += x.diff.removed_count;
    t.changed += x.diff.changed_count;
  }
  return t;
}

export function totalParts(c: Counts): string {
  const parts: string[] = [];
  if (c.changed) parts.push(`${c.changed} row${s(c.changed)} changed`);
  if (c.added) parts.push(c.changed ? `${c.added} added` : `${c.added} row${s(c.added)} added`);
  if (c.removed) parts.push(c.changed || c.added ? `${c.removed} removed` : `${c.removed} row${s(c.removed)} removed`);
  return parts.join(", ");
}

export type Against = "previous" | "here";

export function detailTitle(d: Detail, against: Against): string {
  const parts = totalParts(totals(d));
  if (against === "here") return parts ? `Against this computer: ${parts}.` : "The same as this computer.";
  if (!parts) return "No rows changed in this back-up.";
  if (d.tables.length > 1) return `${parts}, across ${d.tables.length} table${s(d.tables.length)}.`;
  return `${parts} in ${d.tables[0]!.name}.`;
}

export function detailNote(against: Against, entry: Entry, before: Entry | null): string {
  if (against === "here")
    return "“Added” is what's on this computer now and not in the back-up; “removed” is in the back-up and not here.";
  if (entry.parent === null) return "The first back-up here — everything in it is new.";
  const d = before ? whenOf(before.date) : null;
  if (!before || !d) return "Against the back-up before it.";
  return `Against the back-up before it, from ${before.author} ${dayLabel(d).toLowerCase()} at ${clock(d)}.`;
}

export const ROWS_SHOWN = 50;
export const COLUMNS_SHOWN = 8;

/** The changed columns of a table's first rows, in the order they first appear, at most eight. */
export function changedColumns(d: Diff): string[] {
  const out: string[] = [];
  for (const r of d.changed.slice(0, ROWS_SHOWN))
    for (const c of r.cells) if (!out.includes(c.column) && out.length < COLUMNS_SHOWN) out.push(c.column);
  return out;
}

export const shown = (v: string): string => (v === "" ? "(blank)" : v);

/** "and {k} more" under a capped list, or nothing. */
export function more(total: number, listed: number): string | null {
  const k = total - Math.min(listed, ROWS_SHOWN);
  return k > 0 ? `and ${k} more` : null;
}

/** The new workspace a back-up is brought into: "Sales (Dec 14 10:05)". */
export const newWorkspaceName = (workspace: string, date: string): string => `${workspace} (${dayTime(date)})`;
