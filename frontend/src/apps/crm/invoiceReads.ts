// What the invoices board reads, and the payment reminder it sends with the invoice as a PDF.
import { bestEffort } from "../../api/bestEffort";
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { centsGrouped } from "../../money/cents";
import { invoiceColumns, type InvoiceCols } from "../frame/invoiceColumns";
import { invoiceDocument, STANDARD_INVOICE_LAYOUT } from "../shared/papers";
import { reminderMail, reminderRefusal } from "../shared/papers";
import { applyTemplate, defaultTemplate, loadStore } from "../shared/papers";
import { renderDocument } from "../shared/render";
import type { Business } from "../shared/render";
import { readRows } from "../shared/schedule";
import { workspaceOf } from "../frame/workspace";
import { daysBetween } from "../../base/dates";
import { shiftDay } from "./conds";
import { type Crm, byDeclared, keyColumn } from "./crm";
import {
  type BoardInvoice,
  type InvoicesFigures,
  type Payment,
  boardCents,
  CHASE_SHOWN,
  lastSixMonths,
  owedOf,
} from "./invoicesBoard";

export type { InvoiceCols };

export function invoiceCols(crm: Crm, info: DatasetInfo): InvoiceCols {
  const b = crm.ws.byName(info.name);
  const role = (r: string) => b?.role(r) || undefined;
  const due = byDeclared(crm, "Invoices")?.t.dueDate?.column;
  const roles = {
    key: role("key") || keyColumn(crm, info),
    customer: role("customer"),
    date: role("date"),
    due,
    total: role("total"),
    state: role("state"),
    posted: role("posted"),
  };
  return invoiceColumns(
    roles,
    info.columns.map((c) => c.name),
  );
}

export interface BoardRead {
  invoices: BoardInvoice[];
  payments: Payment[] | null;
  cols: InvoiceCols | null;
  /** Each of the last six months' invoiced sums when the engine added them up; `invoices` then holds only those owed. */
  invoiced: bigint[] | null;
  /** Each of those months' money in when the engine added it up; `payments` then holds only the newest lately. */
  collected?: bigint[] | null;
}

type Cells = (column: string) => string;

function boardInvoice(c: InvoiceCols, cell: Cells): BoardInvoice {
  const total = boardCents(cell(c.total));
  const stage = cell(c.stage);
  const customer = cell(c.customer);
  return {
    key: cell(c.key),
    customer,
    customerName: customer,
    date: cell(c.date),
    due: cell(c.due),
    total,
    stage,
    sent: cell("sent_on"),
    owed: owedOf(total, stage, c.tracked ? cell("outstanding") : null),
  };
}

interface PaymentCols {
  info: DatasetInfo;
  /** "" when the table keeps no direction: every payment then counts as received. */
  direction: string;
  date: string;
  amount: string;
  settles: string;
}

/** The payments table's columns when one is bound. */
function paymentCols(crm: Crm, tables: readonly DatasetInfo[]): PaymentCols | null {
  const b = workspaceOf(crm.bindings, tables).byShape("acct.payment");
  if (!b) return null;
  const dir = b.role("direction", "direction");
  return {
    info: b.info,
    direction: b.info.columns.some((x) => x.name === dir) ? dir : "",
    date: b.role("date", "paid_on"),
    amount: b.role("total", "amount"),
    settles: b.role("settles", "settles"),
  };
}

/** The payments received when a payments table is bound, each without its customer yet. */
async function readPayments(crm: Crm, tables: readonly DatasetInfo[]): Promise<Payment[] | null> {
  const c = paymentCols(crm, tables);
  if (!c) return null;
  const paid = await readRows(c.info);
  return paid
    .filter(({ cells: r }) => !c.direction || (r[c.direction] ?? "").toLowerCase() === "received")
    .map(({ cells: r }) => ({
      invoice: r[c.settles] ?? "",
      customer: "",
      date: r[c.date] ?? "",
      cents: boardCents(r[c.amount] ?? ""),
    }));
}

/** Every invoice, read into the page: the way the board read before the engine added up for it, kept for when that fails. */
export async function readEveryInvoice(crm: Crm, tables: readonly DatasetInfo[]): Promise<BoardRead> {
  const inv = byDeclared(crm, "Invoices");
  if (!inv?.info) return { invoices: [], payments: null, cols: null, invoiced: null };
  const c = invoiceCols(crm, inv.info);
  const rows = await readRows(inv.info);
  const invoices = rows.map(({ cells: r }) => boardInvoice(c, (col) => r[col] ?? ""));
  const byKey = new Map(invoices.map((i) => [i.key, i]));
  const payments =
    (await readPayments(crm, tables))?.map((p) => ({ ...p, customer: byKey.get(p.invoice)?.customer ?? "" })) ?? null;
  return { invoices, payments, cols: c, invoiced: null };
}

/** The invoices still owed, the months' invoiced and collected sums and the newest payments lately with their
 *  customers, from the engine: reading every invoice and payment into the page took fifteen pages at 300k of them. */
export async function readOwedInvoices(crm: Crm, tables: readonly DatasetInfo[], today: string): Promise<BoardRead> {
  const inv = byDeclared(crm, "Invoices");
  if (!inv?.info) return { invoices: [], payments: null, cols: null, invoiced: null };
  const c = invoiceCols(crm, inv.info);
  const pay = paymentCols(crm, tables);
  const got = (await api.invoicesBoard({
    id: inv.info.id,
    key: c.key,
    customer: c.customer,
    date: c.date,
    due: c.due,
    total: c.total,
    stage: c.stage,
    sent: "sent_on",
    outstanding: c.tracked ? "outstanding" : "",
    months: lastSixMonths(today),
    keys: [],
    ...(pay && {
      payments: pay.info.id,
      pay_direction: pay.direction,
      pay_date: pay.date,
      pay_amount: pay.amount,
      pay_settles: pay.settles,
      lately_from: shiftDay(today, -14),
      lately_to: today,
    }),
  })) as { rows: string[][]; invoiced: string[]; collected?: string[]; lately?: string[][] };
  const at = [c.key, c.customer, c.date, c.due, c.total, c.stage, "sent_on", "outstanding"];
  const invoices = got.rows.map((row) => boardInvoice(c, (col) => (row[at.indexOf(col)] ?? "").trim()));
  const lately = pay ? (got.lately ?? []) : null;
  return {
    invoices,
    payments:
      lately?.map(([invoice, date, cents, customer]) => ({
        invoice: invoice ?? "",
        customer: customer ?? "",
        date: date ?? "",
        cents: BigInt(cents ?? "0"),
      })) ?? null,
    cols: c,
    invoiced: got.invoiced.map((n) => BigInt(n)),
    collected: pay ? (got.collected ?? []).map((n) => BigInt(n)) : null,
  };
}

/** The board's reads: the engine's, else every invoice read into the page. */
export async function readInvoicesBoard(crm: Crm, tables: readonly DatasetInfo[], today: string): Promise<BoardRead> {
  return readOwedInvoices(crm, tables, today).catch(() => readEveryInvoice(crm, tables));
}

/** The figures with customers named where the board names them, the chase rows shown and the payments lately, in one
 *  ask: naming every customer who owes took a command per thousand of them. */
export async function nameShown(crm: Crm, f: InvoicesFigures): Promise<InvoicesFigures> {
  const inv = byDeclared(crm, "Invoices");
  if (!inv?.info) return f;
  const customer = invoiceCols(crm, inv.info).customer;
  const chase = f.chase.slice(0, CHASE_SHOWN);
  const want = [...new Set([...chase.map((i) => i.customer), ...f.lately.map((p) => p.customer)].filter((k) => k))];
  if (!want.length) return f;
  const names = ((await bestEffort("name the customers", api.linkResolve(inv.info.name, customer, want))) ??
    {}) as Record<string, string>;
  const name = (k: string) => names[k] || k;
  return {
    ...f,
    chase: f.chase.map((i, at) => (at < CHASE_SHOWN ? { ...i, customerName: name(i.customer) } : i)),
    lately: f.lately.map((p) => ({ ...p, customer: name(p.customer) })),
  };
}

export interface Reminder {
  invoice: string;
  to: string;
  subject: string;
  body: string;
  html: string;
}

/** The reminder for an invoice, or the sentence saying why there can't be one. */
export async function draftReminder(
  crm: Crm,
  tables: readonly DatasetInfo[],
  invoice: BoardInvoice,
  today: string,
): Promise<Reminder | string> {
  const business = ((await bestEffort("read the business", api.businessGet())) ?? {}) as Partial<Business>;
  const doc = await invoiceDocument({ decl: crm.decl, tables, key: invoice.key, business, today });
  const refusal = reminderRefusal({ outstandingCents: invoice.owed, email: doc.email });
  if (refusal) return refusal;
  const due = String(doc.record["dueDate"] ?? "");
  const mail = reminderMail({
    business,
    number: invoice.key,
    customer: invoice.customerName,
    total: centsGrouped(invoice.total),
    outstanding: centsGrouped(invoice.owed),
    partPaid: invoice.owed !== invoice.total,
    due,
    daysLate: due ? Math.max(0, daysBetween(due, today) ?? 0) : 0,
  });
  const store = (await bestEffort("read the invoice layouts", loadStore({ invoice: STANDARD_INVOICE_LAYOUT }))) ?? null;
  const t = store
    ? applyTemplate(defaultTemplate(store, "invoice"), STANDARD_INVOICE_LAYOUT, doc.business as Business)
    : null;
  const html = t
    ? renderDocument(t.layout, { ...doc, business: t.business }, t.paper)
    : renderDocument(STANDARD_INVOICE_LAYOUT, doc);
  return { invoice: invoice.key, to: doc.email.trim(), subject: mail.subject, body: mail.body, html };
}

export async function sendReminder(r: Reminder, subject: string, body: string): Promise<string> {
  const path = String(await api.pdfPath(r.invoice, r.html));
  await api.mailSend({ to: r.to, subject, body, attach: path });
  return `Reminder sent to ${r.to} about ${r.invoice}, with the invoice attached.`;
}
