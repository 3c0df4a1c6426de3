// The estimate line record: one line of a quote, offered as included, optional or by quantity.
import { choice, field, req, text } from "../fields";
import { coreRecord } from "./record";

export const ESTIMATE_LINE = coreRecord(
  { name: "Estimate lines", shape: "acct.estimate_line", key: "line_no" },
  {
    line_no: text("line_no", "Line no", { core: "key" }),
    estimate_no: field("estimate_no", "link", "Quote", { core: "estimate", ...req }),
    sku: field("sku", "link", "Product"),
    details: text("details", "Details"),
    offer: choice("offer", "Offered as", [["Included"], ["Optional"], ["Choose quantity"]]),
    chosen: choice("chosen", "Customer chose", [["Yes"], ["No"]]),
    quantity: field("quantity", "number"),
    unit_price: field("unit_price", "money", "Price each"),
    unit: text("unit", "Unit"),
    section: text("section", "Section"),
  },
);
