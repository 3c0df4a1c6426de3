// The invoice record: what a customer is billed, its totals worked out from its items.
import { choice, field, req, text } from "../fields";
import { coreRecord } from "./record";

export const INVOICE = coreRecord(
  { name: "Invoices", shape: "core.invoice", key: "invoice_no", display: "invoice_no" },
  {
    invoice_no: text("invoice_no", "Invoice no", { core: "key" }),
    customer_id: field("customer_id", "link", "Customer", { core: "customer", ...req }),
    reference: text("reference", "Their reference / PO", {
      hint: "Their number for this job — a purchase order, or whatever they call it. Bigger customers won't pay an invoice their accounts department can't match to one. Leave blank if they didn't give you one.",
    }),
    invoice_date: field("invoice_date", "date", "Invoice date", { core: "date" }),
    due_date: field("due_date", "date"),
    status: choice("status", "Stage", [["Draft"], ["Open"], ["Void"]]),
    tax_rate: field("tax_rate", "number", "Tax rate %"),
    subtotal: field("subtotal", "money", undefined, { core: "subtotal" }),
    tax: field("tax", "money", undefined, { core: "tax" }),
    total: field("total", "money", undefined, { core: "total" }),
    note: text("note"),
    sent_on: field("sent_on", "date"),
  },
);
