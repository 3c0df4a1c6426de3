// Editing an invoice on its page: a posted one whose money changed is saved and re-posted, and a new one is issued.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../../support/mount";
import { typeInto } from "./typing";

const api = vi.hoisted(() => ({
  docTemplatesGet: vi.fn(async () => "" as unknown),
  bindingsGet: vi.fn(async () => ({ tables: {} }) as unknown),
  nextKey: vi.fn(async () => "INV-9"),
  setCells: vi.fn(async () => null as unknown),
  appendRows: vi.fn(async () => null as unknown),
  deleteRows: vi.fn(async () => null as unknown),
  linkResolve: vi.fn(async () => ({}) as unknown),
}));
vi.mock("../../../../src/api", () => ({ api }));

import { InvoicePage } from "../../../../src/apps/shared/papers/InvoicePage";
import type { DatasetInfo } from "../../../../src/base/table";

const INV = {
  id: "i",
  name: "Invoices",
  columns: ["invoice_no", "customer_id", "invoice_date", "due_date", "status", "tax_rate", "note"].map((name) => ({
    name,
  })),
} as unknown as DatasetInfo;
const base = {
  table: INV,
  defs: { note: { table: "Invoices", column: "note", label: "Note" } },
  links: [],
  keyColumn: "invoice_no",
  roles: { customer: "customer_id", date: "invoice_date", due: "due_date", taxRate: "tax_rate", stage: "status" },
  business: { name: "Acme", pay_days: "14" },
  tables: [INV],
  say: () => undefined,
  close: () => undefined,
};

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
const button = (text: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent === text) as HTMLButtonElement;
const type = (label: string, value: string) => typeInto(host, label, value);

describe("the invoice page", () => {
  it("draws its key and dates a new invoice by the terms, until the due date is set by hand", async () => {
    const saved = vi.fn();
    await act(async () => root.render(createElement(InvoicePage, { ...base, saved })));
    await flush();
    expect((host.querySelector('[aria-label="Invoice number"]') as HTMLInputElement).value).toBe("INV-9");
    expect(host.textContent).toContain("filled in for you");
    await type("Issued", "2026-06-01");
    expect((host.querySelector('[aria-label="Due"]') as HTMLInputElement).value).toBe("2026-06-15");
    expect(host.textContent).toContain("14 days, from your terms");
    await type("Due", "2026-06-20");
    await type("Issued", "2026-06-02");
    expect((host.querySelector('[aria-label="Due"]') as HTMLInputElement).value).toBe("2026-06-20");
    await act(async () => button("Issue it →").click());
    await flush();
    expect(api.appendRows).toHaveBeenCalledWith({
      id: "i",
      rows: [["INV-9", "", "2026-06-02", "2026-06-20", "Open", "", ""]],
    });
    expect(saved).toHaveBeenCalledWith("INV-9");
  });

  it("re-posts a posted invoice whose money changed, and hands the message back with the key", async () => {
    const saved = vi.fn();
    const repost = vi.fn(async () => "Re-posted as JE-2.");
    const values = {
      invoice_no: "INV-1",
      customer_id: "C1",
      invoice_date: "2026-06-01",
      due_date: "2026-07-01",
      status: "Open",
      tax_rate: "8",
      note: "",
    };
    const facts = {
      stage: "Open",
      posted: "JE-1",
      canRepost: true,
      closedThrough: "",
      date: "2026-06-01",
      cardTaken: false,
      paidCents: 0n,
      sent: "",
    };
    await act(async () =>
      root.render(createElement(InvoicePage, { ...base, saved, edit: { values, lines: [], rid: 4, facts, repost } })),
    );
    await flush();
    expect(host.textContent).toContain("In the books");
    await type("Tax rate %", "9");
    await act(async () => button("Save and re-post").click());
    await flush();
    expect(api.setCells).toHaveBeenCalledWith({ id: "i", edits: [{ rid: 4, col: 5, value: "9" }] });
    expect(repost).toHaveBeenCalledWith("INV-1");
    expect(saved).toHaveBeenCalledWith("INV-1", "Re-posted as JE-2.");
  });
});
