// What the invoices board reads, and the payment reminder it sends with the invoice as a PDF.
import { api } from "../../api";
import type { DatasetInfo } from "../../main/types";
import { centsGrouped } from "../../money/cents";
import { invoiceColumns, type InvoiceCols } from "../frame/invoiceColumns";
import { invoiceDocument, STANDARD_INVOICE_LAYOUT } from "../frame/papers/invoice";
import { reminderMail, reminderRefusal } from "../frame/papers/reminder";
import { applyTemplate, defaultTemplate, loadStore } from "../frame/papers/templates";
import { renderDocument } from "../frame/render/render";
import type { Business } from "../frame/render/types";
import { readRows } from "../frame/schedule/readers";
import { tableByShape } from "../frame/shapes";
import { daysBetween } from "./billing";
import { type Crm, byDeclared, keyColumn } from "./crm";
import { type BoardInvoice, type InvoicesFigures, type Payment, boardCents, CHASE_SHOWN, owedOf } from "./invoicesBoard";

export type { InvoiceCols };

export function invoiceCols(crm: Crm, info: DatasetInfo): InvoiceCols {
  const core = crm.bindings[info.name]?.core ?? {};
  const due = byDeclared(crm, "Invoices")?.t.dueDate?.column;
  const roles = { key: core["key"] || keyColumn(crm, info), customer: core["customer"], date: core["date"], due, total: core["total"], state: core["state"], posted: core["posted"] };
  return invoiceColumns(roles, info.columns.map((c) => c.name));
}

/** Every invoice and the payments received when a payments table is bound, customers by their keys (see `nameShown`). */
export async function readInvoicesBoard(crm: Crm, tables: readonly DatasetInfo[]): Promise<{ invoices: BoardInvoice[]; payments: Payment[] | null; cols: InvoiceCols | null }> {
  const inv = byDeclared(crm, "Invoices");
  if (!inv?.info) return { invoices: [], payments: null, cols: null };
  const c = invoiceCols(crm, inv.info);
  const rows = await readRows(inv.info);
  const invoices = rows.map(({ cells: r }) => {
    const total = boardCents(r[c.total] ?? "");
    const stage = r[c.stage] ?? "";
    const customer = r[c.customer] ?? "";
    return { key: r[c.key] ?? "", customer, customerName: customer, date: r[c.date] ?? "", due: r[c.due] ?? "", total, stage, sent: r["sent_on"] ?? "", owed: owedOf(total, stage, c.tracked ? (r["outstanding"] ?? "") : null) };
  });
  const payName = tableByShape(crm.bindings, "acct.payment");
  const pay = payName ? tables.find((t) => t.name === payName) : undefined;
  let payments: Payment[] | null = null;
  if (pay) {
    const core = crm.bindings[pay.name]?.core ?? {};
    const cols = new Set(pay.columns.map((x) => x.name));
    const dir = core["direction"] || "direction";
    const date = core["date"] || "paid_on";
    const amount = core["total"] || "amount";
    const settles = core["settles"] || "settles";
    const byKey = new Map(invoices.map((i) => [i.key, i]));
    const paid = await readRows(pay);
    payments = paid
      .filter(({ cells: r }) => !cols.has(dir) || (r[dir] ?? "").toLowerCase() === "received")
      .map(({ cells: r }) => {
        const who = byKey.get(r[settles] ?? "")?.customer ?? "";
        return { invoice: r[settles] ?? "", customer: who, date: r[date] ?? "", cents: boardCents(r[amount] ?? "") };
      });
  }
  return { invoices, payments, cols: c };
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
  const names = ((await api.linkResolve(inv.info.name, customer, want).catch(() => ({}))) ?? {}) as Record<string, string>;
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
export async function draftReminder(crm: Crm, tables: readonly DatasetInfo[], invoice: BoardInvoice, today: string): Promise<Reminder | string> {
  const business = ((await api.businessGet().catch(() => null)) ?? {}) as Partial<Business>;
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
  const store = await loadStore({ invoice: STANDARD_INVOICE_LAYOUT }).catch(() => null);
  const t = store ? applyTemplate(defaultTemplate(store, "invoice"), STANDARD_INVOICE_LAYOUT, doc.business as Business) : null;
  const html = t ? renderDocument(t.layout, { ...doc, business: t.business }, t.paper) : renderDocument(STANDARD_INVOICE_LAYOUT, doc);
  return { invoice: invoice.key, to: doc.email.trim(), subject: mail.subject, body: mail.body, html };
}

export async function sendReminder(r: Reminder, subject: string, body: string): Promise<string> {
  const path = String(await api.pdfPath(r.invoice, r.html));
  await api.mailSend({ to: r.to, subject, body, attach: path });
  return `Reminder sent to ${r.to} about ${r.invoice}, with the invoice attached.`;
}
