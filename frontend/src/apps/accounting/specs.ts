// The records the native ledger, document and bank commands take, built from the (renamed) declaration.
import type { AppDecl, FieldDecl, TableDecl } from "../frame/shapes";
import type { ChartSpec, LedgerSpec } from "../shared/statements";
import { DEFAULT_ACCOUNTS as A } from "./chart";
import { SHAPE } from "./declaration";

export type { ChartSpec, LedgerSpec };

export interface PostingLeg {
  account: string;
  account_from?: string;
  amount: string;
  side: "debit" | "credit";
}

export interface PostingRule {
  source: string;
  source_key: string;
  source_posted: string;
  source_date: string;
  accounts: string;
  account_key: string;
  memo: string;
  legs: PostingLeg[];
}

export type RuleName = "invoice" | "bill" | "received" | "credit" | "expense" | "paid";
export type PostingRules = Partial<Record<RuleName, PostingRule>>;

export interface AgingSpec {
  documents: string;
  doc_key: string;
  doc_date: string;
  doc_total: string;
  doc_party: string;
  payments: string;
  pay_settles: string;
  pay_amount: string;
  pay_direction: string;
  direction: "received" | "paid";
  doc_status: string;
  credits?: string;
  credit_settles?: string;
  credit_amount?: string;
}

export interface BankSpec {
  table: string;
  key: string;
  fitid: string;
  posted_on: string;
  description: string;
  memo: string;
  amount: string;
  account: string;
  state: string;
  matched_to: string;
  key_first: string;
}

export interface RecurringSpec {
  table: string;
  key: string;
  template: string;
  every: string;
  next_on: string;
  until: string;
  active: string;
  raised: string;
  last_raised: string;
  source_table: string;
  source_key: string;
  doc_date: string;
}

export interface CopySpec {
  source: string;
  source_key: string;
  target: string;
  target_key: string;
  lines: string;
  line_parent: string;
  line_key: string;
  target_lines: string;
  target_line_parent: string;
  target_line_key: string;
  skip_when: [string, string][];
  clear: string[];
  set: [string, string][];
}

/** The quote column that receives the invoice key a copy made. */
export const quoteBackColumn = (d: AppDecl): string => role(tableOf(d, SHAPE.estimate), "became");

/** The declared table of a shape, or nothing. */
export const tableOf = (d: AppDecl, shape: string): TableDecl | undefined => d.tables.find((t) => t.shape === shape);
/** A role's column of a table, or "". */
export const role = (t: TableDecl | undefined, r: string): string => t?.fields.find((x) => x.core === r)?.column ?? "";
/** A table's key: its "key" role column, else its declared key. */
export const keyOf = (t: TableDecl | undefined): string => role(t, "key") || t?.key || "";
/** The first choice field offering "Draft" or "Void" (any case): a document's status column. */
export function statusField(t: TableDecl | undefined): FieldDecl | undefined {
  return t?.fields.find((x) => x.kind === "choice" && (x.options ?? []).some((o) => /^(draft|void)$/i.test(o)));
}
const col = (t: TableDecl | undefined, c: string): string => (t?.fields.some((x) => x.column === c) ? c : "");

export function ledgerSpecOf(d: AppDecl): LedgerSpec | null {
  const e = tableOf(d, SHAPE.entry);
  const l = tableOf(d, SHAPE.line);
  const s: LedgerSpec = {
    entries: e?.name ?? "",
    entry_key: keyOf(e),
    entry_state: role(e, "state"),
    entry_amended: role(e, "amended"),
    entry_date: role(e, "date"),
    entry_memo: role(e, "memo"),
    entry_source: role(e, "source"),
    lines: l?.name ?? "",
    line_entry: role(l, "entry"),
    line_account: role(l, "account"),
    debit: role(l, "debit"),
    credit: role(l, "credit"),
  };
  const need: (keyof LedgerSpec)[] = ["entries", "entry_key", "entry_state", "lines", "line_entry", "debit", "credit"];
  return need.every((k) => s[k] !== "") ? s : null;
}

export function chartSpecOf(d: AppDecl): ChartSpec | null {
  const a = tableOf(d, SHAPE.account);
  const key = keyOf(a);
  const s: ChartSpec = {
    accounts: a?.name ?? "",
    account_key: key,
    account_name: role(a, "display") || a?.display || key,
    account_type: role(a, "type"),
    account_parent: role(a, "parent"),
  };
  return s.account_type ? s : null;
}

const leg = (side: PostingLeg["side"], account: string, amount: string, from = ""): PostingLeg => ({
  account,
  ...(from ? { account_from: from } : {}),
  amount,
  side,
});

/** One rule per document kind; none without the invoices, bills, payments and accounts tables. */
export function postingRulesOf(d: AppDecl): PostingRules {
  const inv = tableOf(d, SHAPE.invoice);
  const bill = tableOf(d, SHAPE.bill);
  const pay = tableOf(d, SHAPE.payment);
  const acc = tableOf(d, SHAPE.account);
  if (!inv || !bill || !pay || !acc) return {};
  const base = (t: TableDecl, memo: string, legs: PostingLeg[]): PostingRule => ({
    source: t.name,
    source_key: keyOf(t),
    source_posted: role(t, "posted"),
    source_date: role(t, "date"),
    accounts: acc.name,
    account_key: keyOf(acc),
    memo,
    legs,
  });
  const r = (t: TableDecl, x: string) => role(t, x);
  const out: PostingRules = {
    invoice: base(inv, "Invoice", [
      leg("debit", A.receivable, r(inv, "total")),
      leg("credit", A.income, r(inv, "subtotal")),
      leg("credit", A.salesTax, r(inv, "tax")),
    ]),
    bill: base(bill, "Bill", [
      leg("debit", A.expense, r(bill, "subtotal"), r(bill, "account")),
      leg("debit", A.salesTax, r(bill, "tax")),
      leg("credit", A.payable, r(bill, "total")),
    ]),
    // Money moves through the payment's own account when it names one ("Blank uses Bank").
    received: base(pay, "Payment received", [
      leg("debit", A.bank, r(pay, "total"), r(pay, "account")),
      leg("credit", A.receivable, r(pay, "total")),
    ]),
  };
  const cn = tableOf(d, SHAPE.credit);
  if (cn)
    out.credit = base(cn, "Credit note", [
      leg("debit", A.income, r(cn, "subtotal")),
      leg("debit", A.salesTax, r(cn, "tax")),
      leg("credit", A.receivable, r(cn, "total")),
    ]);
  const ex = tableOf(d, SHAPE.expense);
  if (ex)
    out.expense = base(ex, "Expense", [
      leg("debit", A.expense, r(ex, "subtotal"), r(ex, "account")),
      leg("debit", A.salesTax, r(ex, "tax")),
      leg("credit", A.bank, r(ex, "total"), r(ex, "settles")),
    ]);
  out.paid = base(pay, "Payment made", [
    leg("debit", A.payable, r(pay, "total")),
    leg("credit", A.bank, r(pay, "total"), r(pay, "account")),
  ]);
  return out;
}

export function agingSpecOf(d: AppDecl, which: "ar" | "ap"): AgingSpec | null {
  const pay = tableOf(d, SHAPE.payment);
  const doc = tableOf(d, which === "ar" ? SHAPE.invoice : SHAPE.bill);
  const party = tableOf(d, which === "ar" ? SHAPE.customer : SHAPE.vendor);
  if (!pay || !doc || !party) return null;
  const s: AgingSpec = {
    documents: doc.name,
    doc_key: keyOf(doc),
    doc_date: role(doc, "date"),
    doc_total: role(doc, "total"),
    doc_party: role(doc, which === "ar" ? "customer" : "vendor"),
    payments: pay.name,
    pay_settles: role(pay, "settles"),
    pay_amount: role(pay, "total"),
    pay_direction: role(pay, "direction"),
    direction: which === "ar" ? "received" : "paid",
    doc_status: statusField(doc)?.column ?? "",
  };
  const cn = which === "ar" ? tableOf(d, SHAPE.credit) : undefined;
  if (cn) Object.assign(s, { credits: cn.name, credit_settles: role(cn, "settles"), credit_amount: role(cn, "total") });
  return s.doc_key && s.doc_date && s.doc_total && s.pay_settles ? s : null;
}

export function bankSpecOf(
  d: AppDecl,
  keyFirst: (table: string, column: string) => string = () => "",
): BankSpec | null {
  const t = tableOf(d, SHAPE.bankTxn);
  if (!t) return null;
  const key = keyOf(t);
  const s: BankSpec = {
    table: t.name,
    key,
    fitid: role(t, "fitid"),
    posted_on: role(t, "date"),
    description: role(t, "display") || t.display || "",
    memo: col(t, "memo"),
    amount: role(t, "total"),
    account: role(t, "account"),
    state: role(t, "state"),
    matched_to: role(t, "settles"),
    key_first: keyFirst(t.name, key),
  };
  const need: (keyof BankSpec)[] = ["table", "fitid", "posted_on", "description", "amount", "account", "state"];
  return need.every((k) => s[k] !== "") ? s : null;
}

export function recurringSpecOf(d: AppDecl): RecurringSpec | null {
  const t = tableOf(d, SHAPE.recurring);
  if (!t) return null;
  const s: RecurringSpec = {
    table: t.name,
    key: keyOf(t),
    template: role(t, "template"),
    every: role(t, "every"),
    next_on: role(t, "next"),
    until: role(t, "until"),
    active: role(t, "active"),
    raised: role(t, "raised"),
    last_raised: role(t, "last"),
    source_table: "",
    source_key: "",
    doc_date: "",
  };
  return s.template && s.every && s.next_on ? s : null;
}

const present = (t: TableDecl, roles: string[]) => roles.map((r) => role(t, r)).filter(Boolean);

export function quoteCopyOf(d: AppDecl): CopySpec | null {
  const q = tableOf(d, SHAPE.estimate);
  const inv = tableOf(d, SHAPE.invoice);
  if (!q || !inv) return null;
  const ql = tableOf(d, SHAPE.estimateLine);
  const il = tableOf(d, SHAPE.invoiceItem);
  const withLines = !!ql && !!il;
  return {
    source: q.name,
    source_key: keyOf(q),
    target: inv.name,
    target_key: keyOf(inv),
    lines: withLines ? ql.name : "",
    line_parent: withLines ? role(ql, "estimate") : "",
    line_key: withLines ? keyOf(ql) : "",
    target_lines: withLines ? il.name : "",
    target_line_parent: withLines ? role(il, "invoice") : "",
    target_line_key: withLines ? keyOf(il) : "",
    skip_when: withLines ? [["chosen", "No"]] : [],
    clear: present(q, ["posted", "state", "became"]),
    set: [],
  };
}

export function recurringCopyOf(d: AppDecl, kind: string): CopySpec | null {
  const bill = /bill/i.test(kind);
  const t = tableOf(d, bill ? SHAPE.bill : SHAPE.invoice);
  if (!t) return null;
  const items = bill ? undefined : tableOf(d, SHAPE.invoiceItem);
  const sent = t.fields.find((x) => x.kind === "date" && /sent/i.test(x.column));
  const status = t.fields.find((x) => x.kind === "choice" && (x.options ?? []).some((o) => /^draft$/i.test(o)));
  const draft = status?.options?.find((o) => /^draft$/i.test(o));
  return {
    source: t.name,
    source_key: keyOf(t),
    target: t.name,
    target_key: keyOf(t),
    lines: items?.name ?? "",
    line_parent: items ? role(items, "invoice") : "",
    line_key: items ? keyOf(items) : "",
    target_lines: "",
    target_line_parent: "",
    target_line_key: "",
    skip_when: [],
    clear: [...present(t, ["posted", "became", "settles"]), ...(sent ? [sent.column] : [])],
    set: status && draft ? [[status.column, draft]] : [],
  };
}
