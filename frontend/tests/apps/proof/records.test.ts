// The record helpers against a real workspace: a record and its lines written, read back, edited and turned into products.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { setUpApp } from "../../../src/apps/frame/setup";
import { makeProducts, readRecord, saveEdits, saveNewRecord, type ItemizeSpec } from "../../../src/apps/frame/records";
import { PROOF_APP, PROOF_DECL, PROOF_NAME } from "../../../src/apps/proof/declaration";
import type { FieldDef } from "../../../src/fields/kinds";
import type { DatasetInfo } from "../../../src/base/table";

// Each case runs many commands on a real workspace; a loaded CI machine needs room.
vi.setConfig({ testTimeout: 180000, hookTimeout: 180000 });

let ws: Served;
const table = async (name: string): Promise<DatasetInfo> =>
  ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === name)!;
const rows = async (name: string) => {
  const t = await table(name);
  return ((await ws.call("query_page", { req: { id: t.id, offset: 0, limit: 100 } })) as { rows: string[][] }).rows;
};
async function spec(): Promise<ItemizeSpec> {
  const info = await table("Invoice items");
  const defs: Record<string, FieldDef> = {};
  for (const d of (await ws.call("fields_get", { table: "Invoice items" })) as FieldDef[]) defs[d.column] = d;
  return {
    info,
    defs,
    keyColumn: "item_no",
    via: "invoice_no",
    prefill: { sku: [{ from: "unit_price", into: "unit_price" }] },
    each: ["quantity", "unit_price"],
  };
}

describe.skipIf(!KELVRA_CALL)("records with lines", () => {
  beforeEach(async () => {
    ws = serve();
    await setUpApp(PROOF_DECL, false, [], { app: PROOF_APP, band: PROOF_NAME });
  });
  afterEach(async () => ws.stop());

  it("writes a record and its lines, reads them back, and saves only what changed", async () => {
    const inv = await table("Invoices");
    const itemize = await spec();
    await saveNewRecord({
      table: inv,
      keyColumn: "invoice_no",
      values: { invoice_no: "A-1", customer_id: "C1", status: "Draft" },
      itemize,
      lines: [
        { sku: "S1", quantity: "2", unit_price: "10", description: "Visit (T-104)" },
        { sku: "", quantity: "", description: "" },
        { sku: "", quantity: "1", description: "Travel" },
      ],
    });
    await saveNewRecord({
      table: inv,
      keyColumn: "invoice_no",
      values: { invoice_no: "a-1", customer_id: "C2" },
      itemize,
      lines: [{ sku: "S9", quantity: "9" }],
    });
    const got = (await readRecord({ table: inv, keyColumn: "invoice_no", key: "A-1", itemize }))!;
    expect(got.values["customer_id"]).toBe("C1");
    expect(got.lines.map((l) => [l["item_no"] !== "", l["invoice_no"], l["sku"], l["__oneoff"] ?? ""])).toEqual([
      [true, "A-1", "S1", ""],
      [true, "A-1", "", "1"],
    ]);
    expect(got.lines.every((l) => /^\d+$/.test(l["__rid"] ?? ""))).toBe(true);
    expect(new Set(got.lines.map((l) => l["item_no"])).size).toBe(2);
    expect(
      (await readRecord({ table: inv, keyColumn: "invoice_no", key: "a-1", itemize }))!.lines.map((l) => l["sku"]),
    ).toEqual(["S9"]);

    ws.sent.length = 0;
    const lines = got.lines.map((l) => ({ ...l }));
    lines[0]!["description"] = "Repair visit";
    lines.pop();
    const r = await saveEdits({
      table: inv,
      rid: got.rid,
      columns: ["customer_id", "status", "note"],
      values: { ...got.values, status: "Open" },
      before: got.values,
      key: "A-1",
      itemize,
      linesBefore: got.lines,
      lines,
    });
    expect(r.linesChanged).toBe(true);
    const sets = ws.sent
      .filter((s) => s.cmd === "set_cells")
      .map((s) => (s.args as { req: { edits: unknown[] } }).req.edits);
    expect(sets).toEqual([
      [{ rid: got.rid, col: 3, value: "Open" }],
      [{ rid: Number(got.lines[0]!["__rid"]), col: 6, value: "Repair visit (T-104)" }],
    ]);
    const after = (await readRecord({ table: inv, keyColumn: "invoice_no", key: "A-1", itemize }))!;
    expect(after.values["status"]).toBe("Open");
    expect(after.lines.map((l) => l["description"])).toEqual(["Repair visit (T-104)"]);
    expect((await readRecord({ table: inv, keyColumn: "invoice_no", key: "a-1", itemize }))!.lines.length).toBe(1);
    expect(await readRecord({ table: inv, keyColumn: "invoice_no", key: "A-2", itemize })).toBeNull();
  });

  it("turns a kept one-off line into a product the line then names", async () => {
    const itemize = await spec();
    const rel = await ws.call("relationships_get");
    const tables = (await ws.call("list_datasets")) as DatasetInfo[];
    const out = await makeProducts({
      itemize,
      links: rel.links,
      tables,
      lines: [
        { sku: "", description: "Gutter clean", unit_price: "80.00", unit: "visit", __keep: "1", __oneoff: "1" },
        { sku: "", description: "Left alone", __oneoff: "1" },
      ],
    });
    expect(out[0]!["sku"]).not.toBe("");
    expect(out[0]!["description"]).toBe("");
    expect(out[0]!["__keep"]).toBeUndefined();
    expect(out[1]!["description"]).toBe("Left alone");
    expect(await rows("Products")).toEqual([[out[0]!["sku"], "Gutter clean", "80.00", "visit", "Yes"]]);
  });
});
