// The overview's figures: six months of movement, what is owed each way, the bank, and the sentences they make.
import { api } from "../../api";
import type { AgedRow } from "../../api/answers";
import { centsFrom, totalsFrom, type LedgerTotals } from "../shared/statements";
import { grouped, monthBack, monthDays, plural } from "./helpers";
import type { AgingSpec, ChartSpec, LedgerSpec, RecurringSpec } from "./specs";

export interface Month {
  label: string;
  from: string;
  to: string;
  in: bigint;
  out: bigint;
}

/** An aged document as the overview keeps it: the answer's outstanding amount read as cents. */
export type AgedOwing = Pick<AgedRow, "document" | "party" | "bucket"> & { outstanding: bigint };

export interface Figures {
  months: Month[];
  whole: LedgerTotals;
  ar: AgedOwing[] | null;
  ap: AgedOwing[] | null;
  unmatched: number;
  dueRecurring: number;
}

const p2 = (n: number) => String(n).padStart(2, "0");
const SHORT = new Intl.DateTimeFormat(undefined, { month: "short" });

/** The current month and the five before it, oldest first. */
export function sixMonths(today: string): Omit<Month, "in" | "out">[] {
  const out: Omit<Month, "in" | "out">[] = [];
  for (let back = 5; back >= 0; back--) {
    const { y, m } = monthBack(today, back);
    const ym = `${String(y).padStart(4, "0")}-${p2(m)}`;
    out.push({ label: SHORT.format(new Date(y, m - 1, 1)), from: `${ym}-01`, to: `${ym}-${p2(monthDays(y, m))}` });
  }
  return out;
}

const sumKind = (t: LedgerTotals, word: string) =>
  t.accounts.filter((a) => a.kind.toLowerCase().includes(word)).reduce((s, a) => s + a.balance, 0n);

export const agedFrom = (v: unknown): AgedOwing[] =>
  (Array.isArray(v) ? v : []).map((r: Record<string, unknown>) => ({
    document: String(r["document"] ?? ""),
    party: String(r["party"] ?? ""),
    outstanding: centsFrom(r["outstanding"]),
    bucket: String(r["bucket"] ?? ""),
  }));

export interface FigureInputs {
  ledger: LedgerSpec;
  chart: ChartSpec;
  ar: AgingSpec | null;
  ap: AgingSpec | null;
  /** The bank table's id and state column, when there is a bank table. */
  bank: { id: string; state: string } | null;
  recurring: RecurringSpec | null;
  today: string;
}

/** Reads everything the overview shows; every read that fails counts as nothing. */
export async function readFigures(x: FigureInputs): Promise<Figures> {
  const months: Month[] = [];
  for (const m of sixMonths(x.today)) {
    try {
      const t = totalsFrom(await api.ledgerReport(x.ledger, x.chart, m.from, m.to));
      months.push({ ...m, in: sumKind(t, "income"), out: sumKind(t, "expense") });
    } catch {
      months.push({ ...m, in: 0n, out: 0n });
    }
  }
  const [whole, ar, ap, unmatched] = await Promise.all([
    api.ledgerReport(x.ledger, x.chart, "", x.today).then(totalsFrom, () => totalsFrom(null)),
    x.ar ? api.ledgerAging(x.ar, x.today).then(agedFrom, () => null) : Promise.resolve(null),
    x.ap ? api.ledgerAging(x.ap, x.today).then(agedFrom, () => null) : Promise.resolve(null),
    x.bank
      ? api.countRows({ id: x.bank.id, conds: [{ column: x.bank.state, op: "is", value: "Unmatched" }] }).then(
          (n: unknown) => (typeof n === "number" ? n : Number((n as { count?: number })?.count ?? 0) || 0),
          () => 0,
        )
      : Promise.resolve(0),
  ]);
  let dueRecurring = 0;
  if (x.recurring)
    try {
      const due = (await api.recurringCheck(x.recurring, x.today)) as { dates?: unknown[] }[];
      dueRecurring = (Array.isArray(due) ? due : []).reduce(
        (s, d) => s + (Array.isArray(d.dates) ? d.dates.length : 0),
        0,
      );
    } catch {
      dueRecurring = 0;
    }
  return { months, whole, ar, ap, unmatched, dueRecurring };
}

const BANKISH = /bank|cash|checking|chequing|savings|money market/i;

export interface Derived {
  thisMonth: bigint;
  monthLabel: string;
  owed: bigint;
  youOwe: bigint;
  apCount: number;
  bank: bigint;
  late: AgedOwing[];
  lateAmount: bigint;
  moved: boolean;
}

export function derive(f: Figures): Derived {
  const last = f.months[f.months.length - 1];
  const sum = (rows: AgedOwing[] | null) => (rows ?? []).reduce((s, r) => s + r.outstanding, 0n);
  const late = (f.ar ?? []).filter((r) => r.bucket !== "current");
  const abs = (v: bigint) => (v < 0n ? -v : v);
  return {
    thisMonth: last ? last.in - last.out : 0n,
    monthLabel: last?.label ?? "",
    owed: sum(f.ar),
    youOwe: sum(f.ap),
    apCount: (f.ap ?? []).length,
    bank: f.whole.accounts
      .filter((a) => a.kind.toLowerCase().includes("asset") && BANKISH.test(a.name))
      .reduce((s, a) => s + a.balance, 0n),
    late,
    lateAmount: sum(late),
    moved: f.months.some((m) => abs(m.in) + abs(m.out) !== 0n),
  };
}

/** The overview's title, the first that applies. */
export function overviewTitle(d: Derived | null, queued: number): string {
  if (!d) return "Reading the books…";
  if (d.late.length === 1) return `One invoice is past due, ${grouped(d.lateAmount)} of it.`;
  if (d.late.length > 1) return `${d.late.length} invoices are past due, ${grouped(d.lateAmount)} of it.`;
  if (queued === 1) return "Nothing is late. 1 document isn't in the books yet.";
  if (queued > 1) return `Nothing is late. ${queued} documents aren't in the books yet.`;
  if (!d.moved) return "Nothing has been posted yet.";
  const m = d.monthLabel || "This month";
  if (d.thisMonth < 0n) return `${m} is ${grouped(-d.thisMonth)} down so far.`;
  if (d.thisMonth === 0n) return `${m} is exactly square so far.`;
  return `${m} is ${grouped(d.thisMonth)} up so far.`;
}

export interface Todo {
  text: string;
  amount?: bigint;
  go: string;
  urgent?: boolean;
  act: TodoAct;
}
export type TodoAct = "ar" | "quotes" | "post" | "bank" | "recurring" | "ledger" | "payroll" | "taxes";

export interface TodoInputs {
  derived: Derived;
  figures: Figures;
  queued: number;
  signed: { key: string; who: string }[];
  quotesReachable: boolean;
  payRuns: { approved: number; toApprove: number } | null;
  taxFilings: number | null;
}

/** "Waiting for you": what costs money to ignore, first. */
export function todos(x: TodoInputs): Todo[] {
  const out: Todo[] = [];
  const late = x.derived.late.length;
  if (late)
    out.push({
      text: late === 1 ? "1 invoice is past due" : `${late} invoices are past due`,
      amount: x.derived.lateAmount,
      go: "Chase them",
      urgent: true,
      act: "ar",
    });
  if (x.quotesReachable && x.signed.length) {
    const one = x.signed.length === 1;
    out.push({
      text: one
        ? `${x.signed[0]!.who} signed ${x.signed[0]!.key} in the field`
        : `${x.signed.length} quotes signed in the field`,
      go: one ? "Accept it" : "Accept them",
      urgent: true,
      act: "quotes",
    });
  }
  if (x.queued)
    out.push({ text: `${plural(x.queued, "document")} not in the books yet`, go: "Post them", act: "post" });
  if (x.figures.unmatched)
    out.push({
      text: `${plural(x.figures.unmatched, "bank line")} not accounted for`,
      go: "Sort them out",
      act: "bank",
    });
  const due = x.figures.dueRecurring;
  if (due)
    out.push({
      text: due === 1 ? "1 recurring document is due" : `${due} recurring documents are due`,
      go: "Raise them",
      act: "recurring",
    });
  const drafts = x.figures.whole.unposted;
  if (drafts)
    out.push({
      text: drafts === 1 ? "1 draft entry isn't posted" : `${drafts} draft entries aren't posted`,
      go: "Open the ledger",
      act: "ledger",
    });
  if (x.payRuns) {
    const { approved, toApprove } = x.payRuns;
    if (approved)
      out.push({
        text: `${plural(approved, "pay run")} approved but not in the books`,
        go: approved === 1 ? "Post it" : "Post them",
        act: "payroll",
      });
    if (toApprove)
      out.push({
        text: `${plural(toApprove, "pay run")} still to approve`,
        go: toApprove === 1 ? "Look it over" : "Look them over",
        act: "payroll",
      });
  }
  if (x.taxFilings)
    out.push({
      text: `${plural(x.taxFilings, "tax filing")} recorded but not paid over`,
      go: x.taxFilings === 1 ? "Pay it" : "Pay them",
      act: "taxes",
    });
  return out;
}

/** "Who owes you": the ar rows by party name, largest first, the first six. */
export function owers(
  rows: readonly AgedOwing[],
  names: ReadonlyMap<string, string>,
): { name: string; amount: bigint; late: boolean }[] {
  const by = new Map<string, { name: string; amount: bigint; late: boolean }>();
  for (const r of rows) {
    const name = names.get(r.party) || r.party;
    const g = by.get(name) ?? { name, amount: 0n, late: false };
    g.amount += r.outstanding;
    g.late ||= r.bucket !== "current";
    by.set(name, g);
  }
  return [...by.values()].sort((a, b) => (a.amount === b.amount ? 0 : a.amount > b.amount ? -1 : 1)).slice(0, 6);
}
