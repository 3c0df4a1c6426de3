// The link dialog's guesses, the link picker's keys and texts, and the worked-out column dialog's names and preview.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";
import type { DatasetInfo } from "../../src/base/table";
import { LinkDialog } from "../../src/relations/LinkDialog";
import { LinkPicker } from "../../src/relations/LinkPicker";
import { WorkedDialog } from "../../src/relations/WorkedDialog";
import {
  NO_RELATIONSHIPS,
  columnName,
  dependants,
  derivedName,
  guessMatch,
  guessTarget,
  pickerPlace,
  previewLine,
  pullName,
  rollupName,
  type Relationships,
} from "../../src/relations/relations";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const tbl = (id: string, name: string, cols: [string, string?][]): DatasetInfo => ({
  id,
  name,
  columns: cols.map(([n, type]) => ({ name: n, type: type ?? "text", tag: "" })),
  rows: 3,
  segments: [],
  kind: "data",
});
const products = tbl("p", "Products", [["sku"], ["name"]]);
const customers = tbl("c", "Customers", [["customer_id"], ["name"]]);
const invoices = tbl("i", "Invoices", [["number"], ["customer"], ["amount", "number"]]);
const cols = (t: DatasetInfo) => ({ name: t.name, columns: t.columns });
const pause = () => act(() => new Promise((r) => setTimeout(r, 160)));
const text = () => document.body.textContent ?? "";
const key = (el: Element, k: string) =>
  act(() => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
const pickEl = (label: string) => document.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)!;
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label)!;

describe("link dialog guesses", () => {
  it("chooses the table a column points at", () => {
    const cases: [string, DatasetInfo[], string | null, string | null][] = [
      // customer_id begins with customer: Customers, though Products comes first.
      ["customer", [products, customers], null, "Customers"],
      // A column named exactly like c wins over the prefix test.
      ["customer", [customers, tbl("x", "People", [["Customer "]])], null, "People"],
      // A column named id passes the second test for any column: the first such table wins.
      ["vendor", [products, tbl("v", "Things", [["id"]]), tbl("w", "Vendors", [["vendor_code"]])], null, "Things"],
      ["zzz", [products, customers], null, "Products"],
      ["customer", [products, customers], "Products", "Products"],
      ["customer", [], null, null],
    ];
    for (const [c, candidates, existing, want] of cases)
      expect(guessTarget(c, candidates.map(cols), existing), c).toBe(want);
  });

  it("chooses what to match on and what to show", () => {
    expect(guessMatch("customer", customers.columns)).toEqual({ match: "customer_id", show: "name" });
    expect(guessMatch("Name", customers.columns)).toEqual({ match: "name", show: "customer_id" });
    expect(guessMatch("x", tbl("q", "Q", [["amount", "number"], ["Code "], ["total", "number"]]).columns)).toEqual({
      match: "Code ",
      show: "amount",
    });
    expect(guessMatch("x", [])).toEqual({ match: "", show: "" });
  });

  it("sets the link up with the guesses and says so; with no other table it explains", async () => {
    const api = { linkSet: vi.fn(async () => NO_RELATIONSHIPS), linkRemove: vi.fn() };
    const say = vi.fn();
    const changed = vi.fn();
    const close = vi.fn();
    act(() =>
      root.render(
        createElement(LinkDialog, {
          api,
          table: invoices,
          column: "customer",
          tables: [invoices, products, customers],
          existing: null,
          say,
          changed,
          close,
        }),
      ),
    );
    expect(pickEl("Points at").value).toBe("Customers");
    expect(pickEl("Matching on").value).toBe("customer_id");
    expect(pickEl("Show").value).toBe("name");
    act(() => button("Create link").click());
    await flush();
    expect(api.linkSet).toHaveBeenCalledWith({
      from_table: "Invoices",
      from_column: "customer",
      to_table: "Customers",
      to_column: "customer_id",
      display: "name",
      broken: false,
    });
    expect(say).toHaveBeenCalledWith("“customer” now links to Customers");
    expect(changed).toHaveBeenCalled();
    expect(close).toHaveBeenCalled();

    act(() =>
      root.render(
        createElement(LinkDialog, {
          api,
          table: invoices,
          column: "customer",
          tables: [invoices],
          existing: null,
          say,
          changed,
          close,
        }),
      ),
    );
    expect(text()).toContain("You need another table open to link to. Open or import one first.");
  });

  it("keeps the dialog open with the refusal's sentence", async () => {
    const api = {
      linkSet: vi.fn(async () => Promise.reject(new Error("Pick the column that holds the link."))),
      linkRemove: vi.fn(),
    };
    const close = vi.fn();
    act(() =>
      root.render(
        createElement(LinkDialog, {
          api,
          table: invoices,
          column: "customer",
          tables: [invoices, customers],
          existing: null,
          say: vi.fn(),
          changed: vi.fn(),
          close,
        }),
      ),
    );
    act(() => button("Create link").click());
    await flush();
    expect(text()).toContain("Pick the column that holds the link.");
    expect(close).not.toHaveBeenCalled();
  });
});

describe("link picker", () => {
  const choices = [
    { key: "C-1", label: "Acme" },
    { key: "C-2", label: "Brill" },
    { key: "C-3", label: "C-3" },
  ];
  const mount = (answer: (q: string) => unknown, value = "", extras?: { label: string; run: () => void }[]) => {
    const api = { linkChoices: vi.fn(async (_t: string, _c: string, q: string) => answer(q)) };
    const done = vi.fn();
    act(() =>
      root.render(
        createElement(LinkPicker, {
          api,
          fromTable: "Invoices",
          fromColumn: "customer",
          toTable: "Customers",
          value,
          done,
          ...(extras ? { extras } : {}),
        }),
      ),
    );
    return { api, done, box: host.querySelector("input")! };
  };
  const type = (box: HTMLInputElement, v: string) =>
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(box, v);
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const hi = () => document.querySelector(".lp-item.hi .lp-label")?.textContent ?? null;

  it("asks with the text after a pause, highlights the current value, moves and commits keys", async () => {
    const { api, done, box } = mount(() => choices, "C-2");
    await pause();
    expect(api.linkChoices).toHaveBeenCalledWith("Invoices", "customer", "C-2", 50, null);
    expect(text()).toContain("Pick from Customers");
    expect(hi()).toBe("Brill");
    // Label and key both show when they differ; the current value is marked.
    expect(document.querySelector(".lp-item.current")?.textContent).toBe("BrillC-2✓");
    expect(document.querySelectorAll(".lp-key")).toHaveLength(2);
    key(box, "ArrowDown");
    key(box, "ArrowDown");
    expect(hi()).toBe("C-3");
    for (let i = 0; i < 4; i++) key(box, "ArrowUp");
    expect(hi()).toBe("Acme");
    key(box, "Enter");
    expect(done).toHaveBeenCalledWith("C-1");
    expect(text()).toContain("↑↓ to move · Enter to choose · Esc to cancel");
  });

  it("has no highlight when the current value is not a choice; Escape cancels", async () => {
    const { done, box } = mount(() => choices, "C-9");
    await pause();
    expect(hi()).toBeNull();
    key(box, "Escape");
    expect(done).toHaveBeenCalledWith(null);
  });

  it("says when nothing matches and keeps the typed text on Enter; an empty table says so", async () => {
    const { api, done, box } = mount((q) => (q === "" ? [] : q === "ac" ? choices.slice(0, 1) : []));
    await pause();
    expect(text()).toContain("Customers has no rows to link to yet.");
    type(box, "ac");
    await pause();
    expect(hi()).toBe("Acme");
    type(box, "zz");
    await pause();
    expect(text()).toContain("Nothing in Customers matches. Press Enter to keep “zz” anyway.");
    expect(api.linkChoices).toHaveBeenCalledTimes(3);
    key(box, "Enter");
    expect(done).toHaveBeenCalledWith("zz");
  });

  it("ignores an answer to a text that was typed over", async () => {
    let release: (v: unknown) => void = () => undefined;
    const api = {
      linkChoices: vi.fn((_t: string, _c: string, q: string) =>
        q === "a" ? new Promise((r) => (release = r)) : Promise.resolve([{ key: "B-1", label: "Bee" }]),
      ),
    };
    act(() =>
      root.render(
        createElement(LinkPicker, {
          api,
          fromTable: "T",
          fromColumn: "c",
          toTable: "Customers",
          value: "a",
          done: vi.fn(),
        }),
      ),
    );
    await pause();
    const box = host.querySelector("input")!;
    type(box, "b");
    await pause();
    await act(async () => release([{ key: "A-1", label: "Old" }]));
    expect(text()).toContain("Bee");
    expect(text()).not.toContain("Old");
  });

  it("with extras: they show once typed, the empty line names the table, Enter runs the first", async () => {
    const run = vi.fn();
    const { done, box } = mount(() => [], "", [{ label: "Add a customer", run }]);
    await pause();
    expect(text()).not.toContain("Add a customer");
    type(box, "zz");
    await pause();
    expect(text()).toContain("No customers match “zz”.");
    expect(text()).toContain("Add a customer");
    key(box, "Enter");
    expect(run).toHaveBeenCalledWith("zz");
    expect(done).toHaveBeenCalledWith(null);
  });

  it("an extra with a form is always listed, filled from the typed text, and commits the new key", async () => {
    const submit = vi.fn(async (v: Record<string, string>) => (v["name"] === "Gone" ? null : "C-9"));
    const extra = {
      label: "New customer",
      form: { title: "A new customer", fields: [{ name: "name", label: "Name" }], button: "Add", submit },
    };
    const api = { linkChoices: vi.fn(async () => []) };
    const done = vi.fn();
    act(() =>
      root.render(
        createElement(LinkPicker, {
          api,
          fromTable: "Invoices",
          fromColumn: "customer",
          toTable: "Customers",
          value: "",
          done,
          extras: [extra],
        }),
      ),
    );
    await pause();
    expect(document.querySelector(".lp-item.extra")?.textContent).toBe("New customernew");
    const box = host.querySelector("input")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(box, "Gone");
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await pause();
    key(box, "Enter");
    const field = document.querySelector<HTMLInputElement>(".lp-form input")!;
    expect(field.value).toBe("Gone");
    await act(async () => button("Add").click());
    expect(text()).toContain("It couldn't be added — is the table still there?");
    expect(done).not.toHaveBeenCalled();
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "Zed");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => button("Add").click());
    expect(submit).toHaveBeenLastCalledWith({ name: "Zed" });
    expect(done).toHaveBeenCalledWith("C-9");
  });

  it("opens under the cell when there is room or near the top, within the window", () => {
    const win = { w: 1000, h: 800 };
    expect(pickerPlace({ left: 900, top: 100, bottom: 122, width: 120 }, win)).toEqual({
      left: 644,
      width: 340,
      below: true,
    });
    expect(pickerPlace({ left: 2, top: 700, bottom: 722, width: 400 }, win)).toEqual({
      left: 8,
      width: 400,
      below: false,
    });
    expect(pickerPlace({ left: 20, top: 200, bottom: 600, width: 10 }, { w: 1000, h: 700 }).below).toBe(true);
  });
});

describe("worked-out columns", () => {
  it("previews each op, blanks as 0 and a quotient by 0 as blank", () => {
    const cases: [Parameters<typeof previewLine>, string][] = [
      [["quotient", "10", "0", false], "10 ÷ 0 = (blank)"],
      [["quotient", "10", "", false], "10 ÷ (blank) = (blank)"],
      [["quotient", "1", "3", false], "1 ÷ 3 = 0.3333333333"],
      [["product", "$1,200", "3", true], "$1,200 × 3 = 3,600.00"],
      [["sum", "", "n/a", false], "0 + n/a = 0"],
      [["difference", "5", "7.5", false], "5 − 7.5 = -2.5"],
      [["percent_of", "200", "15", false], "200 % of 15 = 30"],
    ];
    for (const [args, want] of cases) expect(previewLine(...args)).toBe(want);
  });

  it("names the new column, and pulled-in columns that would clash", () => {
    expect(derivedName("percent_of", "unit_price", "tax")).toBe("Tax% of Unit price");
    expect(derivedName("product", "qty", "price")).toBe("Qty × Price");
    expect(rollupName("sum", "amount", "Invoices")).toBe("total of Amount from Invoices");
    expect(rollupName("count", "amount", "Invoices")).toBe("number of Invoices");
    expect(columnName("  my \t total  ", "x")).toBe("my total");
    expect(columnName("", "a".repeat(70))).toHaveLength(60);
    expect(pullName("name", "Customers", ["Name", "customer"])).toBe("name (Customers)");
    expect(pullName("city", "Customers", ["Name"])).toBe("city");
  });

  it("follows lookups and rollups through the chain; frozen and broken ones don't follow", () => {
    const rel: Relationships = {
      links: [
        {
          from_table: "Invoices",
          from_column: "customer",
          to_table: "Customers",
          to_column: "id",
          display: "",
          broken: false,
        },
      ],
      lookups: [
        { table: "Invoices", column: "city", via: "customer", field: "city", frozen: false, broken: false },
        { table: "Invoices", column: "old", via: "customer", field: "x", frozen: true, broken: false },
      ],
      rollups: [
        {
          table: "Customers",
          column: "total",
          from_table: "Invoices",
          via_column: "customer",
          op: "sum",
          field: "amount",
          field2: "",
          skip_column: "",
          skip_value: "",
          filters: [],
          broken: false,
        },
        {
          table: "Regions",
          column: "n",
          from_table: "Customers",
          via_column: "region",
          op: "count",
          field: "",
          field2: "",
          skip_column: "",
          skip_value: "",
          filters: [],
          broken: true,
        },
      ],
      derived: [],
    };
    expect(dependants(rel, "Customers")).toEqual(["Invoices", "Customers"]);
    expect(dependants(rel, "Invoices")).toEqual(["Customers", "Invoices"]);
    expect(dependants(rel, "Regions")).toEqual([]);
    expect(dependants({ ...rel, lookups: [rel.lookups[1]!] }, "Customers")).toEqual([]);
  });

  const dialogApi = () => ({
    queryPage: vi.fn(async () => ({
      rids: [null, 1, 2],
      rows: [
        ["band", "", ""],
        ["10", "0", ""],
        ["4", "2", ""],
      ],
      segs: [{ id: "s" }, null, null],
    })),
    addColumn: vi.fn(async (_id: string, at: number, name: string) => ({
      ...invoices,
      columns: [...invoices.columns.slice(0, at), { name, type: "text", tag: "" }, ...invoices.columns.slice(at)],
    })),
    workedDerivedSet: vi.fn(async () => null),
    workedRollupSet: vi.fn(async () => null),
    fieldRetype: vi.fn(async () => null),
    fieldsGet: vi.fn(async () => []),
  });
  const tally = tbl("t", "Tally", [["a"], ["b"], ["total"]]);

  it("previews the first real rows, refuses a clashing name, adds and sets up a derived column", async () => {
    const api = dialogApi();
    const say = vi.fn();
    const applyInfo = vi.fn();
    act(() =>
      root.render(
        createElement(WorkedDialog, {
          api,
          mode: "derived",
          table: tally,
          after: 1,
          tables: [tally],
          rel: NO_RELATIONSHIPS,
          say,
          applyInfo,
          changed: vi.fn(),
          close: vi.fn(),
        }),
      ),
    );
    await flush();
    act(() => {
      pickEl("Operation").value = "quotient";
      pickEl("Operation").dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(document.querySelector('[aria-label="Preview"]')?.textContent).toBe("10 ÷ 0 = (blank) · 4 ÷ 2 = 2");
    const name = document.querySelector<HTMLInputElement>('input[aria-label="New column name"]')!;
    expect(name.placeholder).toBe("A ÷ B");
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(name, "Total");
      name.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => button("Add column").click());
    await flush();
    expect(text()).toContain("There's already a column called “Total”. Give this one another name.");
    expect(api.addColumn).not.toHaveBeenCalled();
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(name, "Ratio");
      name.dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => button("Add column").click());
    await flush();
    expect(api.addColumn).toHaveBeenCalledWith("t", 2, "Ratio");
    expect(api.workedDerivedSet).toHaveBeenCalledWith({
      table: "Tally",
      column: "Ratio",
      op: "quotient",
      field: "a",
      field2: "b",
      broken: false,
    });
    expect(say).toHaveBeenCalledWith("Added “Ratio”. Kelvra keeps it worked out as the figures change.");
  });

  it("explains a total from linked rows when nothing links here, with Add disabled; else sets the rollup up", async () => {
    const api = dialogApi();
    const base = {
      api,
      mode: "rollup" as const,
      table: customers,
      after: 5,
      say: vi.fn(),
      applyInfo: vi.fn(),
      changed: vi.fn(),
      close: vi.fn(),
    };
    act(() =>
      root.render(createElement(WorkedDialog, { ...base, tables: [customers, invoices], rel: NO_RELATIONSHIPS })),
    );
    expect(text()).toContain("No other table links to “Customers” yet.");
    expect(button("Add column").disabled).toBe(true);

    const rel: Relationships = {
      ...NO_RELATIONSHIPS,
      links: [
        {
          from_table: "Invoices",
          from_column: "customer",
          to_table: "Customers",
          to_column: "customer_id",
          display: "",
          broken: false,
        },
      ],
    };
    act(() => root.render(createElement(WorkedDialog, { ...base, key: "r", tables: [customers, invoices], rel })));
    await flush();
    expect(pickEl("Column").value).toBe("number");
    act(() => {
      pickEl("Column").value = "amount";
      pickEl("Column").dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(document.querySelector<HTMLInputElement>('input[aria-label="New column name"]')!.placeholder).toBe(
      "total of Amount from Invoices",
    );
    act(() => button("Add column").click());
    await flush();
    expect(api.addColumn).toHaveBeenCalledWith("c", 2, "total of Amount from Invoices");
    expect(api.workedRollupSet).toHaveBeenCalledWith({
      table: "Customers",
      column: "total of Amount from Invoices",
      from_table: "Invoices",
      via_column: "customer",
      op: "sum",
      field: "amount",
      field2: "",
      skip_column: "",
      skip_value: "",
      filters: [],
      broken: false,
    });
  });
});

describe("a linked field on the row form", () => {
  it("shows the linked row's label, opens the picker and saves the chosen key", async () => {
    const { FormInput } = await import("../../src/rowform/FormInput");
    const api = {
      linkResolve: vi.fn(async () => ({ "C-1": "Acme" })),
      linkChoices: vi.fn(async () => [
        { key: "C-1", label: "Acme" },
        { key: "C-2", label: "Brill" },
      ]),
    };
    const save = vi.fn();
    const link = { api, fromTable: "Invoices", fromColumn: "customer", toTable: "Customers" };
    act(() =>
      root.render(
        createElement(FormInput, { def: undefined, value: " C-1 ", readOnly: false, save, label: "Customer", link }),
      ),
    );
    await flush();
    expect(api.linkResolve).toHaveBeenCalledWith("Invoices", "customer", ["C-1"]);
    const b = host.querySelector<HTMLButtonElement>('button[aria-label="Customer"]')!;
    expect(b.textContent).toBe("Acme");
    act(() => b.click());
    await pause();
    const brill = [...document.querySelectorAll(".lp-item")].find((e) => e.textContent?.startsWith("Brill"))!;
    act(() => (brill as HTMLElement).click());
    expect(save).toHaveBeenCalledWith("C-2");

    act(() =>
      root.render(
        createElement(FormInput, { def: undefined, value: "", readOnly: false, save, label: "Customer", link }),
      ),
    );
    expect(host.textContent).toBe("Choose from Customers…");
  });
});

describe("the linked-record card", () => {
  it("shows the row, says when rows share the value, and opens the other table or says it isn't open", async () => {
    const { LinkedRecord } = await import("../../src/relations/LinkedRecord");
    const api = {
      linkPeek: vi.fn(async () => ({
        table: "Customers",
        key: "C-1",
        label: "Acme",
        fields: [
          { name: "customer_id", value: "C-1" },
          { name: "city", value: " " },
        ],
        matches: 2,
      })),
    };
    const say = vi.fn();
    const close = vi.fn();
    let open = true;
    const openIn = vi.fn(() => open);
    act(() =>
      root.render(
        createElement(LinkedRecord, {
          api,
          fromTable: "Invoices",
          fromColumn: "customer",
          toTable: "Customers",
          value: "C-1",
          openIn,
          say,
          close,
        }),
      ),
    );
    expect(text()).toContain("Loading…");
    await flush();
    expect(api.linkPeek).toHaveBeenCalledWith("Invoices", "customer", "C-1");
    expect(text()).toContain("2 rows in Customers share this value. Showing the first.");
    expect([...document.querySelectorAll(".link-record dt, .link-record dd")].map((e) => e.textContent)).toEqual([
      "Customer id",
      "C-1",
      "City",
      "—",
    ]);
    act(() => button("Open in Customers").click());
    expect(say).toHaveBeenLastCalledWith("Showing C-1 in Customers");
    expect(close).toHaveBeenCalledTimes(1);
    open = false;
    act(() => button("Open in Customers").click());
    expect(say).toHaveBeenLastCalledWith("“Customers” isn't open in this workspace.");
    key(document.body, "Escape");
    expect(close).toHaveBeenCalledTimes(2);
  });
});
