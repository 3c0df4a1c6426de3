// Renders a 1,000-line invoice on the statement paper, prints the median render time and writes the page
// to the given path for bench/documents.py to print.
//
//     cd frontend && npx vite-node --root .. ../bench/documents_html.ts OUT.html [--lines N]
import { writeFileSync } from "node:fs";
import { invoiceHtml } from "../frontend/src/apps/proof/printInvoice";

const out = process.argv[2] ?? "invoice.html";
const n = Number(process.argv[process.argv.indexOf("--lines") + 1]) || 1000;

// The test app's own invoice page, as its Print makes it.
const lines = Array.from({ length: n }, (_, i) => ({ description: `Service visit ${i + 1}`, quantity: String((i % 5) + 1), unit: i % 2 ? "hour" : "box", unit_price: `${(i % 90) + 10}.50` }));
const record = { invoice_no: "INV-1000", invoice_date: "2026-09-16", note: "Work done", subtotal: "123456.78", total: "123456.78" };
const business = { name: "Okafor Paint", currency: "$", address: "2 Lane\nTown", pay_details: "Bank transfer" };

const times: number[] = [];
let html = "";
for (let k = 0; k < 7; k++) {
  const t = performance.now();
  html = invoiceHtml(record, lines, "Ann Lee\n1 Road", business);
  times.push(performance.now() - t);
}
writeFileSync(out, html);
times.sort((a, b) => a - b);
console.log(`render_ms=${times[3]!.toFixed(1)} bytes=${html.length}`);
