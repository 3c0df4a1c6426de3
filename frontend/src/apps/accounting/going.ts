// Money going out worked out from the rows: bills and their pages, the bill and order forms' checks, orders and expenses.
import { productCents } from "../../money/exact";
import type { TableDecl } from "../frame/shapes";
import { days, daysTo, formCentsOrZero, nameOf, type DocValues } from "./docs";
import { addDays, cellCents, grouped } from "./helpers";
import { keyOf, role } from "./specs";

export interface BillRow {
  key: string;
  rid: number;
  partyKey: string;
  vendor: string;
  ref: string;
  date: string;
  due: string;
  what: string;
  account: string;
  total: bigint;
  owed: bigint | null;
  void: boolean;
  posted: string;
}

export function billRow(
  r: DocValues,
  t: TableDecl | undefined,
  vendors: Map<string, string>,
  accounts: Map<string, string>,
  tracked: boolean,
): BillRow {
  const v = (c: string) => (c ? (r.v[c] ?? "").trim() : "");
  const account = v(role(t, "account") || "expense_account");
  const out = v("outstanding");
  const total = cellCents(v(role(t, "total") || "total"));
  return {
    key: v(keyOf(t) || "bill_no"),
    rid: r.rid,
    partyKey: v(role(t, "vendor") || "vendor_id"),
    vendor: vendors.get(v(role(t, "vendor") || "vendor_id")) ?? "",
    ref: v("vendor_ref"),
    date: v(role(t, "date") || "bill_date"),
    due: v("due_date"),
    what: accounts.get(account) || account,
    account,
    total,
    owed: tracked ? (out === "" ? total : cellCents(out)) : null,
    void: v("status").toLowerCase() === "void",
    posted: v(role(t, "posted") || "posted_as"),
  };
}

export type BillGroup = "overdue" | "soon" | "open" | "paid" | "void";

export function billGroup(b: BillRow, today: string): BillGroup {
  if (b.void) return "void";
  if ((b.owed ?? b.total) <= 0n) return "paid";
  const n = daysTo(today, b.due);
  if (n === null) return "open";
  return n < 0 ? "overdue" : n <= 7 ? "soon" : "open";
}

export const toPay = (b: BillRow): bigint => {
  const x = b.owed ?? b.total;
  return x > 0n ? x : 0n;
};

export const BILL_GROUPS = [
  { id: "overdue", label: "Overdue", colour: "red" },
  { id: "soon", label: "Due this week", colour: "amber" },
  { id: "open", label: "Later", colour: "blue" },
  { id: "paid", label: "Paid", quiet: true },
  { id: "void", label: "Void", quiet: true },
];
export const BILL_STATES = [
  { id: "topay", label: "To pay", groups: ["overdue", "soon", "open"] },
  { id: "overdue", label: "Overdue", groups: ["overdue"] },
  { id: "paid", label: "Paid", groups: ["paid"] },
  { id: "all", label: "All" },
];

/** "3 days overdue", "due today", "due in 5 days"; "" without a due date. */
export function billDue(due: string, today: string): string {
  const n = daysTo(today, due);
  if (n === null) return "";
  if (n < 0) return `${days(-n)} overdue`;
  return n === 0 ? "due today" : `due in ${days(n)}`;
}

export function billFact(b: BillRow, today: string): { text: string; tone: "good" | "warn" | "bad" | "" } {
  const g = billGroup(b, today);
  if (g === "void") return { text: "void", tone: "" };
  if (g === "paid") return { text: "paid", tone: "good" };
  if (!b.due) return { text: "no due date", tone: "" };
  return { text: billDue(b.due, today), tone: g === "overdue" ? "bad" : g === "soon" ? "warn" : "" };
}

export function billMeta(b: BillRow): string {
  const part =
    b.owed !== null && b.owed > 0n && b.owed < b.total
      ? `part paid, ${grouped(b.total - b.owed)} of ${grouped(b.total)}`
      : "";
  return [b.key, b.ref ? `their ref ${b.ref}` : "", b.what, part, !b.posted && !b.void ? "not in the books" : ""]
    .filter(Boolean)
    .join(" · ");
}

export function billFigures(rows: readonly BillRow[], today: string) {
  const unpaid = rows.filter((b) => !["void", "paid"].includes(billGroup(b, today)));
  const sum = (xs: readonly BillRow[]) => xs.reduce((s, b) => s + toPay(b), 0n);
  const late = unpaid.filter((b) => billGroup(b, today) === "overdue");
  const soon = unpaid.filter((b) => billGroup(b, today) === "soon");
  const from = addDays(today, -90);
  return {
    toPay: sum(unpaid),
    unpaid: unpaid.length,
    vendors: new Set(unpaid.map((b) => b.partyKey || b.vendor)).size,
    overdue: sum(late),
    overdueCount: late.length,
    soon: sum(soon),
    soonCount: soon.length,
    paid90: rows.filter((b) => !b.void && (!b.date || b.date >= from)).reduce((s, b) => s + (b.total - toPay(b)), 0n),
  };
}

export function billsTitle(rows: readonly BillRow[], f: ReturnType<typeof billFigures>): string {
  if (!rows.length) return "No bills yet.";
  if (!f.unpaid) return "Every bill is paid.";
  const head = `You owe ${grouped(f.toPay)} across ${f.unpaid} bill${f.unpaid === 1 ? "" : "s"}.`;
  if (f.overdueCount) return `${head} ${f.overdueCount === 1 ? "One is overdue." : `${f.overdueCount} are overdue.`}`;
  if (f.soonCount)
    return `${head} ${f.soonCount === 1 ? "One is due this week." : `${f.soonCount} are due this week.`}`;
  return `${head} Nothing is due this week.`;
}

/** The bill page's head sentence, its pay button and whether it may be voided here. */
export function billPage(b: BillRow, today: string): { title: string; pay: string; mayVoid: boolean } {
  const left = toPay(b);
  const paid = b.total - left;
  const due = billDue(b.due, today);
  const tail = due ? `, ${due}.` : ".";
  const title = b.void
    ? "This bill was voided."
    : left <= 0n
      ? `Paid in full — ${grouped(b.total)}.`
      : paid > 0n
        ? `${grouped(left)} is left to pay${tail}`
        : `${grouped(left)} to pay${tail}`;
  const mayVoid = !b.posted && !b.void && (b.owed === null || b.owed >= b.total);
  return { title, pay: paid > 0n ? "Pay the rest" : "Pay it", mayVoid };
}

/** Money typed into the bill and order forms: blank is 0, null when not a number. */
export const typedMoney = (text: string): bigint | null => formCentsOrZero(text);

export interface BillDraft {
  vendor: string;
  account: string;
  general: boolean;
  dated: string;
  due: string;
  amount: string;
  tax: string;
}

export function billCheck(d: BillDraft): string {
  if (!d.vendor.trim()) return "Who is it from?";
  if (!d.account.trim() && !d.general)
    return "What is it for? Your chart has no general expense account to fall back on.";
  if (!d.dated.trim()) return "When is it dated?";
  const a = typedMoney(d.amount);
  if (a === null || a <= 0n) return "How much is it for?";
  const t = typedMoney(d.tax);
  if (t === null || t < 0n || t > a) return "The tax has to be part of the amount.";
  if (d.due.trim() && d.due < d.dated) return "It can't fall due before it's dated.";
  return "";
}

/** The sentence comparing a bill with the order it came from; "" when either is not positive or they agree. */
export function againstOrder(amount: bigint, order: bigint): string {
  if (amount <= 0n || order <= 0n || amount === order) return "";
  const d = amount - order;
  const tail = "The bill is what you owe; the order keeps what you expected.";
  return d > 0n
    ? `${grouped(d)} more than the order. That's normal — shipping, a price change. ${tail}`
    : `${grouped(-d)} less than the order. That's normal — a discount, or part of it still to come. ${tail}`;
}

export interface OrderLine {
  product: string;
  description: string;
  quantity: string;
  unit: string;
  cost: string;
}

export const lineCounts = (l: OrderLine): boolean =>
  !!l.product.trim() || !!l.description.trim() || (typedMoney(l.cost) ?? 0n) !== 0n;
/** A line's amount: quantity (commas dropped, blank 0) × cost each, rounded once; null when the cost isn't a number. */
export function orderLineCents(l: OrderLine): bigint | null {
  const c = typedMoney(l.cost);
  if (c === null) return null;
  const q = l.quantity.replaceAll(",", "").trim() || "0";
  return productCents(q, l.cost.replace(/[$,\s]/g, "") || "0");
}

export function orderSummary(lines: readonly OrderLine[], productName: (key: string) => string): string {
  const counted = lines.filter(lineCounts);
  const first = counted[0];
  if (!first) return "";
  const words = first.description.trim() || productName(first.product);
  const q = first.quantity.replaceAll(",", "").trim();
  const head = q && Number(q) !== 1 ? `${q} × ${words}` : words;
  return counted.length > 1 ? `${head}, and ${counted.length - 1} more` : head;
}

export function orderTotals(lines: readonly OrderLine[], tax: string): { lines: bigint; tax: bigint; total: bigint } {
  const sub = lines.filter(lineCounts).reduce((s, l) => s + (orderLineCents(l) ?? 0n), 0n);
  const t = typedMoney(tax) ?? 0n;
  return { lines: sub, tax: t, total: sub + t };
}

export interface OrderDraft {
  vendor: string;
  lineMode: boolean;
  lines: readonly OrderLine[];
  what: string;
  ordered: string;
  expected: string;
  amount: string;
  tax: string;
}

export function orderCheck(d: OrderDraft): string {
  if (!d.vendor.trim()) return "Who is it from?";
  if (d.lineMode) {
    const counted = d.lines.filter(lineCounts);
    if (!counted.length) return "What are you ordering? Add a line.";
    const bad = counted.some((l) => {
      const q = Number(l.quantity.replaceAll(",", "").trim() || "0");
      return orderLineCents(l) === null || !(q > 0) || (!l.description.trim() && !l.product.trim());
    });
    if (bad) return "Every line needs what it is, how many, and a cost that's a number.";
  } else if (!d.what.trim()) return "What are you ordering?";
  if (!d.ordered.trim()) return "When was it ordered?";
  const sub = d.lineMode ? orderTotals(d.lines, "0").lines : typedMoney(d.amount);
  if (sub === null || sub <= 0n)
    return d.lineMode ? "The lines add up to nothing — what does it cost?" : "How much do you expect to pay?";
  const t = typedMoney(d.tax);
  if (t === null || t < 0n) return "The tax has to be a number.";
  if (d.expected.trim() && d.expected < d.ordered) return "It can't arrive before it's ordered.";
  return "";
}

export interface SimpleRow {
  key: string;
  rid: number;
  party: string;
  what: string;
  date: string;
  expected: string;
  total: bigint;
  state: string;
  became: string;
  posted: string;
  account: string;
  department: string;
  paidBy: string;
  reimburse: boolean;
}

export function simpleRow(
  r: DocValues,
  t: TableDecl | undefined,
  kind: string,
  parties: Map<string, string>,
  departments: Map<string, string>,
): SimpleRow {
  const v = (c: string) => (c ? (r.v[c] ?? "").trim() : "");
  const party = v(role(t, kind === "credits" ? "customer" : "vendor"));
  const dep = v("department");
  return {
    key: v(keyOf(t)),
    rid: r.rid,
    party: party ? nameOf(parties, party) : "",
    what: kind === "orders" ? v("description") : v(role(t, "display") || t?.display || ""),
    date: v(role(t, "date")),
    expected: v("expected_on"),
    total: cellCents(v(role(t, "total") || "total")),
    state: v(role(t, "state")),
    became: v(role(t, "became")),
    posted: v(role(t, "posted") || "posted_as"),
    account: v(role(t, "account")),
    department: dep ? departments.get(dep) || dep : "",
    paidBy: v("paid_by"),
    reimburse: v("reimbursable").toLowerCase() === "yes",
  };
}

export const orderGroup = (o: SimpleRow): string =>
  o.became ? "done" : o.state.toLowerCase().startsWith("cancel") ? "off" : "open";

export function ordersTitle(rows: readonly SimpleRow[]): string {
  if (!rows.length) return "No purchase orders yet.";
  const open = rows.filter((o) => orderGroup(o) === "open");
  if (open.length)
    return `${open.length} order${open.length === 1 ? "" : "s"} out, ${grouped(open.reduce((s, o) => s + o.total, 0n))} on order.`;
  return rows.some((o) => orderGroup(o) === "off") ? "Nothing on order right now." : "Everything ordered has arrived.";
}

/** The expense form's amounts, or why it can't be recorded. */
export function expenseAmounts(amount: string, tax: string): { amount: bigint; tax: bigint } | string {
  const a = typedMoney(amount);
  const t = typedMoney(tax);
  if (a === null || t === null || a + t <= 0n) return "An expense needs an amount.";
  return { amount: a, tax: t };
}

/** Accounts an expense may be paid from, a liability marked as owed to somebody. */
export const paidFromChoices = (
  accounts: readonly { no: string; name: string; kind: string }[],
): { no: string; label: string }[] =>
  accounts
    .filter((a) => /asset|liab/i.test(a.kind))
    .map((a) => ({ no: a.no, label: `${a.no} · ${a.name}${/liab/i.test(a.kind) ? " — owed to somebody" : ""}` }));
