// What the overview works out from the tickets: their states, the headline sentence, the groups, the weekly chart and money owed.
import { centsFrom } from "../shared/statements";
import { daysBefore, shiftDay } from "./conds";
import { type CrmSettings, promiseOf } from "./settings";

export interface Ticket {
  key: string;
  rid: number;
  remind: string;
  tier: string;
  subject: string;
  customer: string;
  customerName: string;
  status: string;
  priority: string;
  opened: string;
  due: string;
  assignee: string;
  lastUpdate: string;
}

export interface TicketState {
  t: Ticket;
  closed: boolean;
  waiting: boolean;
  isNew: boolean;
  onHold: boolean;
  field: boolean;
  overdue: boolean;
  answered: boolean;
  /** Days since it was opened while nobody has answered; null once answered. */
  unanswered: number | null;
  pastPromise: boolean;
  quiet: number;
  goneQuiet: boolean;
  promise: { answer: number; touch: number; tier?: string };
}

const has = (s: string, ...words: string[]) => words.some((w) => s.toLowerCase().includes(w));
const exactly = (s: string, w: string) => s.trim().toLowerCase() === w;

export const isClosed = (status: string): boolean => has(status, "closed", "resolved", "done");

/** Each ticket's state as of today. */
export function ticketStates(
  tickets: readonly Ticket[],
  answered: ReadonlySet<string>,
  field: ReadonlySet<string>,
  s: CrmSettings,
  today: string,
): TicketState[] {
  return tickets.map((t) => {
    const closed = isClosed(t.status);
    const waiting = has(t.status, "waiting");
    const onHold = exactly(t.status, "on hold");
    const inField = field.has(t.key);
    const due = t.due.trim().slice(0, 10);
    const overdue = !closed && !onHold && due !== "" && due < today && !inField;
    const isAnswered = answered.has(t.key);
    const unanswered = isAnswered ? null : (daysBefore(t.opened, today) ?? 0);
    const promise = promiseOf(s, t.tier);
    const settled = closed || waiting || onHold || inField;
    const quiet = daysBefore(t.lastUpdate.trim() || t.opened, today) ?? 0;
    return {
      t,
      closed,
      waiting,
      isNew: exactly(t.status, "new"),
      onHold,
      field: inField,
      overdue,
      answered: isAnswered,
      unanswered,
      pastPromise: !settled && (unanswered ?? -1) > promise.answer,
      quiet,
      goneQuiet: !settled && isAnswered && quiet > promise.touch,
      promise,
    };
  });
}

/** Unanswered on the overview: open, nothing keeping it, not already overdue, and new or never answered. */
export const isUnanswered = (x: TicketState): boolean =>
  !x.closed && !x.waiting && !x.onHold && !x.field && !x.overdue && (x.isNew || !x.answered);

const WORDS = ["no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"];
const num = (n: number) => (n < 10 ? WORDS[n]! : String(n));

/** The sentence at the top of the overview. */
export function headline(states: readonly TicketState[] | null): string {
  if (!states) return "Reading the tickets…";
  const open = states.filter((x) => !x.closed);
  if (!open.length) return "Nothing open. Enjoy it.";
  const field = open.filter((x) => x.field).length;
  const overdue = open.filter((x) => x.overdue).length;
  const unanswered = open.filter(isUnanswered).length;
  const quiet = open.filter((x) => x.goneQuiet).length;
  const waiting = open.filter((x) => x.waiting).length;
  const parts: string[] = [];
  if (field) parts.push(`${num(field)} ${field === 1 ? "is" : "are"} done in the field and waiting for sign-off`);
  if (overdue) parts.push(`${num(overdue)} ${overdue === 1 ? "thing is" : "things are"} overdue`);
  if (unanswered) parts.push(`${num(unanswered)} nobody has answered`);
  if (!overdue && !unanswered && quiet) parts.push(`${num(quiet)} ${quiet === 1 ? "has" : "have"} gone quiet`);
  if (!parts.length)
    parts.push(
      waiting
        ? `${num(waiting)} ${waiting === 1 ? "is" : "are"} waiting on a customer, nothing on you`
        : "everything open has been answered",
    );
  const joined = parts.length < 2 ? parts[0]! : `${parts.slice(0, -1).join(", ")}, and ${parts[parts.length - 1]}`;
  return `${joined.charAt(0).toUpperCase()}${joined.slice(1)}.`;
}

export interface Group {
  label: string;
  items: TicketState[];
}

const byOpened = (a: TicketState, b: TicketState) => (a.t.opened < b.t.opened ? -1 : a.t.opened > b.t.opened ? 1 : 0);
const nonEmpty = (gs: Group[]) =>
  gs.filter((g) => g.items.length).map((g) => ({ ...g, items: [...g.items].sort(byOpened) }));

/** The open tickets grouped one of three ways; empty groups left out. */
export function groups(
  states: readonly TicketState[],
  by: "needs" | "person" | "customer",
  names: (emp: string) => string,
): Group[] {
  const open = states.filter((x) => !x.closed);
  if (by === "needs") {
    const rest = open.filter((x) => !x.waiting && !x.onHold && !x.field && !x.overdue);
    return nonEmpty([
      { label: "Done in the field · sign off", items: open.filter((x) => x.field) },
      { label: "Overdue", items: open.filter((x) => x.overdue) },
      { label: "Unanswered", items: rest.filter((x) => x.isNew || !x.answered) },
      { label: "Open", items: rest.filter((x) => !(x.isNew || !x.answered)) },
      { label: "On hold", items: open.filter((x) => x.onHold && !x.field && !x.overdue) },
      { label: "Waiting on the customer", items: open.filter((x) => x.waiting && !x.onHold && !x.field && !x.overdue) },
    ]);
  }
  const overdue: Group = { label: "Overdue", items: open.filter((x) => x.overdue) };
  const rest = open.filter((x) => !x.overdue && !x.field);
  const split = (keyOf: (x: TicketState) => string) => {
    const m = new Map<string, TicketState[]>();
    for (const x of rest) m.set(keyOf(x), [...(m.get(keyOf(x)) ?? []), x]);
    return m;
  };
  if (by === "person") {
    const m = split((x) => x.t.assignee.trim());
    const people = [...m.keys()].filter((k) => k).sort((a, b) => names(a).localeCompare(names(b)));
    return nonEmpty([
      overdue,
      ...people.map((k) => ({ label: names(k), items: m.get(k)! })),
      { label: "Nobody's yet", items: m.get("") ?? [] },
    ]);
  }
  const m = split((x) => x.t.customerName.trim() || x.t.customer.trim());
  const named = [...m.keys()].filter((k) => k).sort((a, b) => a.localeCompare(b));
  return nonEmpty([
    overdue,
    ...named.map((k) => ({ label: k, items: m.get(k)! })),
    { label: "No customer", items: m.get("") ?? [] },
  ]);
}

/** "same day", "1 day", "{n} days". */
export const promiseWords = (n: number): string => (n <= 0 ? "same day" : n === 1 ? "1 day" : `${n} days`);

/** The line under a ticket on the overview, with its tone. */
export function ticketLine(
  x: TicketState,
  today: string,
  age: (days: number) => string,
): { text: string; tone: "" | "good" | "bad" | "warn" } {
  const urgent = /^(urgent|high)$/i.test(x.t.priority.trim());
  const tier = x.promise.tier ? ` (${x.promise.tier})` : "";
  if (x.field) return { text: "done in the field — waiting for sign-off", tone: "good" };
  if (x.overdue) {
    const over = daysBefore(x.t.due, today) ?? 0;
    return { text: `due ${x.t.due.trim().slice(0, 10)} — ${over} ${over === 1 ? "day" : "days"} over`, tone: "bad" };
  }
  const since = x.t.lastUpdate.trim() || x.t.opened.trim();
  if (x.onHold) return { text: `on hold since ${since}`, tone: urgent ? "warn" : "" };
  if (x.waiting) return { text: `waiting since ${since}`, tone: urgent ? "warn" : "" };
  const opened = age(daysBefore(x.t.opened, today) ?? 0);
  if (!x.answered) {
    const past = x.pastPromise ? ` · past the ${promiseWords(x.promise.answer)} promise${tier}` : "";
    return { text: `no answer yet — opened ${opened}${past}`, tone: x.pastPromise ? "bad" : urgent ? "warn" : "" };
  }
  if (x.goneQuiet)
    return {
      text: `quiet for ${x.quiet} days — past the ${promiseWords(x.promise.touch)} promise${tier}`,
      tone: "warn",
    };
  return { text: `opened ${opened}${x.t.due.trim() ? ` · due ${x.t.due.trim()}` : ""}`, tone: urgent ? "warn" : "" };
}

export interface Week {
  start: string;
  opened: number;
  closed: number;
  open: number;
}

/** Weeks drawn for a range of days. */
export const weekCount = (range: number): number => Math.max(4, Math.ceil(range / 7));

/** Per day (the date's first ten characters): tickets opened, and closed tickets last updated. */
export interface DayCounts {
  opened: ReadonlyMap<string, number>;
  closed: ReadonlyMap<string, number>;
}

/** Tickets opened and closed per week over the range, and how many were open at each week's end; `openBefore` are still open from before it. */
export function weeks(days: DayCounts, openBefore: number, range: number, today: string): Week[] {
  const n = weekCount(range);
  const first = shiftDay(today, 1 - n * 7);
  let running = openBefore;
  const out: Week[] = [];
  for (let i = 0; i < n; i++) {
    const from = shiftDay(first, i * 7);
    let opened = 0;
    let closed = 0;
    for (let d = 0; d < 7; d++) {
      const day = shiftDay(from, d);
      opened += days.opened.get(day) ?? 0;
      closed += days.closed.get(day) ?? 0;
    }
    running += opened - closed;
    out.push({ start: from, opened, closed, open: Math.max(0, running) });
  }
  return out;
}

/** The count of the days after `day`. */
export const daysAfter = (m: ReadonlyMap<string, number>, day: string): number =>
  [...m].reduce((s, [d, n]) => (d > day ? s + n : s), 0);

/** The first day of the chart's range, for reading only the tickets it needs. */
export const chartStart = (range: number, today: string): string => shiftDay(today, 1 - weekCount(range) * 7);

export interface Money {
  customer: string;
  invoiced: bigint;
  owed: bigint;
}

/** What the invoices table calls its columns, for the sums per customer. */
export interface MoneyColumns {
  customer: string;
  status: string;
  total: string;
  outstanding?: string;
}

/**
 * The two sums per customer, read natively in cents: invoiced (the total) and owed (what is outstanding when
 * filled, else nothing once paid or settled, else the total; never below 0 per invoice). Drafts and voids add nothing.
 */
export function moneySums(c: MoneyColumns): unknown[] {
  const stage = (word: string) => ({ when: [{ column: c.status, op: "contains", value: word }] });
  const skip = c.status ? [stage("void"), stage("draft")] : [];
  const owed = [
    ...skip,
    ...(c.outstanding ? [{ when: [{ column: c.outstanding, op: "filled", value: "" }], column: c.outstanding }] : []),
    ...(c.status ? [stage("paid"), stage("settled")] : []),
    { column: c.total },
  ];
  return [{ cases: [...skip, { column: c.total }] }, { cases: owed, positive: true }];
}

export interface MoneyAnswer {
  /** The customers among the first five by owed or by invoiced. */
  money: Money[];
  owed: bigint;
  owing: number;
}

/** The native answer to the sums per customer. */
export function moneyFrom(answer: unknown): MoneyAnswer {
  const a = (answer ?? {}) as {
    rows?: { key?: unknown; sums?: unknown[] }[];
    totals?: unknown[];
    above_zero?: unknown[];
  };
  return {
    money: (a.rows ?? []).map((r) => ({
      customer: String(r.key ?? ""),
      invoiced: centsFrom(r.sums?.[0]),
      owed: centsFrom(r.sums?.[1]),
    })),
    owed: centsFrom(a.totals?.[1]),
    owing: Number(a.above_zero?.[1] ?? 0) || 0,
  };
}

/** Most first by one figure; ties by customer key, as the native top list breaks them. */
export function mostFirst(money: readonly Money[], by: "owed" | "invoiced"): Money[] {
  return [...money].sort((a, b) =>
    b[by] > a[by] ? 1 : b[by] < a[by] ? -1 : a.customer < b.customer ? -1 : a.customer > b.customer ? 1 : 0,
  );
}

/** The tickets a reminder goes out for: open, asked to be reminded, and past their answer promise. */
export const toRemind = (states: readonly TicketState[]): TicketState[] =>
  states.filter((x) => !x.closed && x.t.remind.trim().toLowerCase() === "yes" && x.pastPromise);

/** A reminder's subject and body. */
export function reminderMail(t: Ticket): { subject: string; body: string } {
  return {
    subject: `[${t.key}] still unanswered — ${t.subject}`,
    body: `${t.key} for ${t.customerName || t.customer} — “${t.subject}” — was opened ${t.opened} and nobody has written back to them yet. You asked to be told.\n\nOpen Kelvra, CRM › Tickets.`,
  };
}
