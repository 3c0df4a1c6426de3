// Working a pay run out before anything is written: who is paid what for the period, and who is left out and why.
import { centsText } from "../../money/cents";
import { drawsBalance, earningCode, isPaid, isWorked, reviewOf } from "./codes";
import type { RunCommission } from "./commissions";
import { type Micro, roundHours, runCents, timesMicro } from "./decimal";
import { accrualFor, overtimePay, splitByWorkweek } from "./hours";
import { type Applied, type Deduction, type Plan, negativeNet, payFor, resolveDeduction } from "./pay";
import { periodsPerYear } from "./periods";
import type { Person } from "./read";
import { type EarningLine, hoursByDepartment, spreadEarnings } from "./spread";
import { type Bases, type Bracket, type TaxLine, type TaxRow, type YtdWages, chooseTaxRows } from "./taxes";

export interface TimeEntry {
  key: string;
  date: string;
  who: string;
  hours: Micro;
  code: string;
  approved: string;
  department: string;
}

export interface RunFacts {
  key: string;
  start: string;
  end: string;
  payDate: string;
  state: string;
  schedule: string;
}

export interface Schedule {
  key: string;
  name: string;
  frequency: string;
  /** 0 Sunday, 1 Monday. */
  firstDay: number;
}

export interface Draft {
  from: string;
  to: string;
  payDate: string;
  schedule: Schedule | null;
}

export interface PreviewRow {
  key: string;
  name: string;
  hours: Micro;
  overtimeHours: Micro;
  overtimePay: bigint;
  undated: Micro;
  rate: bigint;
  gross: bigint;
  withholding: bigint;
  applied: Applied[];
  bases: Bases;
  employer: bigint;
  net: bigint;
  lines?: TaxLine[];
  stamp: string;
  accrual: Micro;
  contractor: boolean;
  unreviewed: Micro;
  rejected: Micro;
  leaveTaken: { code: string; hours: Micro }[];
  earnings: EarningLine[];
  commissions: RunCommission[];
}

export interface Skipped {
  name: string;
  why: string;
}

export interface YearToDate {
  wages: ReadonlyMap<string, YtdWages>;
  byCode: ReadonlyMap<string, ReadonlyMap<string, bigint>>;
}

export interface BuildInput {
  draft: Draft;
  runs: readonly RunFacts[];
  people: readonly Person[];
  entries: readonly TimeEntry[];
  deductions: readonly (Deduction & { emp: string })[];
  plans: readonly Plan[];
  /** null when the workspace has no Payroll tax tables. */
  taxRows: readonly TaxRow[] | null;
  brackets: readonly Bracket[];
  ytd: YearToDate;
  today: string;
  /** Sales' commission waiting for a run, already narrowed to the pay date. */
  commissions?: readonly RunCommission[];
  /** Every employee's name by key, to name someone whose commission waits. */
  names?: ReadonlyMap<string, string>;
}

export type Built = { refusal: string } | { rows: PreviewRow[]; skipped: Skipped[]; stamp: string };

const isVoid = (state: string) => state.trim().toLowerCase().startsWith("void");

export function overlapRefusal(draft: Draft, runs: readonly RunFacts[]): string {
  for (const r of runs) {
    if (isVoid(r.state) || !r.start || !r.end) continue;
    if (r.start <= draft.to && r.end >= draft.from)
      return `${r.key} already pays ${r.start} to ${r.end}, and these dates overlap it — every hour and salary in the overlap would be paid twice. Start the day after ${r.end}, or void that run first.`;
  }
  return "";
}

const sumHours = (es: readonly TimeEntry[]) => es.reduce((s, e) => s + e.hours, 0n);

// A day as the workweeks read it: the first ten characters, year-month-day.
const DAY = /^\d{4}-\d{2}-\d{2}/;

export function buildRun(a: BuildInput): Built {
  const overlap = overlapRefusal(a.draft, a.runs);
  if (overlap) return { refusal: overlap };
  const payDate = a.draft.payDate || a.today;
  const tables = a.people.some((p) => p.filingStatus && !p.contractor);
  let rows: TaxRow[] = [];
  let stamp = "";
  if (tables) {
    if (!a.taxRows)
      return {
        refusal:
          "Somebody has a filing status, but Payroll tax tables isn't in this workspace — run setup again to add it, or blank the status to stay in flat mode.",
      };
    const chosen = chooseTaxRows(a.taxRows, payDate);
    if (chosen.refusal) return { refusal: chosen.refusal };
    rows = chosen.rows;
    stamp = chosen.stamp;
  }
  const frequency = a.draft.schedule?.frequency ?? "";
  const periods = a.draft.schedule ? periodsPerYear(frequency) : 0;
  const firstDay = a.draft.schedule?.firstDay ?? 0;
  const byWho = new Map<string, TimeEntry[]>();
  for (const e of a.entries) {
    const mine = byWho.get(e.who);
    if (mine) mine.push(e);
    else byWho.set(e.who, [e]);
  }
  const dedsOf = new Map<string, (Deduction & { emp: string })[]>();
  for (const d of a.deductions) {
    const mine = dedsOf.get(d.emp);
    if (mine) mine.push(d);
    else dedsOf.set(d.emp, [d]);
  }
  const commOf = new Map<string, RunCommission[]>();
  for (const c of a.commissions ?? []) {
    const mine = commOf.get(c.emp);
    if (mine) mine.push(c);
    else commOf.set(c.emp, [c]);
  }
  const out: PreviewRow[] = [];
  const skipped: Skipped[] = [];
  for (const p of a.people) {
    const resolved = (dedsOf.get(p.key) ?? []).map((d) => resolveDeduction(d, a.plans));
    const failed = resolved.find((r) => !r.ok);
    if (failed && !failed.ok) {
      skipped.push({ name: p.name, why: failed.why });
      continue;
    }
    const deductions = resolved.flatMap((r) => (r.ok ? [r.deduction] : []));
    // Each entry's review and code read once, into lists in entry order.
    const rejected: TimeEntry[] = [];
    const unreviewed: TimeEntry[] = [];
    const worked: TimeEntry[] = [];
    const leave: TimeEntry[] = [];
    for (const e of byWho.get(p.key) ?? []) {
      const review = reviewOf(e.approved);
      if (review === "rejected") {
        rejected.push(e);
        continue;
      }
      if (review === "pending") unreviewed.push(e);
      if (!isPaid(e.code)) continue;
      if (p.contractor || isWorked(e.code)) worked.push(e);
      else leave.push(e);
    }
    const hourly = !p.salaried;
    let regular = 0n;
    let overtime = 0n;
    let undated = 0n;
    let otPay = 0n;
    // A date the period's text test let through but that names no day can't be put in a workweek.
    const undayed = hourly ? worked.find((e) => e.date.trim() && !DAY.test(e.date.trim())) : undefined;
    if (undayed) {
      skipped.push({ name: p.name, why: `a time entry is dated "${undayed.date.trim()}", which isn't a day` });
      continue;
    }
    if (hourly) {
      const s = splitByWorkweek(
        worked.map((e) => ({ date: e.date, hours: e.hours })),
        40,
        firstDay,
      );
      overtime = p.otExempt || p.contractor ? 0n : s.overtime;
      regular = roundHours(s.regular + s.overtime - overtime);
      undated = s.undated;
      otPay = overtimePay(overtime, p.rateCents);
    }
    const leaveBuckets = new Map<string, TimeEntry[]>();
    for (const e of leave) leaveBuckets.set(earningCode(e.code), [...(leaveBuckets.get(earningCode(e.code)) ?? []), e]);
    const leaves = [...leaveBuckets].map(([code, es]) => {
      const hours = roundHours(sumHours(es));
      return { code, hours, cents: timesMicro(p.rateCents, hours), entries: es };
    });
    const regularPay = timesMicro(p.rateCents, regular);
    const base = hourly ? regularPay + otPay + leaves.reduce((s, l) => s + l.cents, 0n) : p.rateCents;
    const commissions = commOf.get(p.key) ?? [];
    const commission = commissions.reduce((s, c) => s + c.cents, 0n);
    const gross = base + commission;
    if (gross <= 0n) {
      skipped.push({
        name: p.name,
        why: hourly ? "no hours recorded in this period" : "no pay rate set on their record",
      });
      continue;
    }
    const ytdWages = a.ytd.wages.get(p.key) ?? { fica: 0n, futa: 0n };
    const pay = payFor(gross, {
      deductions,
      payDate,
      ytdByCode: a.ytd.byCode.get(p.key) ?? new Map(),
      ytdWages,
      person: p,
      taxes: { rows, brackets: a.brackets, payDate, periods, frequency },
    });
    const refused = negativeNet(gross, 0n, pay.taken);
    if (refused) {
      skipped.push({ name: p.name, why: refused });
      continue;
    }
    const depts = (es: readonly TimeEntry[]) =>
      hoursByDepartment(es.map((e) => ({ department: e.department, hours: e.hours })));
    const earnings: EarningLine[] = hourly
      ? [
          ...spreadEarnings(
            [
              { code: p.contractor ? "Contract labor" : "Regular", hours: regular, cents: regularPay },
              { code: "Overtime", hours: overtime, cents: otPay },
            ],
            depts(worked),
            p.department,
          ),
          ...leaves.flatMap((l) =>
            spreadEarnings([{ code: l.code, hours: l.hours, cents: l.cents }], depts(l.entries), p.department),
          ),
        ]
      : spreadEarnings(
          [{ code: p.contractor ? "Contract labor" : "Salary", hours: 0n, cents: base }],
          [],
          p.department,
        );
    if (commission !== 0n)
      earnings.push(
        ...spreadEarnings(
          [{ code: p.contractor ? "Contract labor" : "Commission", hours: 0n, cents: commission }],
          [],
          p.department,
        ),
      );
    const lines = pay.taxed.lines;
    out.push({
      key: p.key,
      name: p.name,
      hours: roundHours(regular + overtime + (hourly ? leaves.reduce((s, l) => s + l.hours, 0n) : 0n)),
      overtimeHours: overtime,
      overtimePay: otPay,
      undated,
      rate: hourly ? p.rateCents : 0n,
      gross,
      withholding: pay.taxed.withholding,
      applied: pay.applied,
      bases: pay.bases,
      employer: pay.taxed.employer,
      net: pay.net,
      ...(lines ? { lines } : {}),
      stamp: lines ? stamp : "",
      accrual: p.contractor ? 0n : accrualFor(p, hourly ? regular + overtime : 0n),
      contractor: p.contractor,
      unreviewed: roundHours(sumHours(unreviewed)),
      rejected: roundHours(sumHours(rejected)),
      leaveTaken: leaves.filter((l) => drawsBalance(l.code)).map((l) => ({ code: l.code, hours: l.hours })),
      earnings,
      commissions,
    });
  }
  const paid = new Set(out.map((r) => r.key));
  for (const [emp, cs] of commOf) {
    if (paid.has(emp)) continue;
    const cents = cs.reduce((s, c) => s + c.cents, 0n);
    skipped.push({
      name: a.names?.get(emp) || emp,
      why: `${centsText(cents)} of commission from Sales is waiting for them and stays waiting until a run pays them`,
    });
  }
  return { rows: out, skipped, stamp };
}

export interface EarlierSlip {
  emp: string;
  key: string;
  gross: string;
  ficaWages: string;
  futaWages: string;
  runPayDate: string;
  runState: string;
}

/** Year-to-date taxable wages (before the pay date) and deduction codes (the same year), from runs not voided. */
export function yearToDate(
  slips: readonly EarlierSlip[],
  otherLines: readonly { slip: string; code: string; amount: bigint }[],
  payDate: string,
): YearToDate {
  const year = payDate.slice(0, 4);
  const wages = new Map<string, YtdWages>();
  const slipOf = new Map<string, EarlierSlip>();
  for (const s of slips) {
    if (isVoid(s.runState) || s.runPayDate.slice(0, 4) !== year) continue;
    slipOf.set(s.key, s);
    if (!(s.runPayDate < payDate)) continue;
    const w = wages.get(s.emp) ?? { fica: 0n, futa: 0n };
    const or = (t: string) => runCents(t.trim() ? t : s.gross);
    w.fica += or(s.ficaWages);
    w.futa += or(s.futaWages);
    wages.set(s.emp, w);
  }
  const byCode = new Map<string, Map<string, bigint>>();
  for (const l of otherLines) {
    const s = slipOf.get(l.slip);
    if (!s) continue;
    const m = byCode.get(s.emp) ?? new Map<string, bigint>();
    m.set(l.code, (m.get(l.code) ?? 0n) + l.amount);
    byCode.set(s.emp, m);
  }
  return { wages, byCode };
}

// Earning codes that are pay for work; any other is leave, paid on its own line.
const WORK_CODES = new Set(["regular", "overtime", "salary", "contract labor", "commission"]);

/** Whether the preview pays any leave, so the dialog says how leave is paid. */
export const paysLeave = (rows: readonly PreviewRow[]): boolean =>
  rows.some((r) => r.earnings.some((e) => !WORK_CODES.has(e.code.trim().toLowerCase())));
