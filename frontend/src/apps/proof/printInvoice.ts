// The proof app's "Print": an invoice and its lines on the statement paper, handed to the PDF printer.
import { api } from "../../api";
import { renderDocument } from "../shared/render";
import type { Business, Layout } from "../shared/render";
import type { Line, Values } from "../frame/records";

export const INVOICE_LAYOUT: Layout = {
  title: "Invoice",
  reference: "invoice_no",
  meta: [{ label: "Date", field: "invoice_date" }],
  body: [
    { block: "headline", field: "note" },
    { block: "whowhen", to: { field: "billTo", label: "Bill to" }, amount: { field: "total", label: "Amount due" } },
    {
      block: "table",
      from: "lines",
      columns: [
        { label: "Product", field: "product" },
        { label: "Quantity", field: "quantity", unit: "unit" },
        { label: "Price", field: "unit_price", money: true },
        { label: "Amount", product: ["quantity", "unit_price"] },
      ],
      totals: [
        { label: "Subtotal", field: "subtotal" },
        { label: "Total", field: "total", grand: true },
      ],
    },
    { block: "foot", pay: { field: "pay_details", label: "How to pay" } },
  ],
};

/** The invoice's page: its customer by name, each line by its words or its product's key. */
export function invoiceHtml(
  values: Values,
  lines: readonly Line[],
  customer: string,
  business: Partial<Business>,
): string {
  const rows = lines.map((l) => ({
    product: (l["description"] ?? "").trim() || (l["sku"] ?? ""),
    quantity: l["quantity"] ?? "",
    unit: l["unit"] ?? "",
    unit_price: l["unit_price"] ?? "",
  }));
  return renderDocument(
    INVOICE_LAYOUT,
    { record: { ...values, billTo: customer }, business, related: { lines: rows } },
    { layout: "statement" },
  );
}

export async function printInvoice(table: string, values: Values, lines: readonly Line[]): Promise<void> {
  const cust = (values["customer_id"] ?? "").trim();
  const names = cust
    ? ((await api.linkResolve(table, "customer_id", [cust]).catch(() => ({}))) as Record<string, string>)
    : {};
  const business = ((await api.businessGet().catch(() => ({}))) ?? {}) as Partial<Business>;
  await api.makePdf(values["invoice_no"] || "Invoice", invoiceHtml(values, lines, names[cust] || cust, business));
}
