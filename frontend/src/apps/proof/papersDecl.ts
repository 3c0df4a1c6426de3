// The proof app's tables for the papers: customers' addresses, due dates, product categories, quotes and tax rates.
import type { AppDecl, FieldDecl, TableDecl } from "../frame/shapes";
import { PROOF_DECL } from "./declaration";

const add = (t: TableDecl, fields: FieldDecl[]): TableDecl => ({
  ...t,
  fields: [...t.fields, ...fields],
  ...(t.examples ? { examples: t.examples.map((r) => [...r, ...fields.map(() => "")]) } : {}),
});

const MORE: Record<string, FieldDecl[]> = {
  "core.customer": [
    { column: "street", kind: "text", label: "Street" },
    { column: "city", kind: "text", label: "City" },
    { column: "state", kind: "text", label: "State" },
    { column: "zip", kind: "text", label: "ZIP" },
    { column: "tier", kind: "choice", label: "Tier", options: ["Basic", "Standard", "Priority"] },
  ],
  "core.product": [{ column: "category", kind: "choice", label: "Category", options: ["Services", "Materials"] }],
  "core.invoice": [{ column: "due_date", kind: "date", label: "Due", core: "due" }],
};

const ESTIMATES: TableDecl = {
  name: "Estimates",
  shape: "acct.estimate",
  provides: "owns",
  group: "Billing",
  key: "estimate_no",
  display: "estimate_no",
  opened: "estimate_date",
  keyFormat: { style: "dated", prefix: "EST" },
  startsToday: ["estimate_date"],
  startsAt: { state: "Draft" },
  itemize: { table: "Estimate lines", via: "estimate_no", label: "Lines", add: "Add a line" },
  links: [{ column: "customer_id", to: "Customers" }],
  fields: [
    { column: "estimate_no", kind: "text", label: "Quote no", core: "key" },
    { column: "customer_id", kind: "link", label: "Customer", required: true, core: "customer" },
    { column: "title", kind: "text", label: "What it's for" },
    { column: "estimate_date", kind: "date", label: "Date", core: "date" },
    { column: "expires_on", kind: "date", label: "Valid until" },
    { column: "subtotal", kind: "money", core: "subtotal" },
    { column: "tax", kind: "money", core: "tax" },
    { column: "total", kind: "money", core: "total" },
    { column: "state", kind: "choice", label: "State", core: "state", options: ["Draft", "Sent", "Accepted", "Declined", "Superseded"] },
    { column: "became", kind: "text", label: "Became", core: "became" },
    { column: "notes", kind: "text", label: "Notes" },
    { column: "option_group", kind: "text", label: "One of a set", group: "Options" },
    { column: "option_label", kind: "text", label: "Option", group: "Options" },
    { column: "deposit", kind: "text", label: "Deposit on acceptance", group: "Terms" },
    { column: "terms", kind: "text", label: "Terms", group: "Terms" },
    { column: "remind", kind: "text", label: "Nudge me", group: "Revisions" },
  ],
};

const ESTIMATE_LINES: TableDecl = {
  name: "Estimate lines",
  shape: "acct.estimate_line",
  provides: "owns",
  group: "Billing",
  key: "line_no",
  startsAt: { quantity: "1", offer: "Included" },
  links: [
    { column: "estimate_no", to: "Estimates" },
    { column: "sku", to: "Products" },
  ],
  fields: [
    { column: "line_no", kind: "text", label: "Line no", core: "key" },
    { column: "estimate_no", kind: "link", label: "Quote", required: true, core: "estimate" },
    { column: "sku", kind: "link", label: "Product", prefill: [{ from: "unit_price", into: "unit_price" }, { from: "unit", into: "unit" }] },
    { column: "details", kind: "text", label: "Details" },
    { column: "offer", kind: "choice", label: "Offered as", options: ["Included", "Optional", "Choose quantity"] },
    { column: "chosen", kind: "choice", label: "Customer chose", options: ["Yes", "No"] },
    { column: "quantity", kind: "number" },
    { column: "unit_price", kind: "money", label: "Price each" },
    { column: "unit", kind: "text", label: "Unit" },
    { column: "section", kind: "text", label: "Section" },
  ],
};

const TAX_RATES: TableDecl = {
  name: "Tax rates",
  shape: "tax.rate",
  provides: "owns",
  group: "Billing",
  key: "rate_no",
  display: "place",
  startsAt: { active: "Yes" },
  fields: [
    { column: "rate_no", kind: "text", label: "Ref", core: "key" },
    { column: "place", kind: "text", label: "Place", required: true, core: "display" },
    { column: "state", kind: "text", label: "State" },
    { column: "rate", kind: "number", label: "Combined rate %", required: true, core: "rate" },
    { column: "effective", kind: "date", label: "In effect from" },
    { column: "notes", kind: "text", label: "Notes" },
    { column: "active", kind: "yesno", label: "Active" },
  ],
};

/** The declaration with the papers' columns and tables added. */
export function withPapers(d: AppDecl): AppDecl {
  return { ...d, tables: [...d.tables.map((t) => (t.shape && MORE[t.shape] ? add(t, MORE[t.shape]!) : t)), ESTIMATES, ESTIMATE_LINES, TAX_RATES] };
}

/** The test app's declaration as the app sets it up: its own tables with the papers'. */
export const PROOF_FULL_DECL: AppDecl = withPapers(PROOF_DECL);
