// The proof app's tables: customers, products, invoices and their lines, declared as a business app declares them.
import { CUSTOMER, INVOICE, INVOICE_ITEM, PRODUCT } from "../frame/core";
import type { AppDecl } from "../frame/shapes";
import { TEAM_TABLES } from "./team";

export const PROOF_APP = "proof";
export const PROOF_NAME = "Billing proof";

export const PROOF_DECL: AppDecl = {
  tables: [
    CUSTOMER.extend({
      provides: "requires",
      group: "People",
      headline: ["status"],
      fields: [...CUSTOMER.cols("customer_id", "account_name", "email", "phone", "status", "balance", "last_invoice")],
      rollups: [
        {
          column: "balance",
          from: "Invoices",
          via: "customer_id",
          op: "sum",
          field: "total",
          prefer: "outstanding",
          skip: { column: "status", value: "Void" },
          where: [{ column: "status", op: "is_not", value: "Draft" }],
        },
        {
          column: "last_invoice",
          from: "Invoices",
          via: "customer_id",
          op: "latest",
          field: "invoice_date",
          skip: { column: "status", value: "Void" },
        },
      ],
      startsAt: { status: "Active" },
      examples: [
        ["CUST-0001", "Harbour Lane Bakery", "orders@harbourlane.test", "555-0101", "Active", "", ""],
        ["CUST-0002", "Pine Street Dental", "office@pinestreet.test", "555-0102", "Prospect", "", ""],
      ],
    }),
    PRODUCT.extend({
      provides: "requires",
      group: "Billing",
      startsAt: { active: "Yes" },
      fields: [
        ...PRODUCT.cols("sku", "product_name"),
        PRODUCT.col("unit_price", { label: "Unit price" }),
        ...PRODUCT.cols("unit", "active"),
      ],
      examples: [
        ["SKU-1001", "Consulting hour", "145.00", "hour", "Yes"],
        ["SKU-1002", "Site survey", "320.00", "visit", "Yes"],
      ],
    }),
    INVOICE.extend({
      provides: "requires",
      group: "Billing",
      opened: "invoice_date",
      headline: ["status"],
      startsToday: ["invoice_date"],
      itemize: {
        table: "Invoice items",
        via: "invoice_no",
        label: "Items",
        add: "Add a line",
        each: ["quantity", "unit_price"],
      },
      fields: [
        ...INVOICE.cols("invoice_no", "customer_id", "invoice_date", "status", "tax_rate", "subtotal", "tax", "total"),
        INVOICE.col("note", { label: "Note on this invoice" }),
      ],
      links: [{ column: "customer_id", to: "Customers" }],
      rollups: [
        {
          column: "subtotal",
          from: "Invoice items",
          via: "invoice_no",
          op: "product",
          field: "quantity",
          field2: "unit_price",
        },
      ],
      derived: [
        { column: "tax", op: "percent_of", field: "subtotal", field2: "tax_rate" },
        { column: "total", op: "sum", field: "subtotal", field2: "tax" },
      ],
      examples: [["INV-0001", "CUST-0001", "2025-07-17", "Open", "8", "", "", "", ""]],
    }),
    INVOICE_ITEM.extend({
      provides: "requires",
      group: "Billing",
      startsAt: { quantity: "1" },
      fields: [
        ...INVOICE_ITEM.cols("item_no", "invoice_no"),
        INVOICE_ITEM.col("sku", {
          prefill: [
            { from: "unit_price", into: "unit_price" },
            { from: "unit", into: "unit" },
          ],
        }),
        ...INVOICE_ITEM.cols("quantity", "unit", "unit_price", "description"),
      ],
      links: [
        { column: "invoice_no", to: "Invoices" },
        { column: "sku", to: "Products" },
      ],
      examples: [["ITEM-0001", "INV-0001", "SKU-1001", "8", "hour", "145.00", "Consulting"]],
    }),
    // The team's tables, for the schedule.
    ...TEAM_TABLES,
  ],
};
