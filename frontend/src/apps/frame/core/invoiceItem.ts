// The invoice item record: one line of an invoice, a product at a quantity and price.
import { field, req, text } from "../fields";
import { coreRecord } from "./record";

export const INVOICE_ITEM = coreRecord(
  { name: "Invoice items", shape: "core.invoice_item", key: "item_no" },
  {
    item_no: text("item_no", "Item no", { core: "key" }),
    invoice_no: field("invoice_no", "link", "Invoice", { core: "invoice", ...req }),
    sku: field("sku", "link", "Product", req),
    quantity: field("quantity", "number"),
    unit: text("unit", "Unit"),
    unit_price: field("unit_price", "money", "Price each"),
    description: text("description", "Description"),
    cost: field("cost", "money", "Cost each", {
      hint: "Copied from the product when it's chosen. Never printed.",
      hideOnForm: true,
    }),
  },
);
