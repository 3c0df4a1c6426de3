// The set-up routine against a real workspace (kelvra-call --serve): made, found again, renamed, refused.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { bindingsOf, tableByShape, type AppDecl } from "../../../src/apps/frame/shapes";
import { resyncRollups, setUpApp } from "../../../src/apps/frame/setup";
import { PROOF_APP, PROOF_DECL, PROOF_NAME } from "../../../src/apps/proof/declaration";
import type { DatasetInfo } from "../../../src/base/table";

// Each case runs many commands on a real workspace; a loaded CI machine needs room.
vi.setConfig({ testTimeout: 180000, hookTimeout: 180000 });

const opts = { app: PROOF_APP, band: PROOF_NAME };
let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
const named = async (name: string) => (await tables()).find((t) => t.name === name);
const setUp = async (decl: AppDecl = PROOF_DECL) => setUpApp(decl, false, await tables(), opts);

describe.skipIf(!KELVRA_CALL)("setting up an app's tables", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("makes every table of a fresh workspace, columns in field order, no rows, in its tab group", async () => {
    const r = await setUp();
    expect(r.made.map((t) => t.name)).toEqual(PROOF_DECL.tables.map((t) => t.name));
    expect(r.added).toEqual([]);
    for (const decl of PROOF_DECL.tables) {
      const t = (await named(decl.name))!;
      expect(t.columns.map((c) => c.name)).toEqual(decl.fields.map((f) => f.column));
      expect(t.rows).toBe(0);
    }
    const b = bindingsOf(await ws.call("bindings_get"));
    expect(tableByShape(b, "core.invoice")).toBe("Invoices");
    expect(b["Invoices"]).toMatchObject({
      app: "proof",
      role: "Invoices",
      core: { key: "invoice_no", customer: "customer_id", total: "total" },
    });
    const rel = await ws.call("relationships_get");
    const billing = ["Customers", "Products", "Invoices", "Invoice items"];
    type L = { from_table: string; from_column: string; to_table: string; to_column: string };
    expect(
      rel.links
        .filter((l: L) => billing.includes(l.from_table))
        .map((l: L) => `${l.from_table}.${l.from_column}→${l.to_table}.${l.to_column}`)
        .sort(),
    ).toEqual([
      "Invoice items.invoice_no→Invoices.invoice_no",
      "Invoice items.sku→Products.sku",
      "Invoices.customer_id→Customers.customer_id",
    ]);
    const groups = await ws.call("tab_groups_get");
    const ids = (await tables()).map((t) => t.id);
    expect(JSON.stringify(groups)).toContain(PROOF_NAME);
    for (const id of ids) expect(JSON.stringify(groups)).toContain(id);
    const locks = JSON.stringify(await ws.call("locks_get"));
    expect(locks).toContain("invoice_no");
    // Run again: nothing new.
    const again = await setUp();
    expect(again.made).toEqual([]);
    expect(again.added).toEqual([]);
    expect((await tables()).length).toBe(PROOF_DECL.tables.length);
  });

  it("asked for examples, fills a table another app made empty, column by name, and leaves one with rows alone", async () => {
    await ws.call("create_table", { name: "Customers", columns: ["phone", "account_name", "customer_id"], rows: [] });
    await ws.call("create_table", {
      name: "Products",
      columns: ["sku", "product_name"],
      rows: [["OWN-1", "Kept as it is"]],
    });
    const r = await setUpApp(PROOF_DECL, true, await tables(), opts);
    expect(r.made.map((t) => t.name)).not.toContain("Customers");
    const cust = (await named("Customers"))!;
    const page = await ws.call("query_page", { req: { id: cust.id, offset: 0, limit: 10 } });
    const col = (c: string) => cust.columns.findIndex((x) => x.name === c);
    expect(
      (page.rows as string[][]).map((row) => [
        row[col("customer_id")],
        row[col("account_name")],
        row[col("phone")],
        row[col("email")],
      ]),
    ).toEqual([
      ["CUST-0001", "Harbour Lane Bakery", "555-0101", "orders@harbourlane.test"],
      ["CUST-0002", "Pine Street Dental", "555-0102", "office@pinestreet.test"],
    ]);
    expect((await named("Products"))!.rows).toBe(1);
    // Without examples an empty table stays empty.
    await ws.call("create_table", { name: "Spare", columns: ["a"], rows: [] });
    const other = await setUpApp(
      {
        ...PROOF_DECL,
        tables: [
          {
            ...PROOF_DECL.tables[0]!,
            name: "Spare",
            fields: [{ column: "a", kind: "text" }],
            examples: [["x"]],
            rollups: [],
          },
        ],
      },
      false,
      await tables(),
    );
    expect(other.made).toEqual([]);
    expect((await named("Spare"))!.rows).toBe(0);
  });

  it("finds a renamed table by its shape, and a renamed column through the binding's columns", async () => {
    await setUp();
    const inv = (await named("Invoices"))!;
    await ws.call("rename_table", { id: inv.id, name: "Bills out" });
    const noteAt = inv.columns.findIndex((c) => c.name === "note");
    await ws.call("rename_column", { id: inv.id, col: noteAt, name: "memo" });
    const b = bindingsOf(await ws.call("bindings_get"));
    await ws.call("binding_set", {
      table: "Bills out",
      app: "proof",
      role: "Invoices",
      columns: { note: "memo" },
      shape: "core.invoice",
      core: b["Invoices"]!.core,
    });
    const r = await setUp();
    expect(r.made).toEqual([]);
    expect(r.added).toEqual([]);
    expect((await tables()).map((t) => t.name).sort()).toEqual(
      PROOF_DECL.tables.map((t) => (t.name === "Invoices" ? "Bills out" : t.name)).sort(),
    );
    const rel = await ws.call("relationships_get");
    expect(
      rel.links.some(
        (l: { from_table: string; to_table: string }) => l.from_table === "Invoice items" && l.to_table === "Bills out",
      ),
    ).toBe(true);
    const defs = await ws.call("fields_get", { table: "Bills out" });
    expect(JSON.stringify(defs)).toContain('"memo"');
    expect(tableByShape(bindingsOf(await ws.call("bindings_get")), "core.invoice")).toBe("Bills out");
  });

  it("leaves a typed total alone and says so", async () => {
    await ws.call("create_table", {
      name: "Invoices",
      columns: ["invoice_no", "subtotal"],
      rows: [
        ["INV-1", "10"],
        ["INV-2", "20"],
      ],
    });
    const r = await setUp();
    expect(r.skipped).toContain(
      "“subtotal” on Invoices already has 2 values of its own, so it was left alone rather than being turned into a total.",
    );
    expect(r.added).toContain("Customer on Invoices");
    const inv = (await named("Invoices"))!;
    const page = await ws.call("query_page", { req: { id: inv.id, offset: 0, limit: 5 } });
    expect(JSON.stringify(page.rows)).toContain("20");
  });

  it("re-syncs a total whose declaration changed, and leaves the rest", async () => {
    await setUp();
    const newer: AppDecl = {
      tables: PROOF_DECL.tables.map((t) =>
        t.name === "Customers"
          ? { ...t, rollups: t.rollups!.map((r) => (r.column === "last_invoice" ? { ...r, op: "max" } : r)) }
          : t,
      ),
    };
    expect(await resyncRollups(PROOF_DECL, await tables())).toBe(0);
    expect(await resyncRollups(newer, await tables())).toBe(1);
    const rel = await ws.call("relationships_get");
    expect(rel.rollups.find((r: { column: string }) => r.column === "last_invoice").op).toBe("max");
  });

  it("binds one table per shape", async () => {
    await setUp();
    await ws.call("create_table", { name: "Old invoices", columns: ["invoice_no"] });
    await ws.call("binding_set", {
      table: "Old invoices",
      app: "proof",
      role: "Invoices",
      columns: {},
      shape: "core.invoice",
    });
    const b = bindingsOf(await ws.call("bindings_get"));
    expect(tableByShape(b, "core.invoice")).toBe("Old invoices");
    expect(b["Invoices"]).toBeUndefined();
  });

  it("says what an enriching table has nowhere to go", async () => {
    const decl: AppDecl = {
      tables: [
        ...PROOF_DECL.tables,
        { name: "Loyalty", provides: "enriches", key: "card", fields: [{ column: "card", kind: "text" }] },
      ],
    };
    const r = await setUp(decl);
    expect(r.skipped).toContain("Loyalty — nothing here holds these records yet");
    expect(await named("Loyalty")).toBeUndefined();
  });

  it("ends with the refusal when a closed table holds a name it must make", async () => {
    const t = await ws.call("create_table", { name: "Invoices", columns: ["kept"], rows: [["mine"]] });
    await ws.call("close_dataset", { id: t.id });
    await expect(setUp()).rejects.toThrow("There's already a table called “Invoices”.");
    const closed: DatasetInfo[] = await ws.call("list_closed");
    expect(closed.find((x) => x.name === "Invoices")!.columns.map((c) => c.name)).toEqual(["kept"]);
  });
});
