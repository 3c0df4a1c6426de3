// The row form's head, its read-only lines (worked out, automatic, an app's table) and the way to the row key dialog.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

const api = vi.hoisted(() => ({
  copyRows: vi.fn(),
  relationshipsGet: vi.fn(),
  updateCell: vi.fn(),
  attachList: vi.fn(async () => []),
  attachDir: vi.fn(async () => ""),
  queryPage: vi.fn(async () => ({ rids: [], rows: [], segs: [] })),
  rowKeyCheck: vi.fn(),
  rowKeySet: vi.fn(async () => null),
  addColumn: vi.fn(),
  fieldRetype: vi.fn(async () => null),
}));
vi.mock("../../src/api", () => ({ api }));

import type { FieldDef } from "../../src/fields/kinds";
import type { DatasetInfo } from "../../src/base/table";
import { RowForm } from "../../src/rowform/RowForm";
import { fieldLine, placeText, workedOutColumns } from "../../src/rowform/lines";
import { boundOf, ownerOf } from "../../src/main/useTableOwner";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const table: DatasetInfo = {
  id: "t1",
  name: "Orders",
  columns: ["Ref", "Qty", "Price", "Total", "Made"].map((name) => ({ name, type: "text", tag: "" })),
  rows: 3,
  segments: [],
  kind: "data",
} as DatasetInfo;
const def = (column: string, kind: string, more: Partial<FieldDef> = {}): FieldDef =>
  ({ table: "Orders", column, kind, ...more }) as FieldDef;

function mount(props: Record<string, unknown>) {
  return act(async () => {
    root.render(
      createElement(RowForm, {
        table,
        rid: 5,
        fields: undefined,
        reload: 0,
        tables: [table],
        applyInfo: vi.fn(),
        added: vi.fn(),
        say: vi.fn(),
        close: vi.fn(),
        ...props,
      } as never),
    );
  });
}
const button = (label: string) => host.querySelector(`button[aria-label="${label}"]`) as HTMLButtonElement;
const lineOf = (title: string) =>
  [...host.querySelectorAll(".form-line")].find((l) => l.querySelector(".form-title")?.textContent?.startsWith(title))!;

describe("row form lines", () => {
  it("works out columns from unfrozen lookups, rollups and derived columns of this table only", () => {
    const rels = {
      links: [],
      lookups: [
        { table: "Orders", column: "City", frozen: false },
        { table: "Orders", column: "Old city", frozen: true },
      ],
      rollups: [
        { table: "Orders", column: "Paid" },
        { table: "Other", column: "Sum" },
      ],
      derived: [{ table: "Orders", column: "Total" }],
    };
    expect([...workedOutColumns(rels, "Orders")].sort()).toEqual(["City", "Paid", "Total"]);
    expect(workedOutColumns(null, "Orders").size).toBe(0);
    expect(workedOutColumns({ lookups: "nonsense" }, "Orders").size).toBe(0);
  });

  it.each([
    ["text", false, null, { readOnly: false, note: "" }],
    ["money", false, null, { readOnly: false, note: " · Money" }],
    ["money", true, null, { readOnly: true, note: " · worked out" }],
    ["created_on", false, null, { readOnly: true, note: " · filled in for you" }],
    ["files", false, null, { readOnly: true, note: " · from the files below" }],
    ["text", false, "Books", { readOnly: true, note: "" }],
  ] as const)("%s (worked out %s, app %s)", (kind, worked, app, want) =>
    expect(fieldLine(kind, worked, app)).toEqual(want),
  );

  it("a table listed in the bindings belongs to its app", () => {
    const b = { tables: { Invoices: { app: "Books", role: "invoices" }, Staff: { app: " ", role: "people" } } };
    expect([
      ownerOf(b, "Invoices"),
      ownerOf(b, "Staff"),
      ownerOf(b, "Orders"),
      ownerOf(b, "toString"),
      ownerOf(null, "Invoices"),
    ]).toEqual(["Books", "the app", null, null, null]);
  });

  it("places the row and offers the steps its place allows", () => {
    expect(placeText({ index: 0, total: 3 })).toEqual({ text: "1 of 3", prev: false, next: true });
    expect(placeText({ index: 2, total: 3 })).toEqual({ text: "3 of 3", prev: true, next: false });
    expect(placeText(null)).toEqual({ text: "", prev: false, next: false });
  });
});

describe("the row form", () => {
  it("steps through the view, shows worked-out columns read-only and opens the row key dialog", async () => {
    api.copyRows.mockResolvedValue([["A-1", "2", "5", "10", "2026-01-01"]]);
    api.relationshipsGet.mockResolvedValue({
      links: [],
      lookups: [],
      rollups: [],
      derived: [{ table: "Orders", column: "Total" }],
    });
    const step = vi.fn();
    await mount({ place: { index: 1, total: 3 }, step, fields: { Made: def("Made", "created_on") } });
    await flush();
    expect(host.querySelector("header b")?.textContent).toBe("Row 2");
    expect(host.querySelector(".form-place")?.textContent).toBe("2 of 3");
    act(() => button("Previous row").click());
    act(() => button("Next row").click());
    expect(step.mock.calls).toEqual([["before"], ["after"]]);

    expect(lineOf("Total").textContent).toContain(" · worked out");
    expect(lineOf("Total").querySelector(".form-ro")?.textContent).toBe("10");
    expect(lineOf("Made").querySelector(".form-ro")).not.toBeNull();
    expect(lineOf("Qty").querySelector("input")).not.toBeNull();

    const choose = [...host.querySelectorAll("button")].find((b) => b.textContent === "Choose one…")!;
    act(() => choose.click());
    expect(document.body.querySelector('[role="dialog"]')?.getAttribute("aria-label")).toBe(
      "Which column names each row of “Orders”?",
    );
  });

  it("without a place there is no stepping; on an app's table every field is read-only, with no files or notes", async () => {
    api.copyRows.mockResolvedValue([["A-1", "2", "5", "10", ""]]);
    api.relationshipsGet.mockResolvedValue({});
    await mount({ app: "Books", fields: { Ref: def("Ref", "text", { names_rows: true }) } });
    await flush();
    expect(host.querySelector("header b")?.textContent).toBe("A-1");
    expect(button("Previous row").disabled && button("Next row").disabled).toBe(true);
    expect(host.textContent).toContain("This is Books's table, so it's shown here to read.");
    expect(host.querySelectorAll(".form-line input, .form-line select, .form-line textarea")).toHaveLength(0);
    expect(host.textContent).not.toContain("Files");
    expect(api.attachList).not.toHaveBeenCalled();
    expect(host.textContent).not.toContain("Open Books");
  });

  it("on an app's table offers “Open {App}”, which hands the app this row", async () => {
    api.copyRows.mockResolvedValue([["A-1", "2", "5", "10", ""]]);
    api.relationshipsGet.mockResolvedValue({});
    const openApp = vi.fn();
    await mount({ app: "Billing", openApp });
    await flush();
    expect(host.querySelector(".form-note")?.textContent).toBe(
      "This is Billing's table, so it's shown here to read. Open Billing to change it.",
    );
    act(() => [...host.querySelectorAll("button")].find((b) => b.textContent === "Open Billing")!.click());
    expect(openApp).toHaveBeenCalledWith({ Ref: "A-1", Qty: "2", Price: "5", Total: "10", Made: "" });
  });

  it("reads a binding's shape and key column", () => {
    const b = {
      tables: {
        Invoices: { app: "proof", role: "Invoices", shape: "core.invoice", core: { key: "no" } },
        Old: { app: "crm", role: "x" },
      },
    };
    expect(boundOf(b, "Invoices")).toEqual({ app: "proof", shape: "core.invoice", keyColumn: "no" });
    expect(boundOf(b, "Old")).toEqual({ app: "crm", shape: "", keyColumn: "" });
    expect(boundOf(b, "Orders")).toBeNull();
  });
});
