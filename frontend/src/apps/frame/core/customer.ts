// The customer record: the account every app that bills or serves someone keeps.
import { choice, field, req, text } from "../fields";
import { coreRecord } from "./record";

export const CUSTOMER = coreRecord(
  { name: "Customers", shape: "core.customer", key: "customer_id", display: "account_name" },
  {
    customer_id: text("customer_id", "Customer ID", { core: "key" }),
    account_name: text("account_name", "Account name", { core: "display", ...req }),
    first_name: text("first_name", "First name"),
    last_name: text("last_name", "Last name"),
    email: text("email"),
    phone: text("phone"),
    street: text("street"),
    city: text("city"),
    state: text("state"),
    zip: text("zip"),
    status: choice("status", undefined, [
      ["Prospect", "#b7791f"],
      ["Active", "#1a7f4b"],
      ["Inactive", "#6b7280"],
    ]),
    tier: choice("tier", "Tier", [["Basic"], ["Standard"], ["Priority"]]),
    balance: field("balance", "money", "Owed"),
    last_invoice: field("last_invoice", "date", "Last invoice"),
  },
);
