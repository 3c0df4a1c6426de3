// A quote line's product list (its own search, the states of the list, the 200 cut) and the product's pictures.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../../support/mount";
import { typeInto } from "./typing";

const api = vi.hoisted(() => ({
  nextKey: vi.fn(async () => "EST-1" as unknown),
  quoteTemplatesGet: vi.fn(async () => "" as unknown),
  linkResolve: vi.fn(async () => ({}) as unknown),
  recordGet: vi.fn(
    async () =>
      ({
        columns: ["sku", "product_name", "unit_price", "unit"],
        values: ["SKU-1", "Site survey", "320.00", "visit"],
      }) as unknown,
  ),
  queryPage: vi.fn(
    async (_req: { id: string; limit: number; filter?: string }) => ({ rids: [], rows: [], segs: [] }) as unknown,
  ),
  attachList: vi.fn(async (_t: string, _r: string) => [] as unknown),
  attachRead: vi.fn(async (_id: string) => "" as unknown),
  attachAdd: vi.fn(async (_t: string, _r: string, _p: string[]) => [] as unknown),
  attachRemove: vi.fn(async (_id: string) => null as unknown),
}));
const shell = vi.hoisted(() => ({
  openDialog: vi.fn(async (_o: { title?: string; filters: { extensions: string[] }[] }) => [] as string[]),
}));
vi.mock("../../../../src/api", () => ({ api }));
vi.mock("../../../../src/api/shell", () => shell);

import { ProductPicker } from "../../../../src/apps/shared/papers/ProductPicker";
import { QuotePage } from "../../../../src/apps/shared/papers/QuotePage";
import { AttachedFiles } from "../../../../src/apps/frame/pieces/AttachedFiles";
import type { DatasetInfo } from "../../../../src/base/table";

const PRODUCTS = {
  id: "p",
  name: "Products",
  columns: ["sku", "product_name", "unit_price", "unit"].map((name) => ({ name })),
} as unknown as DatasetInfo;
const page = (rows: string[][], bands: number[] = []) => ({
  rids: rows.map((_, i) => (bands.includes(i) ? null : i + 1)),
  rows,
  segs: rows.map(() => null),
});
const later = (ms: number) => act(async () => void (await new Promise((r) => setTimeout(r, ms))));

describe("product list", () => {
  let host: HTMLDivElement;
  let root: Root;
  mountEach((h, r) => ((host = h), (root = r)));
  beforeEach(() => api.queryPage.mockReset());
  const pick = vi.fn();
  const open = async () => {
    await act(async () =>
      root.render(createElement(ProductPicker, { products: PRODUCTS, keyColumn: "sku", value: "", title: "", pick })),
    );
    await act(async () => (host.querySelector(".q-pick-btn") as HTMLButtonElement).click());
  };
  const shown = () => host.querySelector(".q-pick-list")!.textContent;

  it("says it is looking, then lists name, key, unit and price, and picks by key", async () => {
    let answer: (v: unknown) => void = () => undefined;
    api.queryPage.mockImplementationOnce(() => new Promise((r) => (answer = r)));
    await open();
    expect(host.querySelector(".q-pick-btn")!.textContent).toBe("Choose a product…");
    expect(shown()).toContain("Looking…");
    expect(api.queryPage.mock.calls[0]![0]).toEqual({ id: "p", offset: 0, limit: 200 });
    await act(async () =>
      answer(
        page(
          [
            ["SKU-1", "Site survey", "1320", "visit"],
            ["", "Heading", "", ""],
            ["SKU-2", "", "", ""],
          ],
          [1],
        ),
      ),
    );
    const items = [...host.querySelectorAll("[role=option]")].map((o) => o.textContent);
    expect(items).toEqual(["Site surveySKU-1 · visit1,320.00", "SKU-2SKU-2"]);
    await act(async () => (host.querySelector("[role=option]") as HTMLElement).click());
    expect(pick).toHaveBeenCalledWith("SKU-1", "Site survey");
    expect(host.querySelector(".q-pick-list")).toBeNull();
  });

  it("searches the table itself and tells an empty table from no match", async () => {
    api.queryPage.mockResolvedValue(page([]));
    await open();
    await flush();
    expect(shown()).toContain("No products yet — add some to the Products table.");
    await typeInto(host, "Search products", " drill ");
    await later(200);
    expect(api.queryPage).toHaveBeenLastCalledWith({ id: "p", offset: 0, limit: 200, filter: "drill" });
    expect(shown()).toContain("Nothing matches.");
  });

  it("shows at most 200 products", async () => {
    api.queryPage.mockResolvedValue(page(Array.from({ length: 250 }, (_, i) => [`S-${i}`, `P ${i}`, "1", ""])));
    await open();
    await flush();
    expect(host.querySelectorAll("[role=option]").length).toBe(200);
  });
});

describe("product pictures", () => {
  let host: HTMLDivElement;
  let root: Root;
  mountEach((h, r) => ((host = h), (root = r)));
  const say = vi.fn();
  const a = (id: string, name: string) => ({ id, name, table: "Products", row: "SKU-1", bytes: 1, kind: "" });
  const adder = () => [...host.querySelectorAll("button")].at(-1)!;
  const show = () =>
    act(async () =>
      root.render(
        createElement(AttachedFiles, {
          table: "Products",
          row: "SKU-1",
          say,
          picturesOnly: true,
          caption: "Add a picture",
          more: "Add",
          chooser: "Pictures of this product",
          removed: (f: string) => `${f} taken off the product — it comes off every quote that offers it.`,
        }),
      ),
    );

  it("lists the product's pictures only, and adds through a chooser of picture files", async () => {
    api.attachList.mockResolvedValue([]);
    await show();
    expect(adder().textContent).toBe("Add a picture");
    api.attachList.mockResolvedValue([a("1", "front.PNG"), a("2", "spec.pdf"), a("3", "side.webp")]);
    api.attachRead.mockResolvedValue("data:image/png;base64,AA");
    shell.openDialog.mockResolvedValueOnce(["/tmp/front.PNG"]);
    await act(async () => adder().click());
    await flush();
    const o = shell.openDialog.mock.calls[0]![0];
    expect([o.title, o.filters[0]!.extensions]).toEqual([
      "Pictures of this product",
      ["png", "jpg", "jpeg", "gif", "webp", "svg"],
    ]);
    expect(api.attachAdd).toHaveBeenCalledWith("Products", "SKU-1", ["/tmp/front.PNG"]);
    expect(api.attachList).toHaveBeenLastCalledWith("Products", "SKU-1");
    expect([...host.querySelectorAll(".file-open")].map((b) => b.textContent)).toEqual(["front.PNG", "side.webp"]);
    expect(host.querySelectorAll("img").length).toBe(2);
    expect(adder().textContent).toBe("Add");
  });

  it("takes one off the product and says it leaves every quote", async () => {
    api.attachList.mockResolvedValue([a("1", "front.png")]);
    await show();
    await act(async () => (host.querySelector("[aria-label='Remove front.png']") as HTMLButtonElement).click());
    expect(api.attachRemove).toHaveBeenCalledWith("1");
    expect(say).toHaveBeenCalledWith("front.png taken off the product — it comes off every quote that offers it.");
  });
});

describe("a product picked on a quote line", () => {
  let host: HTMLDivElement;
  let root: Root;
  mountEach((h, r) => ((host = h), (root = r)));
  const info = (id: string, name: string, cols: string[]) =>
    ({ id, name, columns: cols.map((c) => ({ name: c })) }) as unknown as DatasetInfo;
  const QUOTES = info("q", "Estimates", [
    "est_no",
    "customer_id",
    "est_date",
    "valid_until",
    "title",
    "status",
    "subtotal",
    "tax",
    "total",
  ]);
  const LINES = info("l", "Estimate lines", ["line_no", "est_no", "sku", "details", "quantity", "unit_price", "unit"]);
  const link = (from: string, col: string, to: string, toCol: string) => ({
    from_table: from,
    from_column: col,
    to_table: to,
    to_column: toCol,
    display: "product_name",
    broken: false,
  });

  it("fills only the line's blank fields from the product and titles the line with its name", async () => {
    api.queryPage.mockResolvedValue(page([["SKU-1", "Site survey", "320.00", "visit"]]));
    await act(async () =>
      root.render(
        createElement(QuotePage, {
          table: QUOTES,
          defs: {},
          links: [link("Estimate lines", "sku", "Products", "sku")],
          keyColumn: "est_no",
          roles: {
            customer: "customer_id",
            date: "est_date",
            validUntil: "valid_until",
            title: "title",
            state: "status",
            subtotal: "subtotal",
            tax: "tax",
            total: "total",
          },
          lineSpec: {
            info: LINES,
            defs: [],
            keyColumn: "line_no",
            via: "est_no",
            label: "Lines",
            add: "Add a line",
            prefill: {
              sku: [
                { from: "unit_price", into: "unit_price" },
                { from: "unit", into: "unit" },
              ],
            },
            startsAt: { quantity: "1" },
          },
          business: {},
          say: () => undefined,
          saved: () => undefined,
          close: () => undefined,
          saveBusiness: async () => null,
          initial: { options: [{ label: "Option A", lines: [{ unit_price: "300.00" }] }] },
          tables: [QUOTES, LINES, PRODUCTS],
        }),
      ),
    );
    await act(async () => (host.querySelector(".q-pick-btn") as HTMLButtonElement).click());
    await flush();
    await act(async () => (host.querySelector("[role=option]") as HTMLElement).click());
    await flush();
    const field = (label: string) =>
      (host.querySelector(`.q-line input[aria-label='${label}']`) as HTMLInputElement).value;
    expect([field("Price each"), field("Unit"), field("Quantity")]).toEqual(["300.00", "visit", "1"]);
    expect(api.recordGet).toHaveBeenCalledWith("Products", "sku", "SKU-1");
    expect(host.querySelector(".q-pick-btn")!.textContent).toBe("Site survey");
  });
});
