// The test app's invoice page: its lines in the table, hostile words as text, the paper size from the business.
import { describe, expect, it } from "vitest";
import { invoiceHtml } from "../../../src/apps/proof/printInvoice";

describe("the test app's printed invoice", () => {
  const lines = [
    { sku: "SKU-1", quantity: "3", unit: "hour", unit_price: "145.00", description: "Consulting" },
    { sku: "SKU-2", quantity: "1", unit: "visit", unit_price: "320.00", description: "" },
  ];
  const values = {
    invoice_no: "INV-0042",
    invoice_date: "2026-03-10",
    subtotal: "755.00",
    total: "755.00",
    note: "Spring visit",
  };

  it("lists each line by its words or product, with units and totals, the customer as text", () => {
    const html = invoiceHtml(values, lines, "<img src=x onerror=alert(1)>", {});
    expect(html).toContain("3 hours");
    expect(html).toContain("SKU-2");
    expect(html).toContain("Subtotal");
    expect(html).not.toContain("<img src=x");
    expect(html).toContain("&lt;img src=x onerror=alert(1)&gt;");
    expect(html).toContain("size: Letter");
  });

  it.each([
    ["a4", "size: A4"],
    ["", "size: Letter"],
  ])("page size %j prints %s", (page_size, want) => {
    expect(invoiceHtml(values, lines, "Ann", { page_size })).toContain(want);
  });
});
