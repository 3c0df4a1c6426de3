// An invoice as a paper: its states, the payment refusals, and the standard layout printed.
import { describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  queryPage: vi.fn(),
  linkResolve: vi.fn(async () => ({ "SKU-1": "Consulting hour" }) as unknown),
}));
vi.mock("../../../../src/api", () => ({ api }));

import {
  invoiceDocument,
  invoiceState,
  paymentRefusal,
  STANDARD_INVOICE_LAYOUT,
} from "../../../../src/apps/shared/papers/invoice";
import { renderDocument } from "../../../../src/apps/shared/render";
import type { AppDecl } from "../../../../src/apps/frame/shapes";
import type { DatasetInfo } from "../../../../src/base/table";

const T = "2026-06-15";

describe("invoice state", () => {
  it.each([
    ["void", "0.00", "", "Void", ""],
    ["Draft", "10", "", "Draft", ""],
    ["paid", undefined, "", "Paid", ""],
    ["Open", undefined, "2020-01-01", "Open", ""],
    ["Open", "0.00", "2020-01-01", "Paid", "good"],
    ["Open", "$-5", "", "Paid", "good"],
    ["Open", "$1,200.00", "2026-06-14", "Overdue", "bad"],
    ["Open", "1200", "2026-06-15", "Open", ""],
    ["Open", "n/a", "", "Open", ""],
  ])("%s, outstanding %j, due %j → %s", (stage, outstanding, due, label, tone) =>
    expect(invoiceState({ stage, outstanding, due, today: T })).toEqual({ label, tone }),
  );

  it.each([
    ["draft", "10", "This invoice is still a draft — nothing is owed on it yet. Issue it first."],
    ["Void", "10", "This invoice was voided, so nothing is owed on it."],
    [
      "Open",
      undefined,
      "This workspace can't work out what's outstanding on an invoice, so it can't tell a payment from an overpayment. Run the accounting setup again to add the column.",
    ],
    ["Open", " 0 ", "Nothing is outstanding on this one — it's already settled."],
    ["Open", "5.00", ""],
  ])("a payment on %s with %j outstanding: %j", (stage, outstanding, want) =>
    expect(paymentRefusal({ stage, outstanding })).toBe(want),
  );
});

const info = (id: string, name: string, cols: string[]): DatasetInfo =>
  ({ id, name, columns: cols.map((c) => ({ name: c })) }) as unknown as DatasetInfo;
const INV = info("i", "Invoices", [
  "invoice_no",
  "customer_id",
  "invoice_date",
  "due_date",
  "status",
  "tax_rate",
  "subtotal",
  "tax",
  "total",
  "note",
  "outstanding",
]);
const CUST = info("c", "Customers", ["customer_id", "account_name", "email", "street", "city", "state", "zip"]);
const ITEMS = info("l", "Invoice items", [
  "item_no",
  "invoice_no",
  "sku",
  "quantity",
  "unit",
  "unit_price",
  "description",
]);
const DECL: AppDecl = {
  tables: [
    {
      name: "Customers",
      shape: "core.customer",
      key: "customer_id",
      display: "account_name",
      fields: [
        { column: "customer_id", kind: "text", core: "key" },
        { column: "account_name", kind: "text", core: "display" },
      ],
    },
    {
      name: "Invoices",
      shape: "core.invoice",
      key: "invoice_no",
      links: [{ column: "customer_id", to: "Customers" }],
      fields: [
        { column: "invoice_no", kind: "text", core: "key" },
        { column: "customer_id", kind: "link", core: "customer" },
        { column: "invoice_date", kind: "date", core: "date" },
      ],
    },
    {
      name: "Invoice items",
      shape: "core.invoice_item",
      key: "item_no",
      fields: [{ column: "invoice_no", kind: "link", core: "invoice" }],
    },
  ],
};

function pages(lines: number, outstanding = "0.00") {
  const rows: Record<string, string[][]> = {
    i: [
      ["INV-1", "C1", "2026-06-01", "2026-07-01", "Open", "6.35", "410.00", "26.04", "436.04", "Thanks", outstanding],
    ],
    c: [["C1", "Acme", "a@b.test", "1 Main St", "Hartford", "CT", "06103"]],
    l: Array.from({ length: lines }, (_, k) => [
      `L${k}`,
      "INV-1",
      k === 0 ? "SKU-1" : "",
      "1",
      "hour",
      "1.00",
      k === 0 ? "" : `Line ${k}`,
    ]),
  };
  api.queryPage.mockImplementation(async (req: { id: string; offset: number; limit: number }) => {
    const all = rows[req.id] ?? [];
    const got = all.slice(req.offset, req.offset + req.limit);
    return { rids: got.map((_, k) => req.offset + k + 1), rows: got, segs: got.map(() => null) };
  });
}

describe("the invoice document", () => {
  it("prints every line past a page read, product names for its skus, the Paid stamp and the tax without a tax name", async () => {
    pages(5001);
    const doc = await invoiceDocument({
      decl: DECL,
      tables: [INV, CUST, ITEMS],
      key: "INV-1",
      business: { name: "Acme & <Sons>" },
      today: T,
    });
    expect(doc.related["lines"]).toHaveLength(5001);
    expect(doc.related["lines"]![0]!.description).toBe("Consulting hour");
    expect(doc.record["billTo"]).toBe("Acme\n1 Main St Hartford CT 06103\na@b.test");
    expect(doc.email).toBe("a@b.test");
    expect(doc.record["status"]).toBe("Paid");
    const html = renderDocument(STANDARD_INVOICE_LAYOUT, doc);
    expect(html).toContain("Line 5000");
    expect(html).toContain("Tax at 6.35%");
    expect(html).toContain("Subtotal");
    expect(html).toContain(`<div class="stamp">PAID</div>`);
    expect(html).toContain("Acme &amp; &lt;Sons&gt;");
  });

  it("refuses a workspace without an invoices table", async () => {
    await expect(
      invoiceDocument({ decl: { tables: [] }, tables: [], key: "X", business: {}, today: T }),
    ).rejects.toThrow("This workspace has no invoices table.");
  });
});
