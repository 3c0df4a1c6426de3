// The cycle screen against a stand-in native side: a tab whose table is missing, and invoices without payments tracked.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";

const api = vi.hoisted(() => ({ queryPage: vi.fn(), countRows: vi.fn(), attachCounts: vi.fn(), mailGet: vi.fn() }));
vi.mock("../../../src/api", () => ({ api, seriesStarts: new Map() }));

import type { Books } from "../../../src/apps/accounting/books";
import { Cycle } from "../../../src/apps/accounting/Cycle";
import { ACCOUNTING_DECL, SHAPE } from "../../../src/apps/accounting/declaration";
import { addDays, today } from "../../../src/apps/accounting/helpers";
import type { Host } from "../../../src/apps/frame/catalogue";
import type { DatasetInfo } from "../../../src/base/table";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const invoiceCols = ["invoice_no", "customer_id", "invoice_date", "due_date", "status", "total", "posted_as"];
const invoices = {
  id: "ds1",
  name: "Invoices",
  kind: "data",
  rows: 2,
  columns: invoiceCols.map((name) => ({ name })),
} as unknown as DatasetInfo;
const t = today();
const rows = [
  ["INV-1", "C1", t, addDays(t, 5), "Open", "100.00", ""],
  ["INV-2", "C1", t, "", "Draft", "50.00", ""],
];
const books = (shapes: string[]) =>
  ({
    decl: ACCOUNTING_DECL,
    info: (s: string) => (shapes.includes(s) && s === SHAPE.invoice ? invoices : undefined),
    accounts: [],
    business: {},
    rebind: vi.fn(),
    bindings: {},
    rules: {},
    lock: { closed_through: "", history: [] },
  }) as unknown as Books;
const fakeHost = (): Host => ({
  tables: [invoices],
  close: vi.fn(),
  changed: vi.fn(),
  say: vi.fn(),
  openTable: vi.fn(),
  openPlugin: vi.fn(),
  goTo: vi.fn(),
});

beforeEach(() => {
  for (const f of Object.values(api)) f.mockReset();
  api.queryPage.mockResolvedValue({ rows, rids: [1, 2], segs: [null, null] });
  api.countRows.mockResolvedValue(2);
  api.attachCounts.mockResolvedValue({});
  globalThis.ResizeObserver ??= class {
    observe() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});

const show = async (path: string, b: Books) => {
  act(() =>
    root.render(
      createElement(Cycle, {
        books: b,
        host: fakeHost(),
        path,
        openReq: null,
        took: vi.fn(),
        refresh: vi.fn(),
        business: vi.fn(),
      }),
    ),
  );
  await flush();
  await flush();
};

describe("the cycle screen", () => {
  it("offers to add the missing tables for a tab whose table isn't there", async () => {
    await show("cycle/orders", books([SHAPE.invoice]));
    expect(host.querySelector("h1")?.textContent).toBe("No purchase orders here yet");
    expect([...host.querySelectorAll("button")].some((b) => b.textContent === "Add the missing tables")).toBe(true);
  });

  it("without an outstanding column the ring reads — and Receive is refused with the set-up sentence", async () => {
    await show("cycle/invoices", books([SHAPE.invoice]));
    expect(host.querySelector(".acct-doclist h1")?.textContent).toBe(
      "Nothing is overdue. 1 invoice due within the week.",
    );
    const receive = [...host.querySelectorAll<HTMLButtonElement>(".acct-docrow button")].find(
      (b) => b.textContent === "Receive",
    )!;
    expect(receive.disabled).toBe(true);
    expect(receive.title).toMatch(/Run the accounting setup again to add the column\.$/);
    expect(host.querySelector("svg[aria-label='—']")).not.toBeNull();
    expect(host.textContent).toContain("payments aren't tracked here");
    expect(host.querySelector(".acct-docrow[data-key='INV-1']")?.textContent).toContain("due in 5 days");
  });
});
