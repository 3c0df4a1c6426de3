// The papers a CRM record page previews: an invoice with the standard layout, and a credit note built here.
import { bestEffort } from "../../api/bestEffort";
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { invoiceDocument, STANDARD_INVOICE_LAYOUT } from "../shared/papers";
import { renderDocument } from "../shared/render";
import type { Layout } from "../shared/render";
import { centsOf } from "../../money/cents";
import { type Crm, byDeclared, keyColumn } from "./crm";

/** The page of HTML the preview shows for one invoice. */
export async function invoicePaper(
  crm: Crm,
  tables: readonly DatasetInfo[],
  key: string,
  today: string,
): Promise<string> {
  const business = ((await bestEffort("read the business", api.businessGet())) ?? {}) as Record<string, unknown>;
  return renderDocument(
    STANDARD_INVOICE_LAYOUT,
    await invoiceDocument({ decl: crm.decl, tables, key, business, today }),
  );
}

export const CREDIT_NOTE_LAYOUT: Layout = {
  title: "Credit note",
  reference: "number",
  taxRegistration: true,
  meta: [
    { label: "Dated", field: "date" },
    { label: "Against invoice", field: "against" },
  ],
  body: [
    { block: "whowhen", to: { field: "billTo", label: "To" }, amount: { field: "total", label: "Credit" } },
    {
      block: "table",
      from: "lines",
      columns: [
        { label: "What", field: "description" },
        { label: "Amount", field: "amount", money: true },
      ],
      totals: [
        { label: "Subtotal", field: "subtotal", when: ["taxed"] },
        { label: "Tax", field: "tax", when: ["taxed"] },
        { label: "Credit", field: "total", grand: true },
      ],
    },
  ],
};

interface View {
  columns?: string[];
  values?: string[];
}

/** A credit note's paper, and who it is for (the first line of its bill-to). */
export async function creditPaper(a: {
  crm: Crm;
  table: string;
  values: Readonly<Record<string, string>>;
  key: string;
  core: Readonly<Record<string, string>>;
}): Promise<{ html: string; to: string }> {
  const v = (c: string | undefined) => (c ? (a.values[c] ?? "").trim() : "");
  const col = (role: string, fallback: string) => a.core[role] || fallback;
  const cust = byDeclared(a.crm, "Customers");
  const custCol =
    a.crm.links.find((l) => l.from_table === a.table && l.to_table === cust?.t.name)?.from_column ??
    col("customer", "customer_id");
  const custKey = v(custCol);
  let c: Record<string, string> = {};
  if (cust?.info && custKey) {
    const got = ((await bestEffort(
      "read the customer",
      api.recordGet(cust.t.name, keyColumn(a.crm, cust.info), custKey),
    )) ?? null) as View | null;
    c = Object.fromEntries((got?.columns ?? []).map((k, i) => [k, (got?.values?.[i] ?? "").trim()]));
  }
  const name = c[cust?.t.display ?? "account_name"] || custKey;
  const billTo = [
    name,
    c["street"] ?? "",
    ["city", "state", "zip"]
      .map((k) => c[k] ?? "")
      .filter(Boolean)
      .join(" "),
    c["email"] ?? "",
  ]
    .filter(Boolean)
    .join("\n");
  const [subtotal, tax, total] = [v(col("subtotal", "subtotal")), v(col("tax", "tax")), v(col("total", "total"))];
  const against = v("against");
  const line = `${v("reason") || "Credit"}${against ? `, against invoice ${against}` : ""}`;
  const record = {
    number: a.key,
    date: v(col("date", "credit_date")),
    against,
    billTo,
    subtotal,
    tax,
    total,
    taxed: centsOf(tax) > 0n ? "yes" : "",
  };
  const business = ((await bestEffort("read the business", api.businessGet())) ?? {}) as Record<string, string>;
  return {
    html: renderDocument(CREDIT_NOTE_LAYOUT, {
      record,
      business,
      related: { lines: [{ description: line, amount: subtotal || total }] },
    }),
    to: name,
  };
}
