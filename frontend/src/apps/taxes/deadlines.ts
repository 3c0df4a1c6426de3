// The tax calendar: deadlines counted down, the headline over them, the header's pill and what Done does.
import { daysBetween } from "../../base/dates";
import { addMonths, isWholeDate } from "./days";

export interface Deadline {
  rid: number;
  key: string;
  what: string;
  due: string;
  repeats: string;
  agency: string;
  notes: string;
  done: string;
}

export interface Counted extends Deadline {
  days: number;
}

export interface Calendar {
  dated: Counted[];
  undated: Deadline[];
}

const isDone = (d: Deadline) => d.done.trim().toLowerCase() === "yes";

/** Open deadlines by days to go, then name; those without a real date apart. */
export function calendarOf(rows: readonly Deadline[], today: string): Calendar {
  const dated: Counted[] = [];
  const undated: Deadline[] = [];
  for (const r of rows) {
    if (isDone(r)) continue;
    const what = r.what.trim() || "(unnamed deadline)";
    const days = isWholeDate(r.due) ? daysBetween(today, r.due) : null;
    if (days === null) undated.push({ ...r, what });
    else dated.push({ ...r, what, days });
  }
  dated.sort((a, b) => a.days - b.days || a.what.localeCompare(b.what));
  return { dated, undated };
}

export function countdown(days: number): string {
  if (days < -1) return `${-days} days overdue`;
  if (days === -1) return "1 day overdue";
  if (days === 0) return "due today";
  if (days === 1) return "due tomorrow";
  return `in ${days} days`;
}

const dayWord = (n: number) => `${n} ${n === 1 ? "day" : "days"}`;

export function headline(c: Calendar): string {
  if (c.dated.length === 0 && c.undated.length === 0) return "Nothing on the calendar.";
  const overdue = c.dated.filter((d) => d.days < 0);
  if (overdue.length) {
    const oldest = -overdue[0]!.days;
    return overdue.length === 1
      ? `One deadline is overdue, the oldest by ${dayWord(oldest)}.`
      : `${overdue.length} deadlines are overdue, the oldest by ${dayWord(oldest)}.`;
  }
  const first = c.dated[0];
  if (!first) return "Nothing left to count down to.";
  if (first.days === 0) return `${first.what} is due today.`;
  const soon = c.dated.filter((d) => d.days <= 14).length;
  if (soon > 1) return `Nothing is overdue. ${soon} land in the next fortnight.`;
  return `Nothing is overdue. ${first.what} lands in ${dayWord(first.days)}.`;
}

export type Band = "Overdue" | "Next fortnight" | "Next three months" | "Later in the year";
export const bandOf = (days: number): Band =>
  days <= -1 ? "Overdue" : days <= 14 ? "Next fortnight" : days <= 90 ? "Next three months" : "Later in the year";

/** The header's pill for the nearest deadline. */
export function pillOf(d: Counted): { label: string; warn: boolean; title: string } {
  const name = d.what.length > 30 ? `${d.what.slice(0, 29)}…` : d.what;
  const n = d.days;
  const when =
    n < 0 ? `${-n} ${n === -1 ? "day" : "days"} late` : n === 0 ? "due today" : `in ${n} ${n === 1 ? "day" : "days"}`;
  return { label: `${name} · ${when}`, warn: n <= 7, title: `${d.what} — due ${d.due}, ${d.agency}` };
}

const STEP: Record<string, number> = { monthly: 1, quarterly: 3, yearly: 12 };

export const repeatsStep = (repeats: string): number => STEP[repeats.trim().toLowerCase()] ?? 0;

/** What marking a deadline done writes, and what it says. */
export function doneChange(d: Deadline): { column: "due" | "done"; value: string; said: string } {
  const step = repeatsStep(d.repeats);
  const what = d.what.trim() || "(unnamed deadline)";
  if (step && isWholeDate(d.due)) {
    const next = addMonths(d.due.trim(), step);
    return { column: "due", value: next, said: `${what} — done. The next one is ${next}.` };
  }
  return { column: "done", value: "Yes", said: `${what} — done.` };
}
