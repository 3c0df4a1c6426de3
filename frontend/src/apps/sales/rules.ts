// The pipeline's rules: stages and outcomes, chance and likely, days and due labels, the steps board, forecast, won rate, commission, quote standing.
import { daysBetween } from "../../base/dates";
import { centsGrouped } from "../../money/cents";
import { divRound, sheetMicros } from "../../money/forgiving";
import type { Book, Deal, Person, Quote, Stage, Step } from "./types";

const lower = (s: string) => s.trim().toLowerCase();

export const openStages = (b: Book): Stage[] => b.stages.filter((s) => s.outcome === "Open");
export const wonStage = (b: Book): Stage | null => b.stages.find((s) => s.outcome === "Won") ?? null;
export const lostStage = (b: Book): Stage | null => b.stages.find((s) => s.outcome === "Lost") ?? null;

// Asked for every deal, many times a screen: one map per book.
const stageMaps = new WeakMap<Book, { named: Map<string, Stage>; typed: Map<string, Stage | null> }>();

export function stageNamed(b: Book, name: string): Stage | null {
  let m = stageMaps.get(b);
  if (!m) {
    m = { named: new Map(), typed: new Map() };
    for (const s of b.stages) if (!m.named.has(lower(s.name))) m.named.set(lower(s.name), s);
    stageMaps.set(b, m);
  }
  // Deals repeat a handful of stage texts: each is folded to lower case once.
  let hit = m.typed.get(name);
  if (hit === undefined) m.typed.set(name, (hit = m.named.get(lower(name)) ?? null));
  return hit;
}

export const outcomeOfDeal = (b: Book, d: Deal) => stageNamed(b, d.stage)?.outcome ?? "Open";
export const isOpen = (b: Book, d: Deal) => outcomeOfDeal(b, d) === "Open";

/** The board lane a deal sits in: its open stage, else the first lane. */
export function laneOf(b: Book, d: Deal): Stage | null {
  const s = stageNamed(b, d.stage);
  return s && s.outcome === "Open" ? s : (openStages(b)[0] ?? null);
}

export function chanceOf(b: Book, d: Deal): number {
  const o = outcomeOfDeal(b, d);
  if (o === "Won") return 100;
  if (o === "Lost") return 0;
  return d.chance ?? stageNamed(b, d.stage)?.chance ?? 0;
}

const percentMicros = new Map<number, bigint | null>();

/** cents × p %, exactly, half away from zero. */
export function percentOfMoney(cents: bigint, p: number): bigint {
  let m = percentMicros.get(p);
  if (m === undefined) {
    m = sheetMicros(p.toFixed(6));
    if (percentMicros.size > 10_000) percentMicros.clear();
    percentMicros.set(p, m);
  }
  return m === null ? 0n : divRound(cents * m, 100_000_000n);
}

export const likelyOf = (b: Book, d: Deal): bigint => percentOfMoney(d.value, chanceOf(b, d));

const DATE = /^(\d{4})-(\d{2})-(\d{2})/;

// A pipeline holds few distinct dates among many deals: each is read once.
const days = new Map<string, number | null>();

export function utcDay(text: string): number | null {
  const key = (text ?? "").slice(0, 10);
  const had = days.get(key);
  if (had !== undefined) return had;
  const m = DATE.exec(key);
  let out: number | null = null;
  if (m) {
    const ms = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    out = new Date(ms).getUTCDate() === Number(m[3]) ? ms : null;
  }
  if (days.size > 100_000) days.clear();
  days.set(key, out);
  return out;
}

export const isDate = (text: string): boolean => utcDay(text) !== null;

export const daysInStage = (d: Deal, today: string): number | null => daysBetween(d.stageSince || d.openedOn, today);

/** A time as minutes of the day, for sorting; blank or unreadable first. */
export function minutesOf(time: string): number {
  const m = /^(\d{1,2})(?::(\d{2}))?\s*([ap])?\.?m?\.?$/i.exec(time.trim());
  if (!m) return -1;
  let h = Number(m[1]) % 24;
  const ap = m[3]?.toLowerCase();
  if (ap === "p" && h < 12) h += 12;
  if (ap === "a" && h === 12) h = 0;
  return h * 60 + Number(m[2] ?? "0");
}

/** A step's place in due order: its day, then its time; undated last. */
export function dueOrder(due: string, dueAt: string): number {
  const d = utcDay(due);
  return d === null ? Number.MAX_SAFE_INTEGER : d / 60_000 + minutesOf(dueAt);
}

const dueKey = (s: Step): number => s.order;

const byDue = (a: Step, b: Step) => dueKey(a) - dueKey(b);

const stepMaps = new WeakMap<Book, Map<string, Step[]>>();

/** Each deal's steps, in table order. */
export function stepsByDeal(b: Book): Map<string, Step[]> {
  const had = stepMaps.get(b);
  if (had) return had;
  const m = new Map<string, Step[]>();
  stepMaps.set(b, m);
  for (const s of b.steps) {
    const l = m.get(s.deal);
    if (l) l.push(s);
    else m.set(s.deal, [s]);
  }
  return m;
}

/** The step still to do that is due first (a blank due last). */
export function nextStepOf(steps: readonly Step[] | undefined): Step | null {
  let best: Step | null = null;
  for (const s of steps ?? []) if (!s.done && (best === null || byDue(s, best) < 0)) best = s;
  return best;
}

export type Tone = "none" | "late" | "today" | "soon" | "later";

const WEEKDAYS = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const SHORT_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

export const weekday = (iso: string): string => {
  const d = utcDay(iso);
  return d === null ? "" : WEEKDAYS[new Date(d).getUTCDay()]!;
};
/** "Jun 30". */
export const shortDate = (iso: string): string => {
  const m = DATE.exec(iso);
  return m && isDate(iso) ? `${SHORT_MONTHS[Number(m[2]) - 1]} ${Number(m[3])}` : iso;
};
/** "May 2026" of a date or a month. */
export const monthName = (isoOrMonth: string): string => {
  const m = /^(\d{4})-(\d{2})/.exec(isoOrMonth);
  return m ? `${MONTHS[Number(m[2]) - 1] ?? ""} ${m[1]}` : isoOrMonth;
};

export interface DueLabel {
  text: string;
  tone: Tone;
}

export function dueLabel(due: string, today: string, time = ""): DueLabel {
  const n = daysBetween(today, due);
  const at = time.trim();
  const withTime = (s: string) => (at ? `${s} ${at}` : s);
  if (n === null) return { text: "No date", tone: "none" };
  if (n < -1) return { text: `${-n} days late`, tone: "late" };
  if (n === -1) return { text: "Yesterday", tone: "late" };
  if (n === 0) return { text: at || "Today", tone: "today" };
  if (n === 1) return { text: withTime("Tomorrow"), tone: "soon" };
  if (n < 7) return { text: withTime(weekday(due)), tone: "soon" };
  return { text: shortDate(due), tone: "later" };
}

export interface StepItem {
  deal: Deal;
  step: Step;
}

export interface StepsBoard {
  overdue: StepItem[];
  today: StepItem[];
  coming: StepItem[];
  /** Open deals with nothing planned, longest in their stage first. */
  none: Deal[];
}

const boards = new WeakMap<Book, { today: string; board: StepsBoard }>();

export function stepsBoard(b: Book, today: string, deals: readonly Deal[] = b.deals): StepsBoard {
  const whole = deals === b.deals;
  const had = whole ? boards.get(b) : undefined;
  if (had && had.today === today) return had.board;
  const board = makeBoard(b, today, deals);
  if (whole) boards.set(b, { today, board });
  return board;
}

export interface BoardIndex {
  /** Each open deal's next step; absent when it has none. */
  next: Map<Deal, Step>;
  overdue: Set<Deal>;
}

const indexes = new WeakMap<StepsBoard, BoardIndex>();

/** The whole book's steps board as lookups by deal, so a screen asks per card without walking steps again. */
export function boardIndex(b: Book, today: string): BoardIndex {
  const board = stepsBoard(b, today);
  const had = indexes.get(board);
  if (had) return had;
  const next = new Map<Deal, Step>();
  for (const list of [board.overdue, board.today, board.coming]) for (const x of list) next.set(x.deal, x.step);
  const idx = { next, overdue: new Set(board.overdue.map((x) => x.deal)) };
  indexes.set(board, idx);
  return idx;
}

function makeBoard(b: Book, today: string, deals: readonly Deal[]): StepsBoard {
  const by = stepsByDeal(b);
  const out: StepsBoard = { overdue: [], today: [], coming: [], none: [] };
  const now = utcDay(today);
  type Keyed = StepItem & { k: number };
  const lists: [Keyed[], Keyed[], Keyed[]] = [[], [], []];
  const idle: { d: Deal; since: string }[] = [];
  for (const d of deals) {
    if (!isOpen(b, d)) continue;
    const step = nextStepOf(by.get(d.key));
    if (!step) {
      idle.push({ d, since: (d.stageSince || d.openedOn).slice(0, 10) });
      continue;
    }
    const due = utcDay(step.due);
    const at = due === null || now === null ? 2 : due < now ? 0 : due === now ? 1 : 2;
    lists[at].push({ deal: d, step, k: dueKey(step) });
  }
  const sorted = (l: Keyed[]): StepItem[] => l.sort((x, y) => x.k - y.k).map(({ deal, step }) => ({ deal, step }));
  out.overdue = sorted(lists[0]);
  out.today = sorted(lists[1]);
  out.coming = sorted(lists[2]);
  out.none = idle.sort((x, y) => (x.since < y.since ? -1 : x.since > y.since ? 1 : 0)).map((x) => x.d);
  return out;
}

export const monthOf = (date: string): string => date.slice(0, 7);

/** The month n months on from a "YYYY-MM" (n may be negative). */
export function monthPlus(month: string, n: number): string {
  const y = Number(month.slice(0, 4));
  const m = Number(month.slice(5, 7)) - 1 + n;
  const yy = y + Math.floor(m / 12);
  const mm = ((m % 12) + 12) % 12;
  return `${String(yy).padStart(4, "0")}-${String(mm + 1).padStart(2, "0")}`;
}

/** The month's targets for one person (blank: the business), summed; null when there is none. */
export function targetFor(b: Book, month: string, who = ""): bigint | null {
  const w = lower(who);
  const hit = b.targets.filter((t) => monthOf(t.month) === month && lower(t.who) === w);
  return hit.length ? hit.reduce((s, t) => s + t.cents, 0n) : null;
}

export interface MonthFigures {
  month: string;
  won: bigint;
  likely: bigint;
  target: bigint | null;
}

/** Won and likely per month; a deal whose expected close has passed counts in this month. */
export function forecast(
  b: Book,
  months: readonly string[],
  today: string,
  deals: readonly Deal[] = b.deals,
): MonthFigures[] {
  const now = monthOf(today);
  const rows = new Map(months.map((m) => [m, { month: m, won: 0n, likely: 0n, target: targetFor(b, m) }]));
  for (const d of deals) {
    const o = outcomeOfDeal(b, d);
    if (o === "Won") {
      const r = rows.get(monthOf(d.closedOn));
      if (r) r.won += d.value;
    } else if (o === "Open" && isDate(d.expectedClose)) {
      const m = monthOf(d.expectedClose);
      const r = rows.get(m < now ? now : m);
      if (r) r.likely += likelyOf(b, d);
    }
  }
  return months.map((m) => rows.get(m)!);
}

/** A percentage of the target, rounded; null without a target above 0. */
export function shareOfTarget(amount: bigint, target: bigint | null): number | null {
  if (target === null || target <= 0n) return null;
  return Number(divRound(amount * 100n, target));
}

/** The Overview's sentence on the target, with its leading space; "" without a target to measure against. */
export function targetNote(f: MonthFigures): string {
  const p = shareOfTarget(f.won + f.likely, f.target);
  return p === null ? "" : ` Won and likely together are ${p}% of ${monthName(f.month)}’s target.`;
}

/** "Still to find": the target less won and likely, "met" once reached, "—" without a target above 0. */
export function stillToFind(f: MonthFigures): string {
  if (f.target === null || f.target <= 0n) return "—";
  const left = f.target - f.won - f.likely;
  return left <= 0n ? "met" : money(left);
}

/** Won ÷ (won + lost) of the deals closed in the last 90 days, as a rounded percent; null when none. */
export function wonRate(b: Book, today: string): number | null {
  let won = 0;
  let lost = 0;
  for (const d of b.deals) {
    const o = outcomeOfDeal(b, d);
    if (o === "Open") continue;
    const ago = daysBetween(d.closedOn, today);
    if (ago === null || ago < 0 || ago > 90) continue;
    if (o === "Won") won++;
    else lost++;
  }
  return won + lost === 0 ? null : Math.round((won * 100) / (won + lost));
}

export interface CommissionLine {
  deal: Deal;
  cents: bigint;
}

export interface Earner {
  key: string;
  name: string;
  person: Person | null;
  rate: number | null;
  won: bigint;
  commission: bigint;
  lines: CommissionLine[];
}

export interface MonthCommission {
  earners: Earner[];
  unowned: bigint;
  won: bigint;
}

/** What each owner earned on the deals won in a month; an unowned deal's value is counted apart. */
export function commissionFor(b: Book, month: string): MonthCommission {
  const people = new Map(b.people.map((p) => [lower(p.key), p]));
  const by = new Map<string, Earner>();
  let unowned = 0n;
  let won = 0n;
  for (const d of b.deals) {
    if (outcomeOfDeal(b, d) !== "Won" || monthOf(d.closedOn) !== month) continue;
    won += d.value;
    if (!d.owner) {
      unowned += d.value;
      continue;
    }
    const k = lower(d.owner);
    let e = by.get(k);
    if (!e) {
      const p = people.get(k) ?? null;
      e = {
        key: p?.key ?? d.owner,
        name: p?.name || d.owner,
        person: p,
        rate: p?.rate ?? null,
        won: 0n,
        commission: 0n,
        lines: [],
      };
      by.set(k, e);
    }
    const cents = e.rate === null ? 0n : percentOfMoney(d.value, e.rate);
    e.won += d.value;
    e.commission += cents;
    e.lines.push({ deal: d, cents });
  }
  const earners = [...by.values()].sort((x, y) =>
    x.won > y.won ? -1 : x.won < y.won ? 1 : x.name.localeCompare(y.name),
  );
  return { earners, unowned, won };
}

/** Lines not yet sent: commission above 0 and no Commissions row for that person and deal. */
export function unsentLines(
  c: MonthCommission,
  sent: readonly { emp: string; deal: string }[],
): { earner: Earner; line: CommissionLine }[] {
  const have = new Set(sent.map((s) => `${lower(s.emp)}\u0001${lower(s.deal)}`));
  return c.earners.flatMap((earner) =>
    earner.lines
      .filter((line) => line.cents > 0n && !have.has(`${lower(earner.key)}\u0001${lower(line.deal.key)}`))
      .map((line) => ({ earner, line })),
  );
}

export interface Standing {
  current: Quote;
  set: Quote[];
  accepted: boolean;
  declined: boolean;
  state: string;
  total: bigint;
  options: number;
  became: string;
}

/** A deal's quote followed through its revisions to the one that stands now, with its option set. */
export function quoteStanding(quotes: readonly Quote[], key: string): Standing | null {
  const byKey = new Map(quotes.map((q) => [lower(q.key), q]));
  let cur = byKey.get(lower(key));
  if (!cur) return null;
  const seen = new Set([lower(cur.key)]);
  for (;;) {
    const next = quotes.find((q) => lower(q.revises) === lower(cur!.key) && lower(q.key) !== lower(cur!.key));
    if (!next || seen.has(lower(next.key))) break;
    seen.add(lower(next.key));
    cur = next;
  }
  const group = lower(cur.optionGroup || cur.key);
  const set = quotes.filter((q) => lower(q.optionGroup || q.key) === group);
  if (!set.includes(cur)) set.unshift(cur);
  const acceptedOne = set.find((q) => q.became !== "" || lower(q.state) === "accepted") ?? null;
  const accepted = acceptedOne !== null;
  const declined = !accepted && set.every((q) => lower(q.state) === "declined");
  return {
    current: cur,
    set,
    accepted,
    declined,
    state: accepted ? "Accepted" : cur.state || "Draft",
    total: (acceptedOne ?? cur).total,
    options: set.length,
    became: (acceptedOne ?? cur).became,
  };
}

/** "-1,234.50". */
export const money = (c: bigint): string => centsGrouped(c);
/** Whole currency units, rounded: "1,235". */
export const wholeMoney = (c: bigint): string => {
  const u = divRound(c, 100n);
  const neg = u < 0n;
  return `${neg ? "-" : ""}${String(neg ? -u : u).replace(/\B(?=(\d{3})+(?!\d))/g, ",")}`;
};

/** "{n} deal{s}". */
export { plural } from "../../base/words";
