// "Print / send" on a real workspace: the paper read ahead once the page is quiet, and read again after a write.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { setUpApp } from "../../../src/apps/frame/setup";
import type { Host } from "../../../src/apps/frame/catalogue";
import { PROOF_APP, PROOF_DECL, PROOF_NAME } from "../../../src/apps/proof/declaration";
import { PROOF_FULL_DECL } from "../../../src/apps/proof/papersDecl";
import { PapersBar } from "../../../src/apps/proof/PapersScreens";
import { defaultTemplate, drawPaper, emptyBusiness, invoiceDocument, loadStore } from "../../../src/apps/shared/papers";
import { STANDARD_INVOICE_LAYOUT } from "../../../src/apps/shared/papers";
import { todayIso } from "../../../src/apps/frame/dates";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 180000, hookTimeout: 180000 });

let ws: Served;
const tables = async (): Promise<DatasetInfo[]> =>
  ((await ws.call("list_datasets")) as DatasetInfo[]).filter((t) => t.kind === "data");
const append = async (name: string, values: Record<string, string>[]) => {
  const t = (await tables()).find((x) => x.name === name)!;
  await ws.call("append_rows", { req: { id: t.id, rows: values.map((v) => t.columns.map((c) => v[c.name] ?? "")) } });
};
const line = (n: number, price: string) => ({
  item_no: `IT-${n}`,
  invoice_no: "INV-1",
  sku: "SKU-1",
  quantity: "2",
  unit: "hour",
  unit_price: price,
});

/** Waits, on real timers, until the condition holds. */
async function until(what: string, ok: () => boolean, ms = 20000): Promise<void> {
  const end = Date.now() + ms;
  while (!ok()) {
    if (Date.now() > end) throw new Error(`never: ${what}`);
    await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
  }
}

describe.skipIf(!KELVRA_CALL)("Print / send on an invoice's page", () => {
  let host: HTMLDivElement;
  let root: Root;
  mountEach((h, r) => ((host = h), (root = r)));
  const made: Blob[] = [];
  beforeEach(async () => {
    ws = serve();
    await setUpApp(PROOF_FULL_DECL, false, [], { app: PROOF_APP, band: PROOF_NAME });
    await ws.call("business_set", { business: { name: "Acme" } });
    await append("Products", [{ sku: "SKU-1", product_name: "Consulting hour", unit_price: "145.00", unit: "hour" }]);
    await append("Customers", [{ customer_id: "C1", account_name: "Harbour Lane Bakery", status: "Active" }]);
    await append("Invoices", [{ invoice_no: "INV-1", customer_id: "C1", invoice_date: "2026-06-01", status: "Draft" }]);
    await append("Invoice items", [line(1, "145.00"), line(2, "99.00")]);
    made.length = 0;
    // The page's frames take blob: addresses, which jsdom has none of.
    Object.assign(URL, {
      createObjectURL: (b: Blob) => (made.push(b), `blob:${made.length}`),
      revokeObjectURL: () => undefined,
    });
  });
  afterEach(async () => ws.stop());

  const press = async (label: string) => {
    const b = [...host.querySelectorAll("button")].find((x) => (x.firstElementChild ?? x).textContent === label);
    if (!b) throw new Error(`no button ${label}`);
    await act(async () => b.click());
  };
  const text = (b: Blob) =>
    new Promise<string>((done) => {
      const r = new FileReader();
      r.onload = () => done(String(r.result));
      r.readAsText(b);
    });
  /** Presses "Print / send" and answers the commands it sent and the page its preview got. */
  const preview = async () => {
    ws.sent.length = 0;
    made.length = 0;
    await press("Print / send");
    await until("the preview", () => made.length > 0);
    const page = await text(made[made.length - 1]!);
    const sent = ws.sent.map((s) => s.cmd);
    await press("Done");
    return { sent, page };
  };

  it("opens on the paper read ahead, asking only whether anything moved, and reads it again once a line is added", async () => {
    const hostOf = (t: DatasetInfo[]): Host => ({
      tables: t,
      close: () => undefined,
      changed: () => undefined,
      say: (s) => {
        throw new Error(`said: ${s}`);
      },
      openTable: () => undefined,
      openPlugin: () => undefined,
      goTo: () => undefined,
    });
    const h = hostOf(await tables());
    await act(async () => root.render(createElement(PapersBar, { host: h, decl: PROOF_DECL, recordKey: "INV-1" })));
    await until("the bar", () => !!host.querySelector(".proof-papers button"));

    // Pressed at once, before the page is quiet: the press reads the invoice itself.
    const first = await preview();
    expect(first.sent).toContain("query_page");
    expect(first.page).toContain("Harbour Lane Bakery");
    expect(first.page).toContain("Consulting hour");

    // Once quiet, the paper is read ahead; the press then only checks the tables and templates.
    ws.sent.length = 0;
    await until("the read ahead", () => ws.sent.some((s) => s.cmd === "link_resolve"));
    await act(async () => void (await new Promise((r) => setTimeout(r, 50))));
    const ahead = await preview();
    expect(ahead.sent.sort()).toEqual(["doc_templates_get", "list_datasets"]);
    // The very page a fresh read draws, byte for byte.
    const business = emptyBusiness({ name: "Acme" });
    const store = await loadStore({ invoice: STANDARD_INVOICE_LAYOUT });
    const doc = await invoiceDocument({
      decl: PROOF_DECL,
      tables: h.tables,
      key: "INV-1",
      business,
      today: todayIso(),
    });
    expect(ahead.page).toBe(drawPaper(defaultTemplate(store, "invoice"), STANDARD_INVOICE_LAYOUT, doc, business));
    expect(ahead.page).toBe(first.page);

    // A line added elsewhere (the page's table list hasn't heard of it): the press sees the version move and reads again.
    await append("Invoice items", [line(3, "12.34")]);
    const after = await preview();
    expect(after.sent).toContain("query_page");
    expect(after.page).toContain("12.34");
    expect(first.page).not.toContain("12.34");
  });
});
