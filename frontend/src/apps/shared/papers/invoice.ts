// An invoice as a paper: its state, the refusals of a payment, the standard layout and the document built from the tables.
import { api } from "../../../api";
import type { DatasetInfo } from "../../../base/table";
import { centsOf } from "../../../money/cents";
import { fullBusiness } from "../render";
import type { Business, DocData, Layout, Row } from "../render";
import type { AppDecl, TableDecl } from "../../frame/shapes";
import { allRows, rowsWhere } from "./read";

export type Tone = "good" | "bad" | "";

/** Outstanding as cents: "$", "," and spaces dropped, blank is 0; null when unreadable. */
export function outstandingCents(text: string): bigint | null {
  const t = text.replace(/[$,\s]/g, "");
  if (t === "") return 0n;
  if (!/^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)$/.test(t)) return null;
  return centsOf(t);
}

/** The state label of an invoice; `outstanding` is undefined when the table has no such column. */
export function invoiceState(a: { stage: string; outstanding?: string; due: string; today: string }): {
  label: string;
  tone: Tone;
} {
  const stage = a.stage.trim().toLowerCase();
  if (stage === "void") return { label: "Void", tone: "" };
  if (stage === "draft") return { label: "Draft", tone: "" };
  if (a.outstanding === undefined) return { label: stage === "paid" ? "Paid" : "Open", tone: "" };
  const owed = outstandingCents(a.outstanding);
  if (owed !== null && owed <= 0n) return { label: "Paid", tone: "good" };
  const due = a.due.trim().slice(0, 10);
  if (due && due < a.today) return { label: "Overdue", tone: "bad" };
  return { label: "Open", tone: "" };
}

/** Why a payment can't be recorded against this invoice, or "". */
export function paymentRefusal(a: { stage: string; outstanding?: string }): string {
  const stage = a.stage.trim().toLowerCase();
  if (stage === "draft") return "This invoice is still a draft — nothing is owed on it yet. Issue it first.";
  if (stage === "void") return "This invoice was voided, so nothing is owed on it.";
  if (a.outstanding === undefined)
    return "This workspace can't work out what's outstanding on an invoice, so it can't tell a payment from an overpayment. Run the accounting setup again to add the column.";
  const owed = outstandingCents(a.outstanding);
  if (owed !== null && owed <= 0n) return "Nothing is outstanding on this one — it's already settled.";
  return "";
}

export const STANDARD_INVOICE_LAYOUT: Layout = {
  title: "Invoice",
  reference: "number",
  taxRegistration: true,
  stamp: { field: "status", loud: ["Paid", "Void"] },
  meta: [
    { label: "Issued", field: "date" },
    { label: "Your ref", field: "reference" },
  ],
  body: [
    {
      block: "whowhen",
      to: { field: "billTo", label: "Bill to" },
      due: { field: "dueDate", label: "Due" },
      amount: { field: "outstanding", label: "Amount due", fallback: "total", settled: "settled" },
    },
    {
      block: "table",
      from: "lines",
      empty: "No items on this invoice.",
      columns: [
        { label: "Description", field: "description" },
        { label: "Qty", field: "quantity", unit: "unit" },
        { label: "Price", field: "unitPrice", money: true },
        { label: "Amount", product: ["quantity", "unitPrice"] },
      ],
      totals: [
        { label: "Subtotal", field: "subtotal", when: ["tax_name", "taxRate"] },
        { label: "{tax_name} at {taxRate}%", field: "tax", when: ["tax_name", "taxRate"] },
        { label: "Total", field: "total", grand: true },
      ],
    },
    { block: "text", field: "note" },
    { block: "foot", pay: { field: "pay_details", label: "How to pay" }, terms: { field: "note", label: "Terms" } },
  ],
};

/** A role's column of a declared table: the field with that role, else the default when the table has it, else "". */
export function roleOf(
  t: TableDecl | undefined,
  info: DatasetInfo | undefined,
  role: string,
  fallback: string,
): string {
  const f = t?.fields.find((x) => x.core === role)?.column;
  if (f) return f;
  return info?.columns.some((c) => c.name === fallback) ? fallback : "";
}

export const declared = (d: AppDecl, shape: string): TableDecl | undefined => d.tables.find((t) => t.shape === shape);

export interface InvoiceDocument extends DocData {
  email: string;
}

const has = (info: DatasetInfo, c: string) => info.columns.some((x) => x.name === c);

/** The invoice with that key as a document for the renderer, its lines and its customer's e-mail. */
export async function invoiceDocument(a: {
  decl: AppDecl;
  tables: readonly DatasetInfo[];
  key: string;
  business: Partial<Business>;
  today: string;
}): Promise<InvoiceDocument> {
  const find = (shape: string) => {
    const t = declared(a.decl, shape);
    return { t, info: t ? a.tables.find((x) => x.name === t.name) : undefined };
  };
  const inv = find("core.invoice");
  if (!inv.t || !inv.info) throw new Error("This workspace has no invoices table.");
  const { t: invT, info: invInfo } = inv;
  const business = fullBusiness(a.business);
  const role = (role: string, fallback: string) => roleOf(inv.t, inv.info, role, fallback);
  // The lines hang on the key alone: they are read beside the invoice's row and its customer, not after them.
  const readLines = async (): Promise<Row[]> => {
    const items = find("core.invoice_item");
    const lines: Row[] = [];
    if (!items.t || !items.info) return lines;
    const via = roleOf(items.t, items.info, "invoice", "invoice_no");
    const rows = via ? await rowsWhere(items.info, via, a.key) : [];
    const skus = [...new Set(rows.map((r) => (r["sku"] ?? "").trim()).filter((s) => s))];
    const names = skus.length ? await productNames(items.t.name, skus) : {};
    for (const r of rows) {
      const sku = (r["sku"] ?? "").trim();
      lines.push({
        description: (r["description"] ?? "").trim() || names[sku] || sku,
        quantity: r["quantity"] ?? "",
        unit: r["unit"] ?? "",
        unitPrice: r["unit_price"] ?? "",
      });
    }
    return lines;
  };
  const readHead = async () => {
    const keyCol = role("key", invT.key ?? "invoice_no");
    const row = (await rowsWhere(invInfo, keyCol, a.key))[0] ?? {};
    const get = (c: string) => (c ? (row[c] ?? "") : "");
    const stageCol = role("stage", "status");
    const hasOut = has(invInfo, "outstanding");
    const dueDate = get(role("due", "due_date"));
    const record: Row = {
      number: a.key,
      reference: get(role("reference", "reference")),
      date: get(role("date", "invoice_date")),
      dueDate,
      status: invoiceState({
        stage: get(stageCol),
        ...(hasOut ? { outstanding: get("outstanding") } : {}),
        due: dueDate,
        today: a.today,
      }).label,
      subtotal: get(role("subtotal", "subtotal")),
      taxRate: get(role("tax_rate", "tax_rate")),
      tax: get(role("tax", "tax")),
      note: get("note"),
      total: get(role("total", "total")),
    };
    for (const c of ["paid", "credited", "settled", "outstanding"]) if (has(invInfo, c)) record[c] = get(c);
    // A blank tax name still prints the tax when there is some.
    if (!business.tax_name.trim() && centsOf(record.tax ?? "") !== 0n) record["tax_name"] = "Tax";
    let email = "";
    const custCol = role("customer", "customer_id");
    const custKey = get(custCol).trim();
    const billTo: string[] = [];
    if (custKey) {
      const link = (invT.links ?? []).find((l) => l.column === custCol);
      const cust = find("core.customer");
      const ct = cust.t && (!link || link.to === cust.t.name) ? cust.t : a.decl.tables.find((t) => t.name === link?.to);
      const ci = ct && a.tables.find((x) => x.name === ct.name);
      let c: Row = {};
      if (ct && ci) c = (await rowsWhere(ci, roleOf(ct, ci, "key", ct.key ?? "customer_id"), custKey))[0] ?? {};
      const display = ct && ci ? c[roleOf(ct, ci, "display", ct.display ?? "account_name")] : "";
      billTo.push((display ?? "").trim() || custKey);
      billTo.push(
        ["street", "city", "state", "zip"]
          .map((k) => (c[k] ?? "").trim())
          .filter((x) => x)
          .join(" "),
      );
      email = (c["email"] ?? "").trim();
      billTo.push(email);
    }
    record["billTo"] = billTo.filter((l) => l.trim() !== "").join("\n");
    return { record, email };
  };
  const [{ record, email }, lines] = await Promise.all([readHead(), readLines()]);
  return { record, business, related: { lines }, email };
}

/** The names of just these products, through the lines' link to them. */
async function productNames(linesTable: string, skus: string[]): Promise<Record<string, string>> {
  try {
    const got = (await api.linkResolve(linesTable, "sku", skus)) as Record<string, unknown>;
    return Object.fromEntries(
      Object.entries(got ?? {})
        .filter(([, v]) => typeof v === "string" && v.trim())
        .map(([k, v]) => [k, String(v)]),
    );
  } catch {
    return {};
  }
}
