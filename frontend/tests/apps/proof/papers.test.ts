// The papers on the test app's tables in a real workspace (kelvra-call --serve): the lines' rollup and the tax stored exactly.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { setUpApp } from "../../../src/apps/frame/setup";
import { PROOF_APP, PROOF_NAME } from "../../../src/apps/proof/declaration";
import { PROOF_FULL_DECL } from "../../../src/apps/proof/papersDecl";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 180000, hookTimeout: 180000 });

let ws: Served;
const table = async (name: string): Promise<DatasetInfo> =>
  ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === name)!;
const append = async (name: string, values: Record<string, string>[]) => {
  const t = await table(name);
  await ws.call("append_rows", { req: { id: t.id, rows: values.map((v) => t.columns.map((c) => v[c.name] ?? "")) } });
};

describe.skipIf(!KELVRA_CALL)("stored invoice figures", () => {
  beforeEach(async () => {
    ws = serve();
    await setUpApp(PROOF_FULL_DECL, false, [], { app: PROOF_APP, band: PROOF_NAME });
  });
  afterEach(async () => ws.stop());

  it("rounds the lines' products and the tax half away from zero on the figures as written", async () => {
    const cases: [string, string, [string, string][], string, string][] = [
      ["A", "0", [["1.15", "0.50"]], "0.58", "0"],
      ["B", "7", [["1", "64.50"]], "64.5", "4.52"],
      ["C", "5", [["1", "20.10"]], "20.1", "1.01"],
      [
        "D",
        "6.35",
        [
          ["1", "150.00"],
          ["1", "125.00"],
          ["3", "45.00"],
        ],
        "410.0",
        "26.04",
      ],
      ["E", "1", [["-4.515", "1"]], "-4.52", "-0.05"],
    ];
    await append(
      "Invoices",
      cases.map(([no, rate]) => ({ invoice_no: no, customer_id: "C1", status: "Open", tax_rate: rate })),
    );
    await append(
      "Invoice items",
      cases.flatMap(([no, , lines]) =>
        lines.map(([q, p], i) => ({ item_no: `${no}-${i}`, invoice_no: no, sku: "S1", quantity: q, unit_price: p })),
      ),
    );
    await ws.call("lookups_refresh_dependents", { changedTable: "Invoice items" });
    const inv = await table("Invoices");
    const cols = inv.columns.map((c) => c.name);
    const page = (await ws.call("query_page", { req: { id: inv.id, offset: 0, limit: 10 } })) as { rows: string[][] };
    const got = page.rows.map((r) => [
      r[cols.indexOf("invoice_no")],
      Number(r[cols.indexOf("subtotal")]),
      Number(r[cols.indexOf("tax")]),
    ]);
    expect(got).toEqual(cases.map(([no, , , sub, tax]) => [no, Number(sub), Number(tax)]));
  });
});
