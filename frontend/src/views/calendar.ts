// The calendar's rules: the weeks of a month, the conditions its read adds, a row's day, and what a drop writes.
import type { Cond } from "../base/table";
import { addDays } from "../base/dates";
import { UI_LOCALE } from "../base/locale";

export const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

const pad = (n: number, w = 2) => String(n).padStart(w, "0");

/** "YYYY-MM-DD" of a date's local day. */
export function localDay(d: Date): string {
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** The current local month, "YYYY-MM": where the calendar starts and where "Today" goes back to. */
export function thisMonth(now: Date = new Date()): string {
  return localDay(now).slice(0, 7);
}

/** Days as calendar arithmetic in UTC, so no time zone or summer-time change shifts them. */
function dayAt(text: string): Date {
  return new Date(Date.UTC(Number(text.slice(0, 4)), Number(text.slice(5, 7)) - 1, Number(text.slice(8, 10))));
}
const dayText = (d: Date) => `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;

export { addDays };

export function shiftMonth(month: string, n: number): string {
  const d = new Date(Date.UTC(Number(month.slice(0, 4)), Number(month.slice(5, 7)) - 1 + n, 1));
  return dayText(d).slice(0, 7);
}

/** The shown days: from the Sunday on or before the 1st to the Saturday on or after the last day, by weeks. */
export function monthWeeks(month: string): string[][] {
  const first = dayAt(`${month}-01`);
  const last = new Date(Date.UTC(first.getUTCFullYear(), first.getUTCMonth() + 1, 0));
  let day = addDays(`${month}-01`, -first.getUTCDay());
  const end = addDays(dayText(last), 6 - last.getUTCDay());
  const weeks: string[][] = [];
  while (day <= end) {
    const week: string[] = [];
    for (let i = 0; i < 7; i++) {
      week.push(day);
      day = addDays(day, 1);
    }
    weeks.push(week);
  }
  return weeks;
}

/** The conditions the month's read adds: two days of margin each side, "~" so any time on the day counts. */
export function monthConds(date: string, weeks: string[][]): Cond[] {
  const firstDay = weeks[0]![0]!;
  const lastDay = weeks[weeks.length - 1]![6]!;
  return [
    { column: date, op: "after", value: `${addDays(firstDay, -2)}~` },
    { column: date, op: "before", value: addDays(lastDay, 2) },
  ];
}

const isDay = (t: string) => /^\d{4}-\d{2}-\d{2}/.test(t);

/** The day a row sits on, or null: stamps by their local date (none for "before …"), others by their first ten characters. */
export function rowDay(kind: string, value: string): string | null {
  const v = value.trim();
  if (kind === "created_on" || kind === "changed_on") {
    if (v === "" || /^before /i.test(v)) return null;
    const t = Date.parse(v.length === 10 ? `${v}T00:00:00` : v);
    return Number.isFinite(t) ? localDay(new Date(t)) : null;
  }
  return isDay(v) ? v.slice(0, 10) : null;
}

/** The value a drop on a day writes: the day, keeping the time of a date-and-time value. */
export function droppedValue(old: string, day: string): string {
  const v = old.trim();
  if (/^\d{4}-\d{2}-\d{2}[ T]/.test(v)) return day + v.slice(10);
  return day;
}

/** "May 2024". */
export function monthTitle(month: string): string {
  return new Date(Date.UTC(Number(month.slice(0, 4)), Number(month.slice(5, 7)) - 1, 1)).toLocaleDateString(UI_LOCALE, {
    month: "long",
    year: "numeric",
    timeZone: "UTC",
  });
}

/** "May 10", for "+{n} more on {day}". */
export function localeMonthDay(day: string): string {
  return dayAt(day).toLocaleDateString(UI_LOCALE, { month: "short", day: "numeric", timeZone: "UTC" });
}

/** Shown entries of a day and the rest: four at most. */
export const DAY_ENTRIES = 4;
export const TRAY_ENTRIES = 30;
export const TRAY_READ = 200;
