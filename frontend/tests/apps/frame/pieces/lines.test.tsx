// The lines editor: fields, one-off lines, a new product from the picker, fill-in from the picked product, amounts.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../../support/mount";

const api = vi.hoisted(() => ({
  linkChoices: vi.fn(async () => [{ key: "P-1", label: "Labour" }]),
  linkResolve: vi.fn(async () => ({})),
  recordGet: vi.fn(async () => ({
    columns: ["product_no", "product_name", "unit_price", "unit"],
    values: ["P-9", "Paint", "20.00", "gallon"],
  })),
}));
vi.mock("../../../../src/api", () => ({ api }));

import type { FieldDef } from "../../../../src/fields/kinds";
import {
  type Line,
  type LineSpec,
  editableFields,
  productColumn,
  productRefusal,
} from "../../../../src/apps/frame/pieces/lines";
import { LinesEditor } from "../../../../src/apps/frame/pieces/LinesEditor";
import type { DatasetInfo } from "../../../../src/base/table";
import type { Link } from "../../../../src/relations/relations";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
beforeEach(() => vi.clearAllMocks());

const cols = ["line_no", "invoice_no", "product", "description", "quantity", "unit_price"];
const info = {
  id: "l",
  name: "Invoice lines",
  columns: cols.map((name) => ({ name, type: "text", tag: "" })),
  rows: 0,
  segments: [],
  kind: "data",
} as DatasetInfo;
const def = (column: string, more: Partial<FieldDef> = {}): FieldDef => ({ table: "Invoice lines", column, ...more });
const spec: LineSpec = {
  info,
  defs: [
    def("line_no"),
    def("invoice_no"),
    def("product", { kind: "link", label: "Product" }),
    def("description"),
    def("quantity", { label: "Qty" }),
    def("unit_price", { label: "Price", kind: "money" }),
    def("hidden", { on_form: false }),
  ],
  keyColumn: "line_no",
  via: "invoice_no",
  label: "Lines",
  add: "Add a line",
  each: ["quantity", "unit_price"],
  prefill: {
    product: [
      { from: "unit_price", into: "unit_price" },
      { from: "product_name", into: "description" },
    ],
  },
  startsAt: { quantity: "1" },
};
const links: Link[] = [
  {
    from_table: "Invoice lines",
    from_column: "product",
    to_table: "Products",
    to_column: "product_no",
    display: "product_name",
    broken: false,
  },
  {
    from_table: "Invoice lines",
    from_column: "invoice_no",
    to_table: "Invoices",
    to_column: "invoice_no",
    display: "",
    broken: false,
  },
];

describe("line rules", () => {
  it("edits the fields on the form but the key and the parent's column, labelled", () => {
    expect(editableFields(spec).map((f) => f.label)).toEqual(["Product", "Description", "Qty", "Price"]);
  });
  it("finds the product column only beside a description", () => {
    expect(productColumn(spec, links)).toBe("product");
    expect(
      productColumn(
        { ...spec, info: { ...info, columns: info.columns.filter((c) => c.name !== "description") } },
        links,
      ),
    ).toBeNull();
    expect(productColumn({ ...spec, prefill: {} }, links)).toBeNull();
  });
  it.each([
    [{ name: " ", price: "45", unit: "" }, "Give it a name."],
    [{ name: "Paint", price: "forty", unit: "" }, "The price should be a number, like 45 or 45.00."],
    [{ name: "Paint", price: "", unit: "" }, "The price should be a number, like 45 or 45.00."],
    [{ name: "Paint", price: "$1,045.00 ", unit: "" }, null],
  ])("a new product %j is refused with %j", (ask, want) => expect(productRefusal(ask)).toBe(want));
});

describe("lines editor", () => {
  let lines: Line[];
  const setLines = vi.fn((l: Line[]) => (lines = l));
  const show = (more: Record<string, unknown> = {}) =>
    act(async () =>
      root.render(
        createElement(LinesEditor, {
          spec,
          links,
          lines,
          setLines,
          oneOff: "invoice",
          addProduct: vi.fn(async () => "P-9"),
          ...more,
        } as never),
      ),
    );
  const button = (text: string) =>
    [...document.querySelectorAll("button")].find((b) => b.textContent?.includes(text)) as HTMLButtonElement;
  const typeInto = (input: HTMLInputElement, value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const option = (text: string) =>
    [...document.querySelectorAll(".lp-item")].find((o) => o.textContent?.includes(text)) as HTMLElement;

  it("shows an empty invoice and starts a new line from its starting values", async () => {
    lines = [];
    await show();
    expect(host.textContent).toContain(
      "Nothing on it yet. An invoice with no lines is a number with nothing behind it.",
    );
    await act(async () => button("Add a line — a product, or type anything").click());
    expect(lines).toEqual([{ quantity: "1" }]);
  });

  it("prices each line and the subtotal, and removes a line", async () => {
    lines = [
      { __rid: "1", product: "P-1", quantity: "3", unit_price: "45" },
      { __rid: "2", quantity: "2", unit_price: "n/a" },
      { __rid: "3", quantity: "1.5", unit_price: "20.333" },
    ];
    await show();
    expect([...host.querySelectorAll(".lines-ed-amt")].map((a) => a.textContent)).toEqual(["135.00", "", "30.50"]);
    expect(host.querySelector(".lines-ed-foot")?.textContent).toBe("Subtotal165.50");
    await act(async () => (host.querySelectorAll('[aria-label="Remove this line"]')[1] as HTMLButtonElement).click());
    expect(lines.map((l) => l.__rid)).toEqual(["1", "3"]);
  });

  it("shows values only when read-only", async () => {
    lines = [{ __rid: "1", product: "", description: "Visit", quantity: "1", unit_price: "" }];
    await show({ readOnly: true });
    expect([...host.querySelectorAll(".form-ro")].map((r) => r.textContent)).toEqual(["—", "Visit", "1", "—"]);
    expect(host.querySelector('[aria-label="Remove this line"]')).toBeNull();
  });

  it("makes a one-off line from what is typed, and back", async () => {
    lines = [{ quantity: "1" }];
    await show();
    await act(async () => (host.querySelector('[aria-label="Product"]') as HTMLButtonElement).click());
    await typeInto(host.querySelector(".link-picker-box") as HTMLInputElement, "Skip hire");
    await flush();
    await act(async () => option("Use “Skip hire” just on this invoice").click());
    expect(lines).toEqual([{ quantity: "1", product: "", description: "Skip hire", __oneoff: "1" }]);
    await show();
    expect(host.querySelector(".lines-ed-tag")?.textContent).toBe("One-off");
    await act(async () => (host.querySelector(".keep input") as HTMLInputElement).click());
    expect(lines[0]!.__keep).toBe("1");
    await show();
    expect(host.querySelector(".lines-ed-tag")?.textContent).toBe("New product");
    await act(async () => button("Pick a product instead").click());
    expect(lines).toEqual([{ quantity: "1", product: "", description: "Skip hire" }]);
  });

  it("adds a new product from the picker and fills the line in from it", async () => {
    lines = [{ quantity: "3" }];
    const addProduct = vi.fn(async () => "P-9");
    await show({ addProduct });
    await act(async () => (host.querySelector('[aria-label="Product"]') as HTMLButtonElement).click());
    await typeInto(host.querySelector(".link-picker-box") as HTMLInputElement, "Paint");
    await flush();
    await act(async () => option("+ Add “Paint” to Products…").click());
    const form = document.querySelector(".lp-form")!;
    expect(form.querySelector("b")?.textContent).toBe("New product");
    const inputs = [...form.querySelectorAll("input")] as HTMLInputElement[];
    expect(inputs.map((i) => [i.value, i.placeholder])).toEqual([
      ["Paint", ""],
      ["", "0.00"],
      ["", "job, hour, yard…"],
    ]);
    await typeInto(inputs[1]!, "twenty");
    await act(async () => button("Add product").click());
    expect(form.querySelector(".lp-note")?.textContent).toBe("The price should be a number, like 45 or 45.00.");
    await typeInto(inputs[1]!, "20.00");
    await typeInto(inputs[2]!, "gallon");
    await act(async () => button("Add product").click());
    await flush();
    expect(addProduct).toHaveBeenCalledWith("Paint", "20.00", "gallon");
    expect(api.recordGet).toHaveBeenCalledWith("Products", "product_no", "P-9");
    expect(lines).toEqual([{ quantity: "3", product: "P-9", unit_price: "20.00", description: "Paint" }]);
  });

  it("offers no one-off lines without the setting", async () => {
    lines = [{}];
    await show({ oneOff: undefined });
    expect(button("Add a line").textContent).toBe("Add a line");
    expect(host.querySelector(".lines-ed-tag")).toBeNull();
  });
});
