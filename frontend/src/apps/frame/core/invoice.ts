// The invoice record: what a customer is billed, its totals worked out from its items.
import { choice, field, req, text } from "../fields";
import { coreRecord } from "./record";

/** An invoice's stage as the apps that raise invoices show it. */
export const INVOICE_STAGE = {
  colors: { Draft: "#6b7280", Open: "#2b6cb0", Void: "#6b7280" },
  hint: "Draft while you're still working on it, Open once it's issued, Void if it's cancelled. Whether it's been paid isn't set here — that's worked out from the payments against it.",
};

export const INVOICE = coreRecord(
  { name: "Invoices", shape: "core.invoice", key: "invoice_no", display: "invoice_no" },
  {
    invoice_no: text("invoice_no", "Invoice no", { core: "key" }),
    customer_id: field("customer_id", "link", "Customer", { core: "customer", ...req }),
    reference: text("reference", "Their reference / PO", {
      hint: "Their number for this job — a purchase order, or whatever they call it. Bigger customers won't pay an invoice their accounts department can't match to one. Leave blank if they didn't give you one.",
    }),
    invoice_date: field("invoice_date", "date", "Invoice date", { core: "date" }),
    due_date: field("due_date", "date", "Due date"),
    status: choice("status", "Stage", [["Draft"], ["Open"], ["Void"]]),
    tax_rate: field("tax_rate", "number", "Tax rate %"),
    subtotal: field("subtotal", "money", undefined, { core: "subtotal" }),
    tax: field("tax", "money", undefined, { core: "tax" }),
    total: field("total", "money", undefined, { core: "total" }),
    note: text("note"),
    sent_on: field("sent_on", "date"),
  },
);
