// Worked hours split into regular and overtime by workweek, overtime pay, and time off earned and owed.
import { addDays, weekday } from "./dates";
import { type Micro, MICRO, bigMax, bigMin, divRoundCents, roundHours, timesMicro } from "./decimal";

export interface DatedHours {
  date: string;
  hours: Micro;
}

export interface Split {
  regular: Micro;
  overtime: Micro;
  undated: Micro;
}

// A run's entries fall on a handful of days: each day's workweek start is worked out once, not once per entry.
const starts = new Map<string, string>();
function weekStart(day: string, firstDay: number): string {
  const k = `${firstDay}|${day}`;
  let s = starts.get(k);
  if (s === undefined) {
    s = addDays(day, -((weekday(day) - firstDay + 7) % 7));
    if (starts.size >= 4096) starts.clear();
    starts.set(k, s);
  }
  return s;
}

/** Per workweek (starting Sunday = 0 or Monday = 1), up to the threshold is regular; an undated hour is regular. */
export function splitByWorkweek(entries: readonly DatedHours[], threshold = 40, firstDay = 0): Split {
  const limit = BigInt(threshold) * MICRO;
  const weeks = new Map<string, Micro>();
  let undated = 0n;
  for (const e of entries) {
    if (e.hours <= 0n) continue;
    const d = e.date.trim();
    if (!d) {
      undated += e.hours;
      continue;
    }
    const start = weekStart(d, firstDay);
    weeks.set(start, (weeks.get(start) ?? 0n) + e.hours);
  }
  let regular = undated;
  let overtime = 0n;
  for (const h of weeks.values()) {
    regular += bigMin(h, limit);
    overtime += bigMax(0n, h - limit);
  }
  return { regular: roundHours(regular), overtime: roundHours(overtime), undated: roundHours(undated) };
}

/** round(hours × rate × 1.5). */
export const overtimePay = (hours: Micro, rateCents: bigint): bigint =>
  divRoundCents(hours * rateCents * 3n, 2n * MICRO);

export interface AccrualTerms {
  accrual: Micro;
  perHour: boolean;
}

export function accrualFor(p: AccrualTerms, hoursWorked: Micro): Micro {
  if (p.accrual <= 0n) return 0n;
  return roundHours(p.perHour ? divRoundCents(p.accrual * hoursWorked, MICRO) : p.accrual);
}

export interface TimeOffRow {
  person: string;
  kind: string;
  hours: Micro;
}

export interface BalancePerson {
  key: string;
  name: string;
  accrual: Micro;
  cap: Micro;
  /** Per hour, 0 for salaried people. */
  hourlyCents: bigint;
}

export interface Balance {
  key: string;
  name: string;
  accrued: Micro;
  taken: Micro;
  balance: Micro;
  overCap: Micro;
  cap: Micro;
  owed: bigint;
  priced: boolean;
}

export function timeOffBalances(
  rows: readonly TimeOffRow[],
  people: readonly BalancePerson[],
): { rows: Balance[]; liability: bigint; unpriced: number } {
  const acc = new Map<string, { accrued: Micro; taken: Micro }>();
  for (const r of rows) {
    const who = r.person.trim();
    if (!who || r.hours <= 0n) continue;
    const a = acc.get(who) ?? { accrued: 0n, taken: 0n };
    const k = r.kind.trim().toLowerCase();
    if (k === "accrued") a.accrued += r.hours;
    else if (k === "taken") a.taken += r.hours;
    acc.set(who, a);
  }
  const out: Balance[] = [];
  let unpriced = 0;
  for (const p of people) {
    const a = acc.get(p.key);
    if (!a && p.accrual <= 0n) continue;
    const accrued = a?.accrued ?? 0n;
    const taken = a?.taken ?? 0n;
    const balance = roundHours(accrued - taken);
    const overCap = p.cap > 0n ? bigMax(0n, roundHours(balance - p.cap)) : 0n;
    const priced = p.hourlyCents > 0n;
    const owed = priced && balance > 0n ? timesMicro(p.hourlyCents, balance) : 0n;
    if (!priced && balance > 0n) unpriced++;
    out.push({
      key: p.key,
      name: p.name,
      accrued: roundHours(accrued),
      taken: roundHours(taken),
      balance,
      overCap,
      cap: p.cap,
      owed,
      priced,
    });
  }
  out.sort((x, y) => (x.balance === y.balance ? 0 : x.balance > y.balance ? -1 : 1));
  return { rows: out, liability: out.reduce((s, b) => s + b.owed, 0n), unpriced };
}
