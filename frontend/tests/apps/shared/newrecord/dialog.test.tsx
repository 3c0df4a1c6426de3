// The new-record dialog: which fields it shows, its key, fixed and grouped fields, checks, saving with lines, closing.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../../support/mount";
import { Book } from "../schedule/book";

const fake = vi.hoisted(() => ({ api: {} as Record<string, unknown> }));
vi.mock("../../../../src/api", () => ({ api: new Proxy({}, { get: (_t, k: string) => fake.api[k] }) }));

import { NewRecordDialog, type NewRecordDialogProps } from "../../../../src/apps/shared/newrecord/NewRecordDialog";
import type { FieldDef } from "../../../../src/fields/kinds";
import { linkFill } from "../../../../src/apps/frame/records";
import { askNewRecord, NewRecordOn } from "../../../../src/apps/shared/newrecord/NewRecordOn";
import type { TableDecl } from "../../../../src/apps/frame/shapes";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const def = (table: string, column: string, more: Partial<FieldDef> = {}): FieldDef => ({
  table,
  column,
  kind: "text",
  ...more,
});
const DEFS: FieldDef[] = [
  def("Invoices", "invoice_no", { label: "Invoice no", core: "key" }),
  def("Invoices", "customer_id", { kind: "link", label: "Customer", required: true }),
  def("Invoices", "invoice_date", { kind: "date", label: "Date", required: true }),
  def("Invoices", "quantity"),
  def("Invoices", "unit_price", { kind: "money", label: "Unit price" }),
  def("Invoices", "subtotal", { kind: "money" }),
  def("Invoices", "total", { kind: "money" }),
  def("Invoices", "region"),
  def("Invoices", "kept_region", { label: "Kept region" }),
  def("Invoices", "entry", { label: "Posted entry", core: "posted" }),
  def("Invoices", "clock_in", { label: "Clocked in", group: "Clock" }),
  def("Invoices", "clock_out", { label: "Clocked out", group: "Clock" }),
];
const LINE_DEFS = [
  def("Items", "item_no"),
  def("Items", "invoice_no", { kind: "link", required: true }),
  def("Items", "sku", { kind: "link", label: "Product", required: true }),
  def("Items", "quantity", { label: "Quantity", required: true }),
  def("Items", "description", { label: "Description" }),
];

let book: Book;
let api: ReturnType<Book["api"]>;
beforeEach(() => {
  book = new Book()
    .add(
      "Invoices",
      null,
      DEFS.map((d) => d.column),
      [["K-0001", "C0", "2026-01-01"]],
    )
    .add(
      "Items",
      null,
      LINE_DEFS.map((d) => d.column),
    )
    .add("Customers", null, ["customer_id", "account_name"], [["C1", "Harbour Lane Bakery"]])
    .link("Invoices", "customer_id", "Customers", "customer_id", "account_name");
  api = book.api();
  const rel = {
    links: book.links,
    rollups: [{ table: "Invoices", column: "subtotal" }],
    derived: [{ table: "Invoices", column: "total" }],
    lookups: [
      { table: "Invoices", column: "region", frozen: false },
      { table: "Invoices", column: "kept_region", frozen: true },
    ],
  };
  fake.api = { ...api, relationshipsGet: async () => rel } as unknown as Record<string, unknown>;
});

const saved = vi.fn();
const close = vi.fn();
const props = (more: Partial<NewRecordDialogProps> = {}): NewRecordDialogProps => ({
  table: book.byName("Invoices").info,
  defs: DEFS,
  links: book.links,
  keyColumn: "invoice_no",
  title: "invoice",
  place: "Billing",
  saved,
  close,
  ...more,
});
let opened = 0;
const open = async (p: NewRecordDialogProps = props()) => {
  await act(async () => root.render(createElement(NewRecordDialog, { ...p, key: ++opened })));
  await flush();
  await flush();
};
const button = (text: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
const click = async (el: Element) => {
  await act(async () => (el as HTMLElement).click());
  await flush();
  await flush();
};
const fill = async (label: string, value: string, within: ParentNode = host) => {
  const input = within.querySelector(`input[aria-label='${label}']`) as HTMLInputElement;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
  });
  await flush();
};
const columns = () => [...host.querySelectorAll(".nr-field")].map((f) => f.getAttribute("data-column"));
const error = () => host.querySelector("[role=alert]")?.textContent ?? "";

describe("the new-record dialog", () => {
  it("leaves worked-out and posted columns off, shows the drawn key in its header and folds a group", async () => {
    await open();
    expect(columns()).toEqual(["customer_id", "invoice_date", "quantity", "unit_price", "kept_region"]);
    expect(host.querySelector(".sched-kicker")!.textContent).toBe("New · in Billing · K-0002 filled in for you");
    expect(host.querySelector("h3")!.textContent).toBe("New invoice");
    expect(host.querySelector(".nr-field[data-column='customer_id']")!.textContent).toContain("needed");
    expect(document.activeElement?.closest(".nr-field")?.getAttribute("data-column")).toBe("customer_id");
    const group = host.querySelector(".nr-group")!;
    expect(group.textContent).toBe("Clock (2) not usually filled in by hand");
    await click(group.querySelector("button")!);
    expect(columns()).toContain("clock_out");
  });

  it("shows a fixed value read-only with its label, and the product of two fields", async () => {
    await open(
      props({
        fixed: { customer_id: "C1" },
        fixedLabels: { customer_id: "Harbour Lane Bakery" },
        product: { of: ["quantity", "unit_price"], label: "Amount" },
      }),
    );
    const customer = host.querySelector(".nr-field[data-column='customer_id']")!;
    expect(customer.querySelector(".nr-label")!.textContent).toBe("Customer set by where you started");
    expect(customer.querySelector(".form-ro")!.textContent).toBe("Harbour Lane Bakery");
    expect(customer.querySelector("button, input")).toBeNull();
    expect(host.querySelector(".nr-product")).toBeNull();
    await fill("Quantity", "2");
    await fill("Unit price", "45.00");
    expect(host.querySelector(".nr-product")!.textContent).toBe("Amount 2 x 45.00 90.00");
  });

  it("says what is still needed, then that it needs an identifier", async () => {
    fake.api = { ...fake.api, nextKey: async () => "" };
    await open();
    await click(button("Add invoice"));
    expect(error()).toBe("Still needed: Customer, Date.");
    await open(props({ defaults: { customer_id: "C1", invoice_date: "2026-03-05" } }));
    expect(columns()[0]).toBe("invoice_no");
    await click(button("Add invoice"));
    expect(error()).toBe("This needs an identifier — without one nothing can point at it.");
    expect(book.records("Invoices")).toHaveLength(1);
  });

  const itemize = () => ({
    info: book.byName("Items").info,
    defs: Object.fromEntries(LINE_DEFS.map((d) => [d.column, d])),
    keyColumn: "item_no",
    via: "invoice_no",
    prefill: { sku: [{ from: "unit_price", into: "unit_price" }] },
    label: "Items",
    add: "Add a line",
  });

  it("saves the record and its lines under the key, and checks every line first", async () => {
    await open(props({ defaults: { customer_id: "C1", invoice_date: "2026-03-05" }, itemize: itemize() }));
    await click(button("Add a line"));
    const lines = host.querySelector("section[aria-label='Items']")!;
    await fill("Quantity", "2", lines);
    await click(button("Add invoice"));
    expect(error()).toBe("Every line needs Product. Remove any you didn't mean to add.");
    await fill("Description", "Site visit", lines);
    await click(button("Add invoice"));
    expect(book.records("Invoices")[1]).toMatchObject({ invoice_no: "K-0002", customer_id: "C1" });
    expect(book.records("Items")).toEqual([
      expect.objectContaining({ invoice_no: "K-0002", quantity: "2", description: "Site visit" }),
    ]);
    expect(saved).toHaveBeenCalledWith("K-0002", expect.objectContaining({ invoice_no: "K-0002" }));
    expect(close).toHaveBeenCalled();
  });

  it("says to check the record when a line fails to save", async () => {
    fake.api = {
      ...fake.api,
      appendRows: async (req: { id: string; rows: string[][] }) =>
        req.id === "id-Items" ? Promise.reject(new Error("The disk is full.")) : api.appendRows(req),
    };
    await open(props({ defaults: { customer_id: "C1", invoice_date: "2026-03-05" }, itemize: itemize() }));
    await click(button("Add a line"));
    await fill("Description", "Site visit", host.querySelector("section[aria-label='Items']")!);
    await fill("Quantity", "1", host.querySelector("section[aria-label='Items']")!);
    await click(button("Add invoice"));
    expect(error()).toBe("The disk is full. — check the record before adding it again.");
    expect(close).not.toHaveBeenCalled();
  });

  it("draws the key again when another dialog saved under it meanwhile", async () => {
    await open(props({ defaults: { customer_id: "C1", invoice_date: "2026-03-05" } }));
    expect(host.querySelector(".nr-key")!.textContent).toBe("K-0002");
    book.put("Invoices", [["K-0002", "C1", "2026-03-05"]]);
    await click(button("Add invoice"));
    expect(book.records("Invoices").map((r) => r["invoice_no"])).toEqual(["K-0001", "K-0002", "K-0003"]);
    expect(saved).toHaveBeenCalledWith("K-0003", expect.anything());
  });

  it("is whole at its first drawing when handed the relationships and a drawn key, which is still drawn again if taken", async () => {
    const rel = await (fake.api["relationshipsGet"] as () => Promise<unknown>)();
    const asked = vi.fn();
    fake.api = { ...fake.api, relationshipsGet: asked, nextKey: asked };
    await act(async () =>
      root.render(
        createElement(NewRecordDialog, {
          ...props({ defaults: { customer_id: "C1", invoice_date: "2026-03-05" } }),
          relationships: rel as never,
          drawnKey: "K-0002",
          key: ++opened,
        }),
      ),
    );
    expect(asked).not.toHaveBeenCalled();
    expect(columns()).toEqual(["customer_id", "invoice_date", "quantity", "unit_price", "kept_region"]);
    expect(host.querySelector(".sched-kicker")!.textContent).toBe("New · in Billing · K-0002 filled in for you");
    expect(document.activeElement?.closest(".nr-field")?.getAttribute("data-column")).toBe("customer_id");
    book.put("Invoices", [["K-0002", "C1", "2026-03-05"]]);
    fake.api = { ...fake.api, nextKey: api.nextKey };
    await click(button("Add invoice"));
    expect(book.records("Invoices").map((r) => r["invoice_no"])).toEqual(["K-0001", "K-0002", "K-0003"]);
    expect(saved).toHaveBeenCalledWith("K-0003", expect.anything());
  });

  it("keeps a typed key as it is", async () => {
    await open(props({ defaults: { customer_id: "C1", invoice_date: "2026-03-05", invoice_no: "K-0001" } }));
    await click(button("Add invoice"));
    expect(book.records("Invoices").map((r) => r["invoice_no"])).toEqual(["K-0001", "K-0001"]);
  });

  it("closes on Escape, and on an outside click only while nothing is typed", async () => {
    await open(props({ defaults: { invoice_date: "2026-03-05" } }));
    const backdrop = host.querySelector(".sched-backdrop")!;
    const outside = () => act(async () => void backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    await fill("Quantity", "3");
    await outside();
    expect(close).not.toHaveBeenCalled();
    await fill("Quantity", "");
    await outside();
    expect(close).toHaveBeenCalledTimes(1);
    await act(
      async () =>
        void host
          .querySelector("[role=dialog]")!
          .dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    );
    expect(close).toHaveBeenCalledTimes(2);
  });

  it("fills blank fields in from the picked record as record_get answers it", async () => {
    const prefill = [
      { from: "account_name", into: "kept_region" },
      { from: "account_name", into: "quantity" },
    ];
    const got = await linkFill({
      table: "Invoices",
      links: book.links,
      column: "customer_id",
      key: "C1",
      values: { quantity: "2" },
      prefill,
    });
    expect(got).toEqual({ set: { kept_region: "Harbour Lane Bakery" }, note: {} });
  });
});

describe("the dialog on a declared table", () => {
  it("takes the reads asked at the pick for the tables it opens on, and reads afresh for others", async () => {
    const asked: string[] = [];
    const rel = await (fake.api["relationshipsGet"] as () => Promise<unknown>)();
    fake.api = {
      ...fake.api,
      newRecordReads: async (table: string, items: string | null, column: string | null) => {
        asked.push(table);
        return {
          fields: table === "Invoices" ? DEFS : LINE_DEFS,
          items_fields: items ? LINE_DEFS : null,
          relationships: rel,
          key: column ? await api.nextKey(table, column) : null,
        };
      },
    };
    const decl = (name: string): TableDecl => ({
      name,
      key: name === "Invoices" ? "invoice_no" : "item_no",
      fields: [],
    });
    const inv = { t: decl("Invoices"), info: book.byName("Invoices").info };
    const other = { t: decl("Items"), info: book.byName("Items").info };
    const cases = [
      { what: "its own", pick: inv, reads: ["Invoices"] },
      { what: "another table's", pick: other, reads: ["Items", "Invoices"] },
    ];
    for (const c of cases) {
      asked.length = 0;
      const early = askNewRecord(c.pick);
      await act(async () =>
        root.render(
          createElement(NewRecordOn, { key: ++opened, rec: inv, early, title: "invoice", say: vi.fn(), saved, close }),
        ),
      );
      await flush();
      await flush();
      expect(asked, c.what).toEqual(c.reads);
      expect(host.textContent, c.what).toContain("K-0002");
    }
  });
});
