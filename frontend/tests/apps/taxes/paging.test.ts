// Reading for figures goes past the first page: a year of invoices is folded page by page, none left behind,
// and a read whose period is no longer shown stops between pages.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { flush, mountEach } from "../../support/mount";
import { CollectedScreen } from "../../../src/apps/taxes/SalesTax";
import type { Host } from "../../../src/apps/frame/catalogue";
import { centsGrouped } from "../../../src/money/cents";
import { readWatch, readWorksheet } from "../../../src/apps/taxes/gather";
import { booksOf } from "../../../src/apps/taxes/read";
import type { DatasetInfo } from "../../../src/base/table";

const cols = (names: string[]) => names.map((name) => ({ name, type: "VARCHAR", tag: "" }));
const invoices = {
  id: "ds1",
  name: "Invoices",
  kind: "data",
  rows: 0,
  columns: cols(["invoice_no", "customer_id", "invoice_date", "status", "tax_rate", "subtotal", "tax"]),
} as unknown as DatasetInfo;
const customers = {
  id: "ds2",
  name: "Customers",
  kind: "data",
  rows: 0,
  columns: cols(["customer_id", "state"]),
} as unknown as DatasetInfo;

/** A bridge over fixed rows; `hold` keeps each invoices page waiting until it settles. */
function fake(rows: Record<string, string[][]>, hold: () => Promise<void> = async () => undefined) {
  const asked: number[] = [];
  (window as unknown as { __KELVRA__: unknown }).__KELVRA__ = {
    label: "main",
    invoke: async (cmd: string, args: { req?: { id: string; offset: number; limit: number } }) => {
      if (cmd !== "query_page") throw new Error(`not here: ${cmd}`);
      const { id, offset, limit } = args.req!;
      if (id === "ds1") {
        asked.push(offset);
        await hold();
      }
      const all = rows[id] ?? [];
      const part = all.slice(offset, offset + limit);
      return { rows: part, rids: part.map((_, i) => offset + i + 1), segs: part.map(() => null) };
    },
    shell: async () => null,
    listen: () => () => undefined,
    emit: async () => null,
  };
  return asked;
}

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

afterEach(() => {
  delete (window as unknown as { __KELVRA__?: unknown }).__KELVRA__;
});

const n = 12_345;
describe("reading a big table", () => {
  const rows = Array.from({ length: n }, (_, i) => [
    `INV-${i + 1}`,
    i % 2 ? "C1" : "C2",
    "2026-04-02",
    i === n - 1 ? "Void" : "Open",
    "8",
    "10.00",
    "0.80",
  ]);
  const bindings = {
    Invoices: {
      app: "accounting",
      role: "Invoices",
      shape: "core.invoice",
      core: { key: "invoice_no", date: "invoice_date", customer: "customer_id", subtotal: "subtotal", tax: "tax" },
    },
    Customers: { app: "accounting", role: "Customers", shape: "core.customer", core: { key: "customer_id" } },
  };

  it("counts every invoice of every page in the worksheet and the states watch", async () => {
    const asked = fake({
      ds1: rows,
      ds2: [
        ["C1", "MI"],
        ["C2", "Ohio"],
      ],
    });
    const w = booksOf(bindings, [invoices, customers]);
    const ws = (await readWorksheet(w, "2026-04-01", "2026-06-30"))!;
    expect(asked).toEqual([0, 5000, 10000]);
    expect([
      ws.total.count,
      centsGrouped(ws.total.taxable),
      centsGrouped(ws.total.tax),
      ws.rids.length,
      ws.skipped,
    ]).toEqual([n - 1, "123,440.00", "9,875.20", n - 1, [`INV-${n} — void, so its tax was never collected`]]);
    expect(ws.places.map((p) => [p.name, p.count])).toEqual([
      ["Ohio", 6172],
      ["Michigan", 6172],
    ]);
    const watch = await readWatch(w, "2026-12-31");
    expect(typeof watch === "string" ? watch : watch.states.map((s) => [s.code, s.invoices])).toEqual([
      ["OH", 6172],
      ["MI", 6172],
    ]);
  });

  it("stops the old period's read between pages once From changes, and draws the new period", async () => {
    let open: () => void = () => undefined;
    const gate = new Promise<void>((r) => (open = r));
    const asked = fake(
      {
        ds1: rows,
        ds2: [
          ["C1", "MI"],
          ["C2", "Ohio"],
        ],
      },
      () => gate,
    );
    const w = booksOf(bindings, [invoices, customers]);
    const said: string[] = [];
    const h: Host = {
      tables: [invoices, customers],
      close: () => undefined,
      changed: () => undefined,
      say: (t) => void said.push(t),
      openTable: () => undefined,
      openPlugin: () => undefined,
      goTo: () => undefined,
    };
    const settle = async (test: () => boolean, what: string) => {
      for (let i = 0; i < 200 && !test(); i++) await flush();
      if (!test()) throw new Error(`never saw ${what}; asked ${JSON.stringify(asked)}`);
    };
    await act(async () =>
      root.render(
        createElement(CollectedScreen, {
          host: h,
          w,
          today: "2026-05-14",
          stamp: 0,
          changed: () => undefined,
          go: () => undefined,
        }),
      ),
    );
    await settle(() => asked.length === 1, "the first page asked for");
    const from = host.querySelector<HTMLInputElement>("input[aria-label='From']")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(from, "2026-04-02");
      from.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await settle(() => asked.length === 2, "the new period's first page");
    open();
    const sheet = () => host.querySelector<HTMLTableElement>("table[aria-label='Worksheet']");
    await settle(() => sheet()?.dataset.period === "2026-04-02:2026-05-14", "the new period drawn");
    for (let i = 0; i < 5; i++) await flush();
    // The old read got its first page after From changed, and asked for no other.
    expect(asked).toEqual([0, 0, 5000, 10000]);
    expect([...sheet()!.querySelectorAll("tr.total td")].map((td) => td.textContent)).toEqual([
      "Total",
      "123,440.00",
      "9,875.20",
    ]);
    expect(said).toEqual([]);
  });
});
