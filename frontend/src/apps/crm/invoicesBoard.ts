// The invoices board's figures: what is owed and how late, whom to chase, what falls due, money in, and the chart's scale.
import { paidCents } from "../../money/forgiving";
import { daysBetween } from "../../base/dates";
import { shiftDay } from "./conds";

export interface BoardInvoice {
  key: string;
  customer: string;
  customerName: string;
  date: string;
  due: string;
  total: bigint;
  stage: string;
  sent: string;
  owed: bigint;
}
export interface Payment {
  invoice: string;
  customer: string;
  date: string;
  cents: bigint;
}

/** An amount as this board reads it: "$", "," and blanks dropped; 0 when unreadable. */
export const boardCents = (text: string): bigint => paidCents(text) ?? 0n;

/** What an invoice still owes: its `outstanding` when the table has one, else 0 once paid, else its total. */
export function owedOf(total: bigint, stage: string, outstanding: string | null): bigint {
  if (outstanding !== null) return boardCents(outstanding);
  return /paid|settled/i.test(stage) ? 0n : total;
}

const word = (stage: string, w: string) => new RegExp(`\\b${w}\\b`, "i").test(stage);

/** The chase rows the board shows; the rest are counted. */
export const CHASE_SHOWN = 6;

export const BUCKETS = ["Not due yet", "1–30 days", "31–60 days", "Over 60"] as const;
export const BUCKET_COLORS = ["#10b981", "#d97b28", "#e5484d", "#9b1c1c"];

export interface Owing extends BoardInvoice {
  late: number;
}

export interface InvoicesFigures {
  owing: Owing[];
  buckets: { label: string; cents: bigint; count: number }[];
  chase: Owing[];
  coming: (Owing & { inDays: number })[];
  lately: Payment[];
  months: { label: string; month: string; invoiced: bigint; collected: bigint }[];
  neverSent: Owing[];
  owed: bigint;
  customers: number;
  overdue: number;
  empty: boolean;
}

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** The six calendar months up to this one, oldest first, as "YYYY-MM". */
export function lastSixMonths(today: string): string[] {
  let y = Number(today.slice(0, 4));
  let m = Number(today.slice(5, 7));
  const out: string[] = [];
  for (let i = 0; i < 6; i++) {
    out.unshift(`${y}-${String(m).padStart(2, "0")}`);
    m -= 1;
    if (m === 0) {
      m = 12;
      y -= 1;
    }
  }
  return out;
}

/** Whether a payment is one the board may show as come in lately: some money, in the fortnight up to today. */
export function inLately(p: Payment, today: string): boolean {
  const day = p.date.slice(0, 10);
  return p.cents > 0n && day >= shiftDay(today, -14) && day <= today;
}

/** `invoiced`, when the engine added them up, holds each of `lastSixMonths(today)`'s invoiced sums; `invoices` then
 *  need only hold those still owed. `collected` likewise holds their money in; `payments` then need only hold the
 *  newest lately. */
export function invoicesFigures(
  invoices: readonly BoardInvoice[],
  payments: readonly Payment[] | null,
  today: string,
  invoiced: readonly bigint[] | null = null,
  collected: readonly bigint[] | null = null,
): InvoicesFigures {
  const owing: Owing[] = invoices
    .filter((i) => !word(i.stage, "draft") && !word(i.stage, "void") && i.owed > 0n)
    .map((i) => {
      const d = i.due.trim() ? (daysBetween(i.due, today) ?? 0) : 0;
      return { ...i, late: d > 0 ? d : 0 };
    });
  const bucketOf = (late: number) => (late <= 0 ? 0 : late <= 30 ? 1 : late <= 60 ? 2 : 3);
  const buckets = BUCKETS.map((label) => ({ label, cents: 0n, count: 0 }));
  for (const o of owing) {
    const b = buckets[bucketOf(o.late)]!;
    b.cents += o.owed;
    b.count += 1;
  }
  const chase = owing
    .filter((o) => o.late > 0)
    .sort((a, b) => b.late - a.late || (b.owed > a.owed ? 1 : b.owed < a.owed ? -1 : 0));
  const week = shiftDay(today, 7);
  const coming = owing
    .filter((o) => o.due.trim() && o.late === 0 && o.due.slice(0, 10) <= week)
    .map((o) => ({ ...o, inDays: Math.max(0, daysBetween(today, o.due) ?? 0) }))
    .sort((a, b) => a.inDays - b.inDays);
  const lately = (payments ?? [])
    .filter((p) => inLately(p, today))
    .sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0))
    .slice(0, 4);
  const months = lastSixMonths(today).map((month, at) => ({
    month,
    label: MONTHS[Number(month.slice(5)) - 1]!,
    invoiced:
      invoiced?.[at] ??
      invoices
        .filter((i) => !word(i.stage, "draft") && !word(i.stage, "void") && i.date.startsWith(month))
        .reduce((n, i) => n + i.total, 0n),
    collected:
      collected?.[at] ?? (payments ?? []).filter((p) => p.date.startsWith(month)).reduce((n, p) => n + p.cents, 0n),
  }));
  const owed = owing.reduce((n, o) => n + o.owed, 0n);
  const activity = months.some((m) => m.invoiced !== 0n || m.collected !== 0n);
  return {
    owing,
    buckets,
    chase,
    coming,
    lately,
    months,
    neverSent: owing.filter((o) => !o.sent.trim()),
    owed,
    customers: new Set(owing.map((o) => o.customer)).size,
    overdue: chase.length,
    empty: owed === 0n && !activity && lately.length === 0,
  };
}

export const NOTHING_OWED =
  "Nothing is owed. Raise an invoice and it shows here: what's owed, how late, and who to chase.";

/** The chart's grid step for its largest monthly figure, in currency units. */
export function chartStep(largest: number): number {
  const x = Math.max(1, largest);
  const o = 10 ** Math.floor(Math.log10(Math.max(x / 3, 0.01)));
  for (const m of [1, 2, 2.5, 5, 10]) if (m * o * 3 >= x) return m * o;
  return x / 3;
}

/** A bucket's list conditions on the due column. */
export function bucketConds(
  i: number,
  today: string,
  due: string,
  hasOutstanding: boolean,
  stage: string,
): { column: string; op: string; value: string }[] {
  const d = (n: number) => shiftDay(today, n);
  const on = [
    [{ column: due, op: "after", value: d(-1) }],
    [
      { column: due, op: "before", value: today },
      { column: due, op: "after", value: d(-31) },
    ],
    [
      { column: due, op: "before", value: d(-30) },
      { column: due, op: "after", value: d(-61) },
    ],
    [{ column: due, op: "before", value: d(-60) }],
  ][i]!;
  return [
    ...on,
    ...(hasOutstanding ? [{ column: "outstanding", op: "at_least", value: "0.01" }] : []),
    { column: stage, op: "is_not", value: "Draft" },
    { column: stage, op: "is_not", value: "Void" },
  ];
}
