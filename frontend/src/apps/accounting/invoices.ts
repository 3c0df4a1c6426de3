// The invoices tab worked out from its rows: states, bands, facts, the window's figures, titles and the side cards' sums.
import { centsOrNull } from "../../money/cents";
import { productCents } from "../../money/exact";
import { sheetMicros } from "../../money/forgiving";
import { invoiceColumns, type InvoiceCols } from "../frame/invoiceColumns";
import { outstandingCents } from "../shared/papers";
import type { TableDecl } from "../frame/shapes";
import { days, daysTo, nameOf, shortDate, type DocValues } from "./docs";
import { addDays, cellCents, grouped } from "./helpers";
import { keyOf, role, statusField } from "./specs";

export type InvoiceState = "void" | "draft" | "settled" | "unknown" | "overdue" | "open";

export interface InvoiceRow {
  key: string;
  rid: number;
  partyKey: string;
  customer: string;
  date: string;
  due: string;
  total: bigint;
  /** What is still owed; null when the table can't say (no `outstanding`, or unreadable). */
  owed: bigint | null;
  stage: string;
  state: InvoiceState;
  posted: string;
  sentOn: string;
}

export type { InvoiceCols };

export function invoiceCols(t: TableDecl | undefined, columns: readonly string[]): InvoiceCols {
  const state = role(t, "state") || statusField(t)?.column;
  return invoiceColumns(
    {
      key: keyOf(t),
      customer: role(t, "customer"),
      date: role(t, "date"),
      due: t?.dueDate?.column,
      total: role(t, "total"),
      state,
      posted: role(t, "posted"),
    },
    columns,
  );
}

/** The state of an invoice from its stage, what is owed, its due date and today. */
export function stateOf(stage: string, owed: bigint | null, due: string, today: string): InvoiceState {
  const s = stage.trim().toLowerCase();
  if (s === "void") return "void";
  if (s === "draft") return "draft";
  if (owed === null) return s === "paid" ? "settled" : "unknown";
  if (owed <= 0n) return "settled";
  if (due && due.slice(0, 10) < today) return "overdue";
  return "open";
}

export function invoiceRow(r: DocValues, c: InvoiceCols, names: Map<string, string>, today: string): InvoiceRow {
  const v = (x: string) => (x ? (r.v[x] ?? "").trim() : "");
  const owed = c.tracked ? outstandingCents(r.v["outstanding"] ?? "") : null;
  const due = v(c.due);
  const stage = v(c.stage);
  return {
    key: v(c.key),
    rid: r.rid,
    partyKey: v(c.customer),
    customer: nameOf(names, v(c.customer)),
    date: v(c.date),
    due,
    total: cellCents(v(c.total)),
    owed,
    stage,
    state: stateOf(stage, owed, due, today),
    posted: v(c.posted),
    sentOn: v("sent_on"),
  };
}

const issued = (i: InvoiceRow) => i.state !== "draft" && i.state !== "void";
const openish = (i: InvoiceRow) => i.state === "open" || i.state === "overdue" || i.state === "unknown";
/** What an invoice counts as owed: its figure, else nothing once settled, else its whole total. */
export const owedOf = (i: InvoiceRow): bigint => i.owed ?? (i.state === "settled" ? 0n : i.total);
export const daysOverdue = (i: InvoiceRow, today: string): number =>
  i.state === "overdue" && i.due ? Math.max(0, daysTo(i.due, today) ?? 0) : 0;

export type InvoiceGroup = "overdue" | "soon" | "open" | "draft" | "paid" | "void";

export function invoiceGroup(i: InvoiceRow, today: string): InvoiceGroup {
  if (i.state === "settled") return "paid";
  if (i.state === "void" || i.state === "draft" || i.state === "overdue") return i.state;
  const n = daysTo(today, i.due);
  return n !== null && n <= 7 ? "soon" : "open";
}

export const INVOICE_GROUPS = [
  { id: "overdue", label: "Overdue", colour: "red" },
  { id: "soon", label: "Due soon", colour: "amber" },
  { id: "open", label: "Open", colour: "blue" },
  { id: "draft", label: "Drafts" },
  { id: "paid", label: "Paid", colour: "green", quiet: true },
  { id: "void", label: "Void", quiet: true },
];
export const INVOICE_STATES = [
  { id: "outstanding", label: "Outstanding", groups: ["overdue", "soon", "open"] },
  { id: "overdue", label: "Overdue", groups: ["overdue"] },
  { id: "paid", label: "Paid", groups: ["paid"] },
  { id: "drafts", label: "Drafts", groups: ["draft"] },
  { id: "all", label: "All" },
];

export type Tone = "good" | "warn" | "bad" | "";

export function invoiceFact(i: InvoiceRow, today: string): { text: string; tone: Tone } | null {
  if (i.state === "settled") return { text: "paid", tone: "good" };
  if (i.state === "void") return { text: "void", tone: "" };
  if (i.state === "draft") return { text: "not issued", tone: "" };
  if (i.state === "overdue") return { text: i.due ? `${days(daysOverdue(i, today))} overdue` : "overdue", tone: "bad" };
  const n = daysTo(today, i.due);
  if (n === null) return i.sentOn ? null : { text: "not sent yet", tone: "warn" };
  return { text: `due in ${days(n)}`, tone: n <= 7 ? "warn" : "" };
}

export function invoiceMeta(i: InvoiceRow): string {
  return [
    i.key,
    i.due ? `due ${i.due}` : "",
    i.sentOn ? `sent ${i.sentOn}` : "",
    issued(i) && !i.posted ? "not in the books" : "",
  ]
    .filter(Boolean)
    .join(" · ");
}

export interface InvoiceFigures {
  invoiced: bigint;
  outstanding: bigint;
  overdue: bigint;
  collected: bigint;
  /** Collected of invoiced, in whole percent; null unless payments are tracked and something was invoiced. */
  percent: number | null;
  customers: number;
  overdueCount: number;
  soonCount: number;
  oldest: number;
}

export function invoiceFigures(
  rows: readonly InvoiceRow[],
  today: string,
  windowDays: number,
  tracked: boolean,
): InvoiceFigures {
  const from = addDays(today, -windowDays);
  const inWindow = rows.filter((i) => issued(i) && (!i.date || i.date.slice(0, 10) >= from));
  const invoiced = inWindow.reduce((s, i) => s + i.total, 0n);
  const collected = inWindow.reduce((s, i) => s + (i.total - owedOf(i)), 0n);
  const open = rows.filter(openish);
  const late = rows.filter((i) => i.state === "overdue");
  const percent = tracked && invoiced > 0n ? Math.round((Number(collected) / Number(invoiced)) * 100) : null;
  return {
    invoiced,
    outstanding: open.reduce((s, i) => s + owedOf(i), 0n),
    overdue: late.reduce((s, i) => s + owedOf(i), 0n),
    collected,
    percent,
    customers: new Set(open.map((i) => i.partyKey || i.customer)).size,
    overdueCount: late.length,
    soonCount: rows.filter((i) => invoiceGroup(i, today) === "soon").length,
    oldest: Math.max(0, ...late.map((i) => daysOverdue(i, today))),
  };
}

const invoices = (n: number) => `${n} invoice${n === 1 ? "" : "s"}`;

export function invoicesTitle(rows: readonly InvoiceRow[], f: InvoiceFigures): string {
  if (!rows.length) return "No invoices yet.";
  if (f.overdueCount)
    return f.oldest > 0
      ? `${invoices(f.overdueCount)} overdue, the oldest by ${days(f.oldest)}.`
      : `${invoices(f.overdueCount)} overdue.`;
  if (f.soonCount) return `Nothing is overdue. ${invoices(f.soonCount)} due within the week.`;
  if (f.outstanding > 0n) return `Nothing is overdue. ${grouped(f.outstanding)} is out with customers.`;
  return "Everything issued has been paid.";
}

/** The open and overdue amounts by how late they are. */
export function lateness(rows: readonly InvoiceRow[], today: string): { label: string; amount: bigint }[] {
  const b = [
    { label: "Not due yet", amount: 0n },
    { label: "1–30 days", amount: 0n },
    { label: "31–60 days", amount: 0n },
    { label: "Over 60 days", amount: 0n },
  ];
  for (const i of rows.filter(openish)) {
    const d = i.due ? (daysTo(i.due, today) ?? 0) : 0;
    b[d <= 0 ? 0 : d <= 30 ? 1 : d <= 60 ? 2 : 3]!.amount += owedOf(i);
  }
  return b;
}

/** Per customer what they owe, largest first; late when any of theirs is overdue. */
export function whoOwes(rows: readonly InvoiceRow[]): { name: string; amount: bigint; late: boolean }[] {
  const m = new Map<string, { name: string; amount: bigint; late: boolean }>();
  for (const i of rows.filter(openish)) {
    const k = i.partyKey || i.customer;
    const e = m.get(k) ?? { name: i.customer || k, amount: 0n, late: false };
    e.amount += owedOf(i);
    e.late ||= i.state === "overdue";
    m.set(k, e);
  }
  return [...m.values()].sort((a, b) => (a.amount < b.amount ? 1 : a.amount > b.amount ? -1 : 0));
}

/** "due today", "due in 3 days", "2 days over", or "no terms were set". */
export function dueText(due: string, today: string): string {
  const n = daysTo(today, due);
  if (n === null) return "no terms were set";
  if (n === 0) return "due today";
  return n > 0 ? `due in ${days(n)}` : `${days(-n)} over`;
}

export interface PageFacts {
  total: bigint;
  owed: bigint | null;
  paid: bigint;
  credited: bigint;
  due: string;
  raised: string;
  stage: string;
  sent: string;
  posted: string;
  lastPayment: string;
}

export const settledOf = (f: PageFacts): bigint => f.paid + f.credited;
export const stillOwed = (f: PageFacts): bigint =>
  f.owed !== null ? f.owed : f.total - settledOf(f) > 0n ? f.total - settledOf(f) : 0n;

export function pageState(f: PageFacts, today: string): InvoiceState {
  return stateOf(f.stage, f.owed, f.due, today);
}

export function pageTitle(f: PageFacts, today: string): string {
  const s = pageState(f, today);
  if (s === "void") return "This invoice was voided.";
  if (s === "draft") return "It is still a draft — nobody has been asked yet.";
  if (s === "settled") return `Settled in full. ${grouped(settledOf(f))} against ${grouped(f.total)}.`;
  const left = grouped(stillOwed(f));
  return f.due
    ? `${left} is still owed, and it is ${dueText(f.due, today)}.`
    : `${left} is still owed, with no due date set.`;
}

/** The stepper's steps and which is current; void shows only "Draft". */
export function stepsOf(f: PageFacts, today: string): { steps: string[]; at: number } {
  const s = pageState(f, today);
  if (s === "void") return { steps: ["Draft"], at: 0 };
  const x = settledOf(f);
  const steps = ["Draft", f.sent ? "Sent" : "Issued", x > 0n && s !== "settled" ? "Part paid" : "Due", "Paid"];
  const at = s === "draft" ? 0 : s === "settled" ? 3 : x > 0n ? 2 : 1;
  return { steps, at };
}

export interface NextStep {
  title: string;
  why: string;
  good?: boolean;
}

export function nextStep(f: PageFacts, today: string, others: { count: number; owed: bigint }): NextStep {
  const s = pageState(f, today);
  const x = settledOf(f);
  const left = grouped(stillOwed(f));
  if (s === "void")
    return {
      title: "This invoice was voided.",
      why: "The number stays in place so the gap in your numbering is explained. Nothing is owed on it.",
    };
  if (s === "draft")
    return {
      title: "It is still a draft.",
      why: "Nobody has been asked for this money yet. Sending it issues it; if you printed it or handed it over yourself, issue it here. Either way it then counts as owed and goes on the queue to post.",
    };
  if (s === "settled")
    return {
      title: "It is settled in full.",
      why: f.lastPayment ? `Last payment ${f.lastPayment}.` : "Nothing is outstanding.",
      good: true,
    };
  if (s === "overdue") {
    const more =
      others.count > 0
        ? ` They have ${others.count} other unpaid invoice${others.count === 1 ? "" : "s"}, ${grouped(others.owed)} altogether.`
        : "";
    return {
      title: `${left} is overdue.`,
      why: (f.due ? `It was due ${f.due}, ${dueText(f.due, today)}.` : "It has no due date.") + more,
    };
  }
  const title = f.due
    ? x > 0n
      ? `It is part paid, and the rest is ${dueText(f.due, today)}.`
      : `${left} is ${dueText(f.due, today)}.`
    : x > 0n
      ? "It is part paid, and there is no due date for the rest."
      : `${left} is owed, with no due date set.`;
  const early = "Nothing is overdue yet, so a reminder would be asking early.";
  const onlyCredit = f.paid === 0n && f.credited > 0n;
  const why =
    x > 0n
      ? `${grouped(x)} of it is settled${onlyCredit ? " by credit note" : f.lastPayment ? ` — last payment ${f.lastPayment}` : ""}. ${early}`
      : early;
  return { title, why };
}

export function paymentsEmpty(f: PageFacts): string {
  if (f.owed === null) return "This workspace has no payments table.";
  if (f.credited > 0n) return `Nothing has been received. ${grouped(f.credited)} was settled by credit note instead.`;
  return "Nothing has been received against this invoice.";
}

/** What an invoice's lines make: sold for, cost, margin and its percent to one decimal. */
export function margin(items: readonly Record<string, string>[]): {
  sales: bigint;
  cost: bigint;
  costed: number;
  uncosted: number;
  percent: number | null;
} {
  let sales = 0n;
  let cost = 0n;
  let costed = 0;
  let uncosted = 0;
  for (const it of items) {
    const qt = (it["quantity"] ?? "").trim();
    const q = qt === "" ? "1" : sheetMicros(qt) === null ? "0" : qt;
    const pt = (it["unit_price"] ?? "").replace(/[$,]/g, "").trim();
    if (pt === "" || centsOrNull(pt) === null) continue;
    sales += productCents(q, pt);
    const ct = (it["cost"] ?? "").replace(/[$,]/g, "").trim();
    if (ct !== "" && centsOrNull(ct) !== null) {
      costed++;
      cost += productCents(q, ct);
    } else uncosted++;
  }
  const m = sales - cost;
  return {
    sales,
    cost,
    costed,
    uncosted,
    percent: sales !== 0n ? Math.round((Number(m) / Number(sales)) * 1000) / 10 : null,
  };
}

export function uncostedNote(m: { costed: number; uncosted: number }): string {
  if (!m.uncosted) return "";
  if (!m.costed)
    return "None of its lines has a cost, so this is everything it sold for. Set Cost each on a product to see what it really makes.";
  return m.uncosted === 1
    ? "1 line has no cost set and counts as costing nothing — right for your own time."
    : `${m.uncosted} lines have no cost set and count as costing nothing — right for your own time.`;
}

export const weekLabel = (iso: string): string => shortDate(iso);
