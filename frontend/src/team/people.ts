// How the team screens name people and times: display names, first names, initials, avatar colours, ages.
import { monthDayOf } from "../base/dates";

export const AVATAR_COLOURS = ["#3b6ef5", "#e0701a", "#8b5cf6", "#0e9f6e", "#e5484d", "#0891b2"] as const;

export type Names = Readonly<Record<string, unknown>>;

/** A login's trimmed display name, else the login. */
export function shownName(login: string, names: Names): string {
  const n = names[login];
  return typeof n === "string" && n.trim() !== "" ? n.trim() : login;
}

export const firstWord = (name: string): string => name.trim().split(/\s+/)[0] ?? "";

export const firstName = (login: string, names: Names): string => firstWord(shownName(login, names));

/** One of six colours, picked by the character codes of the lower-cased login. */
export function avatarColour(login: string): string {
  let sum = 0;
  for (const ch of login.toLowerCase()) sum += ch.codePointAt(0) ?? 0;
  return AVATAR_COLOURS[sum % AVATAR_COLOURS.length]!;
}

/** Seconds from a number, decimal text or a date text; 0 when unreadable. */
export function seconds(v: unknown): number {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  if (typeof v !== "string" || v.trim() === "") return 0;
  const t = v.trim();
  if (/^-?\d+(\.\d+)?$/.test(t)) return Number(t);
  const ms = Date.parse(t);
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : 0;
}

export const sameDay = (a: Date, b: Date): boolean =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** A feed line's time: the clock for today, else the short month and day. */
export function feedTime(at: number, now: number): string {
  const d = new Date(at * 1000);
  if (sameDay(d, new Date(now * 1000))) return `${d.getHours()}:${String(d.getMinutes()).padStart(2, "0")}`;
  return monthDayOf(d);
}

/** Hour and two-digit minutes. */
export const clockTime = (at: number): string => {
  const d = new Date(at * 1000);
  return `${d.getHours()}:${String(d.getMinutes()).padStart(2, "0")}`;
};
