// The estimate record: a quote to a customer, which may become an invoice.
import { choice, field, req, text } from "../fields";
import { coreRecord } from "./record";

export const ESTIMATE = coreRecord(
  { name: "Estimates", shape: "acct.estimate", key: "estimate_no", display: "estimate_no" },
  {
    estimate_no: text("estimate_no", "Quote no", { core: "key" }),
    customer_id: field("customer_id", "link", "Customer", { core: "customer", ...req }),
    title: text("title", "What it's for"),
    estimate_date: field("estimate_date", "date", "Date", { core: "date" }),
    expires_on: field("expires_on", "date", "Valid until"),
    subtotal: field("subtotal", "money", undefined, { core: "subtotal" }),
    tax: field("tax", "money", undefined, { core: "tax" }),
    total: field("total", "money", undefined, { core: "total" }),
    state: choice("state", "State", [["Draft"], ["Sent"], ["Accepted"], ["Declined"], ["Superseded"]], {
      core: "state",
    }),
    became: text("became", "Became", { core: "became" }),
    notes: text("notes", "Notes"),
    option_group: text("option_group", "One of a set", { group: "Options" }),
    option_label: text("option_label", "Option", { group: "Options" }),
    deposit: text("deposit", "Deposit on acceptance", { group: "Terms" }),
    terms: text("terms", "Terms", { group: "Terms" }),
    remind: text("remind", "Nudge me", { group: "Revisions" }),
  },
);
