// The columns both apps read an invoices table by: roles first, the usual names otherwise, and what the table lacks.
import { describe, expect, it } from "vitest";
import { invoiceColumns } from "../../../src/apps/frame/invoiceColumns";

const USUAL = ["invoice_no", "customer_id", "invoice_date", "due_date", "total", "status", "posted_as", "outstanding"];

describe("an invoices table's columns", () => {
  it.each([
    [
      "no roles: the usual names",
      {},
      USUAL,
      {
        key: "invoice_no",
        customer: "customer_id",
        date: "invoice_date",
        due: "due_date",
        total: "total",
        stage: "status",
        posted: "posted_as",
        tracked: true,
      },
    ],
    [
      "bound roles win; blank ones fall back",
      { key: "No", customer: "Client", date: "", total: "Amount", state: "Stage", posted: "Entry", due: "Pay by" },
      ["No", "Client", "invoice_date", "Pay by", "Amount", "Stage", "Entry"],
      {
        key: "No",
        customer: "Client",
        date: "invoice_date",
        due: "Pay by",
        total: "Amount",
        stage: "Stage",
        posted: "Entry",
        tracked: false,
      },
    ],
    ["a declared due date the table lacks: the usual one", { due: "Pay by" }, USUAL, { due: "due_date" }],
    ["no due date at all: none", { due: "Pay by" }, ["invoice_no", "total"], { due: "", tracked: false }],
  ])("%s", (_, roles, columns, want) => {
    expect(invoiceColumns(roles, columns)).toMatchObject(want);
  });
});
