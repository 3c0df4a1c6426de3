// Renders a 1,000-line invoice on the statement paper, prints the median render time and writes the page
// to the given path for bench/documents.py to print.
//
//     cd frontend && npx vite-node --root .. ../bench/documents_html.ts OUT.html [--lines N]
import { writeFileSync } from "node:fs";
import { renderDocument } from "../frontend/src/apps/frame/render/render";
import type { Layout } from "../frontend/src/apps/frame/render/types";

const out = process.argv[2] ?? "invoice.html";
const n = Number(process.argv[process.argv.indexOf("--lines") + 1]) || 1000;

const layout: Layout = {
  title: "Invoice",
  reference: "invoice_no",
  meta: [{ label: "Date", field: "date" }],
  body: [
    { block: "headline", field: "subject" },
    { block: "whowhen", to: { field: "billTo", label: "Bill to" }, due: { field: "dueDate", label: "Due" }, amount: { field: "outstanding", label: "Amount due" } },
    {
      block: "table",
      from: "lines",
      columns: [
        { label: "Product", field: "product" },
        { label: "Quantity", field: "quantity", unit: "unit" },
        { label: "Price", field: "unit_price", money: true },
        { label: "Amount", product: ["quantity", "unit_price"] },
      ],
      totals: [
        { label: "Subtotal", field: "subtotal" },
        { label: "Total", field: "total", grand: true },
      ],
    },
    { block: "foot", pay: { field: "pay_details", label: "How to pay" } },
  ],
};
const lines = Array.from({ length: n }, (_, i) => ({ product: `Service visit ${i + 1}`, quantity: String((i % 5) + 1), unit: i % 2 ? "hour" : "box", unit_price: `${(i % 90) + 10}.50` }));
const record = { invoice_no: "INV-1000", date: "2026-09-16", dueDate: "2026-10-16", billTo: "Ann Lee\n1 Road", subject: "Work done", subtotal: "123456.78", total: "123456.78", outstanding: "123456.78", paid: "", credited: "" };
const business = { name: "Okafor Paint", currency: "$", address: "2 Lane\nTown", pay_details: "Bank transfer" };

const times: number[] = [];
let html = "";
for (let k = 0; k < 7; k++) {
  const t = performance.now();
  html = renderDocument(layout, { record, business, related: { lines } }, { layout: "statement" });
  times.push(performance.now() - t);
}
writeFileSync(out, html);
times.sort((a, b) => a - b);
console.log(`render_ms=${times[3]!.toFixed(1)} bytes=${html.length}`);
