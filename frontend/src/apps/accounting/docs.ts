// What every document tab reads and says alike: its newest rows, counts, name maps, file counts and small words.
import { api } from "../../api";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { centsOf } from "../../money/cents";
import type { TableDecl } from "../frame/shapes";
import { daysBetween } from "./helpers";
import type { AppDecl } from "../frame/shapes";
import { SHAPE } from "./declaration";
import { keyOf, role, tableOf } from "./specs";

export type Values = Record<string, string>;
export interface DocValues {
  rid: number;
  v: Values;
}

export const TAB_LIMIT = 500;

const real = (p: Page) =>
  p.rows.flatMap((r, i) => (p.rids[i] != null && !p.segs?.[i] ? [{ rid: Number(p.rids[i]), r }] : []));

/** Rows of a page as column → text. */
export function valuesOf(info: DatasetInfo, p: Page): DocValues[] {
  const cols = info.columns.map((c) => c.name);
  return real(p).map(({ rid, r }) => ({ rid, v: Object.fromEntries(cols.map((c, i) => [c, r[i] ?? ""])) }));
}

/** The newest rows of a tab's table: by its date column descending, else its key, so the window figures see the latest. */
export async function readNewest(info: DatasetInfo, t: TableDecl | undefined, limit = TAB_LIMIT): Promise<DocValues[]> {
  const names = info.columns.map((c) => c.name);
  const by = [role(t, "date"), keyOf(t)].map((c) => names.indexOf(c)).find((i) => i >= 0);
  const p = (await api.queryPage({
    id: info.id,
    offset: 0,
    limit,
    ...(by !== undefined ? { sort_col: by, sort_dir: "desc" } : {}),
  })) as Page;
  return valuesOf(info, p);
}

/** Rows whose column is the value (the read ignores case; the page checks exactly). */
export async function readWhere(
  info: DatasetInfo,
  column: string,
  value: string,
  limit = TAB_LIMIT,
): Promise<DocValues[]> {
  if (!info.columns.some((c) => c.name === column)) return [];
  const p = (await api.queryPage({ id: info.id, offset: 0, limit, conds: [{ column, op: "is", value }] })) as Page;
  return valuesOf(info, p).filter((r) => (r.v[column] ?? "").trim().toLowerCase() === value.trim().toLowerCase());
}

export async function countAll(info: DatasetInfo): Promise<number> {
  const n = await api.countRows({ id: info.id });
  return typeof n === "number" ? n : Number(n) || 0;
}

/** Key → display name of a party table; a key missing from the map shows as itself. */
export async function nameMap(info: DatasetInfo | undefined, t: TableDecl | undefined): Promise<Map<string, string>> {
  const key = keyOf(t);
  const display = role(t, "display") || t?.display || "";
  if (!info || !key || !display || key === display) return new Map();
  const p = (await api.queryPage({ id: info.id, offset: 0, limit: 10000 })) as Page;
  return new Map(valuesOf(info, p).map((r) => [(r.v[key] ?? "").trim(), (r.v[display] ?? "").trim()]));
}

export const nameOf = (m: Map<string, string>, key: string): string => m.get(key.trim()) || key;

/** The customers' (`ar`) and vendors' (`ap`) names by key: what the app holds for every screen. */
export interface PartyNames {
  ar: Map<string, string>;
  ap: Map<string, string>;
}
export const NO_NAMES: PartyNames = { ar: new Map(), ap: new Map() };

export async function partyNames(info: (shape: string) => DatasetInfo | undefined, decl: AppDecl): Promise<PartyNames> {
  const read = (shape: string) => nameMap(info(shape), tableOf(decl, shape)).catch(() => new Map<string, string>());
  const [ar, ap] = await Promise.all([read(SHAPE.customer), read(SHAPE.vendor)]);
  return { ar, ap };
}

/** How many files each row carries. */
export async function fileCounts(table: string, keys: string[]): Promise<Record<string, number>> {
  if (!keys.length) return {};
  const got = (await api.attachCounts(table, keys)) as Record<string, number> | null;
  return got ?? {};
}

/** "{n} day(s)": the plural ending unless the count is 1. */
export const days = (n: number): string => `${n} day${n === 1 ? "" : "s"}`;
export const counted = (n: number, one: string, many = `${one}s`): string =>
  `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

/** Days from today to a date; null without one. */
export const daysTo = (today: string, date: string): number | null =>
  date.trim() ? daysBetween(today, date.trim()) : null;

const SHORT = new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" });
/** "Mar 5" for a year-month-day; the text itself when it doesn't read. */
export function shortDate(iso: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  return m ? SHORT.format(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))) : iso;
}

/** An amount typed into a payment or credit form: "$", "," and white space dropped; null unless a number. */
export function formCents(text: string): bigint | null {
  const t = text.replace(/[$,\s]/g, "");
  if (!/^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)$/.test(t)) return null;
  return centsOf(t);
}

/** An amount a form may leave blank (0); null when what was typed is not a number. */
export const formCentsOrZero = (text: string): bigint | null =>
  text.replace(/[$,\s]/g, "") === "" ? 0n : formCents(text);

/** Seven-day windows ending at the end of today, oldest first: at least four, enough to cover the span. */
export function weeks(
  today: string,
  span: number,
  plus: (iso: string, n: number) => string,
): { from: string; to: string }[] {
  const n = Math.max(4, Math.ceil(span / 7));
  const out: { from: string; to: string }[] = [];
  for (let i = n - 1; i >= 0; i--) out.push({ from: plus(today, -7 * i - 6), to: plus(today, -7 * i) });
  return out;
}
