// The appointments calendar's rules: the shown range, chips per day, the title, status chips, days off and the texts of a move.
import type { Appointment, ScheduleItem } from "../shared/schedule";
import { addDays, to12h, weekdayOf, weekOf } from "../shared/schedule";

export type View = "month" | "week" | "day";

const parts = (iso: string) => iso.split("-").map(Number) as [number, number, number];
const local = (iso: string) => {
  const [y, m, d] = parts(iso);
  return new Date(y, m - 1, d);
};
const p2 = (n: number) => String(n).padStart(2, "0");
const monthStart = (iso: string) => `${iso.slice(0, 7)}-01`;
function monthEnd(iso: string): string {
  const [y, m] = parts(iso);
  return `${y}-${p2(m)}-${p2(new Date(y, m, 0).getDate())}`;
}

/** The days a view shows around the picked day: the day; Monday to Sunday; whole weeks covering the month. */
export function rangeOf(view: View, picked: string): { from: string; to: string } {
  if (view === "day") return { from: picked, to: picked };
  if (view === "week") {
    const w = weekOf(picked, 1);
    return { from: w[0]!, to: w[6]! };
  }
  const first = monthStart(picked);
  const last = monthEnd(picked);
  return { from: addDays(first, -((weekdayOf(first) + 6) % 7)), to: addDays(last, (7 - weekdayOf(last)) % 7) };
}

/** The picked day moved a month, a week or a day earlier (-1) or later (1); a month keeps its day where it can. */
export function stepBy(view: View, picked: string, dir: -1 | 1): string {
  if (view === "day") return addDays(picked, dir);
  if (view === "week") return addDays(picked, 7 * dir);
  const [y, m, d] = parts(picked);
  const target = new Date(y, m - 1 + dir, 1);
  const days = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate();
  return `${target.getFullYear()}-${p2(target.getMonth() + 1)}-${p2(Math.min(d, days))}`;
}

/** The navigation label: "July 2025", "Jul 14 – Jul 20, 2025", or "Monday, July 14, 2025". */
export function rangeLabel(view: View, picked: string): string {
  const d = local(picked);
  if (view === "month") return d.toLocaleDateString("en-US", { month: "long", year: "numeric" });
  if (view === "day")
    return d.toLocaleDateString("en-US", { weekday: "long", month: "long", day: "numeric", year: "numeric" });
  const { from, to } = rangeOf("week", picked);
  const short = (iso: string) => local(iso).toLocaleDateString("en-US", { month: "short", day: "numeric" });
  return `${short(from)} – ${short(to)}, ${local(to).getFullYear()}`;
}

/** A time as chips show it: 12-hour, without ":00". */
export const chipTime = (t: string): string => to12h(t).replace(":00 ", " ");

export const chipText = (a: Appointment): string => `${chipTime(a.time)} ${a.customerName || a.ticket}`;

/** The chips a day shows: all of them in week view, three and a count of the rest in month view. */
export function chipsOf<T>(visits: readonly T[], view: View): { shown: T[]; more: number } {
  if (view !== "month" || visits.length <= 3) return { shown: [...visits], more: 0 };
  return { shown: visits.slice(0, 3), more: visits.length - 3 };
}

/** Whether a person is on a visit: its assignee or one of its helpers. */
export const visitFor = (a: Appointment, who: string): boolean =>
  !who || a.assignee === who || a.helperKeys.includes(who);

/** The title over the calendar, from today's visits of everybody. */
export function titleOf(visits: readonly Appointment[] | null, today: string, nowHHMM: string): string {
  if (!visits) return "Reading the calendar…";
  const todays = visits.filter((a) => a.day === today);
  if (!todays.length) return "No visits today.";
  const next = todays.find((a) => a.time >= nowHHMM);
  return `${todays.length.toLocaleString("en-US")} ${todays.length === 1 ? "visit" : "visits"} today${next ? `, the next at ${to12h(next.time)}` : ", all behind you"}.`;
}

/** The people off on a day: an off or sick item of 8 hours or more. */
export function offOn(items: readonly ScheduleItem[], who: string, day: string): boolean {
  return items.some((i) => i.who === who && i.day === day && (i.kind === "off" || i.kind === "sick") && i.hours >= 8);
}

/** A clock time from a stored stamp: "HH:MM" as it is, an ISO time in local time. */
export function clock(stamp: string): string {
  const s = stamp.trim();
  if (/^\d{1,2}:\d{2}$/.test(s)) return to12h(s);
  const d = new Date(s);
  if (!s || Number.isNaN(d.getTime())) return s;
  return to12h(`${p2(d.getHours())}:${p2(d.getMinutes())}`);
}

interface Job {
  st?: unknown;
  left?: unknown;
  arrived?: unknown;
}

/** The time-clock state parts the chips read. */
export interface FieldState {
  shared: boolean;
  work: Record<string, Job>;
  sent: Record<string, unknown>;
}

const obj = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

export function fieldStateOf(state: unknown): FieldState {
  const s = obj(state);
  return { shared: !!s["workShared"], work: obj(s["work"]) as Record<string, Job>, sent: obj(s["workSent"]) };
}

/** A visit's status chip: what the time-clock service knows first, then the ticket's own state. */
export function statusChip(a: Appointment, f: FieldState, today: string): string {
  const job = f.shared ? f.work[a.ticket] : undefined;
  if (job) {
    const st = String(job.st ?? "");
    const left = typeof job.left === "string" ? job.left : "";
    const arrived = typeof job.arrived === "string" ? job.arrived : "";
    if (st === "done") return `Done${left ? ` ${clock(left)}` : ""} · Hourloom`;
    if (st === "skipped") return "Skipped · Hourloom";
    if (arrived) return `On site since ${clock(arrived)} · Hourloom`;
    return "Scheduled · on Hourloom";
  }
  if (f.shared && a.ticket in f.sent) return "Sent to Hourloom";
  if (/^(closed|resolved|done)/i.test(a.status)) return a.status;
  if (/^on hold/i.test(a.status)) return a.status;
  if (a.day < today) return `${a.status || "Open"} · the day has passed`;
  return a.status || "Scheduled";
}

/** "Thursday, July 17". */
export const weekdayMonthDay = (iso: string): string =>
  local(iso).toLocaleDateString("en-US", { weekday: "long", month: "long", day: "numeric" });

/** What a drag says: the visit's new day and time. */
export const movedText = (a: Appointment, day: string): string =>
  `${a.customerName || a.ticket} moved to ${weekdayMonthDay(day)}, ${to12h(a.time)}.`;

/** The days of a range, in order. */
export function daysOf(from: string, to: string): string[] {
  const out: string[] = [];
  for (let d = from; d <= to; d = addDays(d, 1)) out.push(d);
  return out;
}

/** "HH:MM" of a moment, local. */
export const hhmm = (now: Date): string => `${p2(now.getHours())}:${p2(now.getMinutes())}`;
