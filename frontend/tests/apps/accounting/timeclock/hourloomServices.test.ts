// Services and invoice totals shared with Hourloom on a real CRM workspace: the dry run, sharing, services added there, later looks.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../shared/timeclock/givenSections";
import { KELVRA_CALL, serve, type Served } from "../../../support/serve";
import { FakeHourloom } from "../../../support/hourloomFake";
import { catchProofs, runOnState as run, tablesOf } from "../../shared/timeclock/hourloomTables";
import { connect } from "../../../../src/apps/shared/timeclock";
import { readWs } from "../../../../src/apps/shared/timeclock";
import { look } from "../../../../src/apps/shared/timeclock";
import {
  addToProducts,
  leaveThere,
  servicesDryRun,
  shareServices,
} from "../../../../src/apps/accounting/timeclock/services";
import { loadState, saveState } from "../../../../src/apps/shared/timeclock";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let ws: Served;
let hl: FakeHourloom;
const { add, read, setCell, setUpApp } = tablesOf(() => ws);
const putsTo = (path: string) =>
  hl.puts.filter((p) => p.path === path).flatMap((p) => (p.body as { items?: Record<string, any>[] }).items ?? []);

describe.skipIf(!KELVRA_CALL)("customers and services shared with Hourloom", () => {
  beforeEach(async () => {
    ws = serve();
    hl = new FakeHourloom();
    hl.install(ws);
    localStorage.clear();
    await setUpApp("crm");
    await connect("good-key", "");
  });
  afterEach(async () => ws.stop());

  it("dry-runs services, shares, adds Hourloom's own, and sends issued invoices' totals", async () => {
    await add("Products", [
      { sku: "MOW", product_name: "Mowing", unit_price: "45.5", unit: "visit", active: "Yes" },
      { sku: "OLD", product_name: "Old thing", unit_price: "10", active: "No" },
      { sku: "RET", product_name: "Retired later", unit_price: "-3", active: "Yes" },
    ]);
    hl.services = [
      { id: "hs-1", name: "mowing", price: 40, active: true },
      { id: "hs-2", name: "Gutter clean (2-storey)", unit: "house", price: 120.5, active: true },
      { id: "hs-3", name: "Snow", price: 60, active: true },
    ];
    const d = await servicesDryRun(await readWs(), await loadState());
    expect(d.linking).toEqual([{ key: "MOW", name: "Mowing", unit: "visit", price: 45.5, had: "Hourloom had 40.00" }]);
    expect(d.adding.map((a) => a.key)).toEqual(["RET"]);
    expect(d.notInUse).toBe(1);
    expect(d.onlyThere.map((x) => x.id)).toEqual(["hs-2", "hs-3"]);
    await run((r) => shareServices(r));
    const sent = putsTo("/v1/services");
    expect(sent.map((i) => [i["ref"], i["price"], i["unit"]])).toEqual([
      ["MOW", 45.5, "visit"],
      ["RET", 0, null],
    ]);

    // Asked: one goes onto Products, one is left there.
    const w = await readWs();
    const s = await loadState();
    expect(await addToProducts(s, w, "hs-2")).toBe(
      "Gutter clean (2-storey) is on Products as GUTTER-CLEAN-2-STOREY, and its price is Kelvra's from now on.",
    );
    expect(leaveThere(s, "hs-3")).toBe("Snow stays in Hourloom. It isn't in the books until you add it to Products.");
    expect(await addToProducts(s, w, "hs-9")).toBe("That service isn't in Hourloom any more.");
    await saveState(s);
    expect((await read("Products")).find((p) => p["sku"] === "GUTTER-CLEAN-2-STOREY")).toMatchObject({
      product_name: "Gutter clean (2-storey)",
      unit_price: "120.50",
      unit: "house",
      active: "Yes",
    });
    expect(putsTo("/v1/services").find((i) => i["ref"] === "GUTTER-CLEAN-2-STOREY")).toMatchObject({
      hourloom_id: "hs-2",
      active: true,
    });

    // Retiring a sent product sends it not in use; later looks send nothing more.
    hl.puts.length = 0;
    const ret = (await read("Products")).find((p) => p["sku"] === "RET")!;
    await setCell("Products", ret["__rid"], "active", "No");
    expect((await look()).text).toBe("Sent 1 change to services.");
    expect(putsTo("/v1/services")).toEqual([expect.objectContaining({ ref: "RET", active: false })]);

    // Totals: issued invoices of paired customers only; a void one only once it was sent.
    await add("Customers", [
      { customer_id: "C-1", account_name: "Paired", email: "p@x.test", status: "Active" },
      { customer_id: "C-2", account_name: "Not shared", status: "Active" },
    ]);
    const st = await loadState();
    st["custPaired"] = { "hc-1": "C-1" };
    st.sendTotals = true;
    await saveState(st);
    await add("Invoices", [
      { invoice_no: "INV-1", customer_id: "C-1", invoice_date: "2026-07-01", status: "Open" },
      { invoice_no: "INV-2", customer_id: "C-1", invoice_date: "2026-07-02", status: "Draft" },
      { invoice_no: "INV-3", customer_id: "C-2", invoice_date: "2026-07-03", status: "Open" },
      { invoice_no: "INV-4", customer_id: "C-1", invoice_date: "2026-07-04", status: "Void" },
    ]);
    await add("Invoice items", [
      { item_no: "L1", invoice_no: "INV-1", description: "Work", quantity: "2", unit_price: "50.25" },
    ]);
    await ws.call("lookups_refresh_dependents", { changedTable: "Invoice items" });
    hl.putAnswer["/v1/invoices"] = (b: { items: { ref: string }[] }) => ({
      results: b.items.map((i) => ({ ref: i.ref, result: "create" })),
    });
    hl.puts.length = 0;
    expect((await look()).text).toBe("Sent 1 invoice total for job costing.");
    expect(putsTo("/v1/invoices")).toEqual([
      { ref: "INV-1", customer_ref: "C-1", date: "2026-07-01", subtotal: 100.5, void: false },
    ]);
    const inv = (await read("Invoices")).find((i) => i["invoice_no"] === "INV-1")!;
    await setCell("Invoices", inv["__rid"], "status", "Void");
    hl.puts.length = 0;
    expect((await look()).text).toBe("Sent 1 invoice total for job costing.");
    expect(putsTo("/v1/invoices")).toEqual([expect.objectContaining({ ref: "INV-1", void: true })]);
  });
});
