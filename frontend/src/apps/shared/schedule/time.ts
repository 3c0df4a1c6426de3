// The schedule's time helpers: 12-hour times, end times, due texts and follow-up times, local calendar dates.
import { addDays, monthDay, shortDay } from "../../../base/dates";
import { todayIso } from "../../frame/dates";

const p2 = (n: number) => String(n).padStart(2, "0");

/** "14:30" → "2:30 PM"; text that isn't a 24-hour time comes back as it is. */
export function to12h(t: string): string {
  const m = /^(\d{1,2}):(\d{2})$/.exec(t.trim());
  if (!m) return t;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return t;
  return `${h % 12 === 0 ? 12 : h % 12}:${m[2]} ${h < 12 ? "AM" : "PM"}`;
}

/** The start plus the hours, rounded to the minute and wrapped at midnight; "" without a start or hours. */
export function endTime(start: string, hours: number): string {
  const m = /^(\d{1,2}):(\d{2})$/.exec(start.trim());
  if (!m || !Number.isFinite(hours) || hours === 0) return "";
  const total = (((Number(m[1]) * 60 + Number(m[2]) + Math.round(hours * 60)) % 1440) + 1440) % 1440;
  return `${p2(Math.floor(total / 60))}:${p2(total % 60)}`;
}

/** A due text's day and 24-hour time: a date first, then optionally a space or "T" and "H:MM"; else neither. */
export function dueParts(due: string): { day: string; time: string } {
  const m = /^(\d{4}-\d{2}-\d{2})(?:[ T](\d{1,2}):(\d{2})(?::\d{2})?)?$/.exec(due.trim());
  if (!m) return { day: "", time: "" };
  if (m[2] === undefined) return { day: m[1]!, time: "" };
  if (Number(m[2]) > 23 || Number(m[3]) > 59) return { day: "", time: "" };
  return { day: m[1]!, time: `${p2(Number(m[2]))}:${m[3]}` };
}

/** A follow-up's "due at": "H:MM" or "HH:MM", optionally am or pm, as "HH:MM"; else "". */
export function dueAtTime(text: string): string {
  const m = /^(\d{1,2}):(\d{2})\s*(am|pm|a\.m\.|p\.m\.)?/i.exec(text.trim());
  if (!m) return "";
  let h = Number(m[1]);
  const min = Number(m[2]);
  if (min > 59) return "";
  const half = m[3]?.toLowerCase().replace(/\./g, "");
  if (half) {
    if (h < 1 || h > 12) return "";
    h = (h % 12) + (half === "pm" ? 12 : 0);
  } else if (h > 23) return "";
  return `${p2(h)}:${p2(min)}`;
}

/** A local date as year-month-day. */
export const isoDate = (d: Date): string => todayIso(d);

export { addDays, monthDay, shortDay };

/** The weekday of a year-month-day (0 Sunday). */
export function weekdayOf(iso: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getDay() : 0;
}

/** The seven days of the week holding `day`, starting on the first weekday (0 Sunday, 1 Monday). */
export function weekOf(day: string, firstWeekday = 1): string[] {
  const back = (weekdayOf(day) - firstWeekday + 7) % 7;
  const first = addDays(day, -back);
  return Array.from({ length: 7 }, (_, i) => addDays(first, i));
}

/** The date conditions that keep every value starting with a day from `from` to `to` inclusive. */
export function dateWindow(column: string, from: string, to: string): { column: string; op: string; value: string }[] {
  return [
    { column, op: "after", value: `${addDays(from, -1)}~` },
    { column, op: "before", value: addDays(to, 1) },
  ];
}

const localDate = (iso: string) => {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(NaN);
};

/** "Mar 15, 2026". */
export const monthDayYear = (iso: string): string =>
  localDate(iso).toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
/** "Thursday, March 12". */
export const weekdayMonthDay = (iso: string): string =>
  localDate(iso).toLocaleDateString("en-US", { weekday: "long", month: "long", day: "numeric" });
