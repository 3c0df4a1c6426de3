// The proof app's tables: customers, products, invoices and their lines, declared as a business app declares them.
import type { AppDecl } from "../frame/shapes";

export const PROOF_APP = "proof";
export const PROOF_NAME = "Billing proof";

export const PROOF_DECL: AppDecl = {
  tables: [
    {
      name: "Customers",
      shape: "core.customer",
      provides: "requires",
      group: "People",
      key: "customer_id",
      display: "account_name",
      headline: ["status"],
      fields: [
        { column: "customer_id", kind: "text", label: "Customer ID", core: "key" },
        { column: "account_name", kind: "text", label: "Account name", required: true, core: "display" },
        { column: "email", kind: "text" },
        { column: "phone", kind: "text" },
        { column: "status", kind: "choice", options: ["Prospect", "Active", "Inactive"], colors: { Prospect: "#b7791f", Active: "#1a7f4b", Inactive: "#6b7280" } },
        { column: "balance", kind: "money", label: "Owed" },
        { column: "last_invoice", kind: "date", label: "Last invoice" },
      ],
      rollups: [
        { column: "balance", from: "Invoices", via: "customer_id", op: "sum", field: "total", prefer: "outstanding", skip: { column: "status", value: "Void" }, where: [{ column: "status", op: "is_not", value: "Draft" }] },
        { column: "last_invoice", from: "Invoices", via: "customer_id", op: "latest", field: "invoice_date", skip: { column: "status", value: "Void" } },
      ],
      startsAt: { status: "Active" },
      examples: [
        ["CUST-0001", "Harbour Lane Bakery", "orders@harbourlane.test", "555-0101", "Active", "", ""],
        ["CUST-0002", "Pine Street Dental", "office@pinestreet.test", "555-0102", "Prospect", "", ""],
      ],
    },
    {
      name: "Products",
      shape: "core.product",
      provides: "requires",
      group: "Billing",
      key: "sku",
      display: "product_name",
      startsAt: { active: "Yes" },
      fields: [
        { column: "sku", kind: "text", label: "SKU", core: "key" },
        { column: "product_name", kind: "text", label: "Product", required: true, core: "display" },
        { column: "unit_price", kind: "money", label: "Unit price", core: "price" },
        { column: "unit", kind: "text", label: "Unit" },
        { column: "active", kind: "yesno" },
      ],
      examples: [
        ["SKU-1001", "Consulting hour", "145.00", "hour", "Yes"],
        ["SKU-1002", "Site survey", "320.00", "visit", "Yes"],
      ],
    },
    {
      name: "Invoices",
      shape: "core.invoice",
      provides: "requires",
      group: "Billing",
      key: "invoice_no",
      display: "invoice_no",
      opened: "invoice_date",
      headline: ["status"],
      startsToday: ["invoice_date"],
      itemize: { table: "Invoice items", via: "invoice_no", label: "Items", add: "Add a line", each: ["quantity", "unit_price"] },
      fields: [
        { column: "invoice_no", kind: "text", label: "Invoice no", core: "key" },
        { column: "customer_id", kind: "link", label: "Customer", required: true, core: "customer" },
        { column: "invoice_date", kind: "date", label: "Invoice date", core: "date" },
        { column: "status", kind: "choice", label: "Stage", options: ["Draft", "Open", "Void"] },
        { column: "tax_rate", kind: "number", label: "Tax rate %" },
        { column: "subtotal", kind: "money", core: "subtotal" },
        { column: "tax", kind: "money", core: "tax" },
        { column: "total", kind: "money", core: "total" },
        { column: "note", kind: "text", label: "Note on this invoice" },
      ],
      links: [{ column: "customer_id", to: "Customers" }],
      rollups: [{ column: "subtotal", from: "Invoice items", via: "invoice_no", op: "product", field: "quantity", field2: "unit_price" }],
      derived: [
        { column: "tax", op: "percent_of", field: "subtotal", field2: "tax_rate" },
        { column: "total", op: "sum", field: "subtotal", field2: "tax" },
      ],
      examples: [["INV-0001", "CUST-0001", "2025-07-17", "Open", "8", "", "", "", ""]],
    },
    {
      name: "Invoice items",
      shape: "core.invoice_item",
      provides: "requires",
      group: "Billing",
      key: "item_no",
      startsAt: { quantity: "1" },
      fields: [
        { column: "item_no", kind: "text", label: "Item no", core: "key" },
        { column: "invoice_no", kind: "link", label: "Invoice", required: true, core: "invoice" },
        { column: "sku", kind: "link", label: "Product", required: true, prefill: [{ from: "unit_price", into: "unit_price" }, { from: "unit", into: "unit" }] },
        { column: "quantity", kind: "number" },
        { column: "unit", kind: "text", label: "Unit" },
        { column: "unit_price", kind: "money", label: "Price each" },
        { column: "description", kind: "text", label: "Description" },
      ],
      links: [
        { column: "invoice_no", to: "Invoices" },
        { column: "sku", to: "Products" },
      ],
      examples: [["ITEM-0001", "INV-0001", "SKU-1001", "8", "hour", "145.00", "Consulting"]],
    },
  ],
};
