// The proof app's tables for the papers: customers' addresses, due dates, product categories, quotes and tax rates.
import { CUSTOMER, ESTIMATE, ESTIMATE_LINE } from "../frame/core";
import type { AppDecl, FieldDecl, TableDecl } from "../frame/shapes";
import { PROOF_DECL } from "./declaration";

const add = (t: TableDecl, fields: FieldDecl[]): TableDecl => ({
  ...t,
  fields: [...t.fields, ...fields],
  ...(t.examples ? { examples: t.examples.map((r) => [...r, ...fields.map(() => "")]) } : {}),
});

const MORE: Record<string, FieldDecl[]> = {
  [CUSTOMER.shape]: [
    CUSTOMER.col("street", { label: "Street" }),
    CUSTOMER.col("city", { label: "City" }),
    CUSTOMER.col("state", { label: "State" }),
    CUSTOMER.col("zip", { label: "ZIP" }),
    CUSTOMER.col("tier"),
  ],
  "core.product": [{ column: "category", kind: "choice", label: "Category", options: ["Services", "Materials"] }],
  "core.invoice": [{ column: "due_date", kind: "date", label: "Due", core: "due" }],
};

const ESTIMATES = ESTIMATE.extend({
  provides: "owns",
  group: "Billing",
  opened: "estimate_date",
  keyFormat: { style: "dated", prefix: "EST" },
  startsToday: ["estimate_date"],
  startsAt: { state: "Draft" },
  itemize: { table: "Estimate lines", via: "estimate_no", label: "Lines", add: "Add a line" },
  links: [{ column: "customer_id", to: "Customers" }],
  fields: [
    ...ESTIMATE.cols(
      "estimate_no",
      "customer_id",
      "title",
      "estimate_date",
      "expires_on",
      "subtotal",
      "tax",
      "total",
      "state",
      "became",
      "notes",
      "option_group",
      "option_label",
      "deposit",
      "terms",
      "remind",
    ),
  ],
});

const ESTIMATE_LINES = ESTIMATE_LINE.extend({
  provides: "owns",
  group: "Billing",
  startsAt: { quantity: "1", offer: "Included" },
  links: [
    { column: "estimate_no", to: "Estimates" },
    { column: "sku", to: "Products" },
  ],
  fields: [
    ...ESTIMATE_LINE.cols("line_no", "estimate_no"),
    ESTIMATE_LINE.col("sku", {
      prefill: [
        { from: "unit_price", into: "unit_price" },
        { from: "unit", into: "unit" },
      ],
    }),
    ...ESTIMATE_LINE.cols("details", "offer", "chosen", "quantity", "unit_price", "unit", "section"),
  ],
});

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
  return {
    ...d,
    tables: [
      ...d.tables.map((t) => (t.shape && MORE[t.shape] ? add(t, MORE[t.shape]!) : t)),
      ESTIMATES,
      ESTIMATE_LINES,
      TAX_RATES,
    ],
  };
}

/** The test app's declaration as the app sets it up: its own tables with the papers'. */
export const PROOF_FULL_DECL: AppDecl = withPapers(PROOF_DECL);
