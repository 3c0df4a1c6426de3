// The product record: what a business sells, at a price each.
import { field, req, text } from "../fields";
import { coreRecord } from "./record";

export const PRODUCT = coreRecord(
  { name: "Products", shape: "core.product", key: "sku", display: "product_name" },
  {
    sku: text("sku", "SKU", { core: "key" }),
    product_name: text("product_name", "Product", { core: "display", ...req }),
    unit_price: field("unit_price", "money", undefined, { core: "price" }),
    unit: text("unit", "Unit"),
    cost: field("cost", "money", "Cost each", {
      hint: "What one costs you to buy or make. Never printed — it's how an invoice can say what it made you.",
    }),
    active: field("active", "yesno"),
  },
);
