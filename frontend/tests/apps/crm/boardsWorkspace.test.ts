// The contacts and assets boards on a real workspace: they count the tickets of their window, read natively, and name what they show.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { bindingsOf } from "../../../src/apps/frame/shapes";
import { crmOf, readLinks } from "../../../src/apps/crm/crm";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import { shiftDay } from "../../../src/apps/crm/conds";
import { assetsBoard, contactsBoard } from "../../../src/apps/crm/otherBoards";
import type { Board } from "../../../src/apps/crm/boards";
import type { DatasetInfo } from "../../../src/main/types";

vi.setConfig({ testTimeout: 120000, hookTimeout: 120000 });

let ws: Served;
const TODAY = "2025-07-14";
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
async function add(table: string, rows: Record<string, string>[]) {
  const t = (await tables()).find((x) => x.name === table)!;
  await ws.call("append_rows", { req: { id: t.id, rows: rows.map((r) => t.columns.map((c) => r[c.name] ?? "")) } });
}
const card = (b: Board, id: string) => b.grid.flat().find((c) => c.id === id)!;

describe.skipIf(!KELVRA_CALL)("the contacts and assets boards on a real workspace", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("counts only the tickets of the window each card speaks of", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: TODAY });
    await add("Customers", [{ customer_id: "C-1", account_name: "Acme", status: "Active" }]);
    await add("Contacts", [{ contact_id: "P-1", customer_id: "C-1", full_name: "Ann Lee", email: "ann@acme.test", active: "Yes" }]);
    await add("Assets", [
      { item_id: "A-1", customer_id: "C-1", item_name: "Workshop printer", item_type: "Printer", installed_on: "2020-03-01", active: "Yes" },
      { item_id: "A-2", customer_id: "C-1", item_name: "Old router", item_type: "Router", active: "Yes" },
    ]);
    const day = (n: number) => shiftDay(TODAY, n);
    await add("Tickets", [
      { ticket_no: "T-1", customer_id: "C-1", contact_id: "P-1", config_item: "A-1", subject: "a", opened_on: day(-10) },
      { ticket_no: "T-2", customer_id: "C-1", contact_id: "P-1", config_item: "A-1", subject: "b", opened_on: day(-90) },
      { ticket_no: "T-3", customer_id: "C-1", contact_id: "P-1", config_item: "A-1", subject: "c", opened_on: day(-91) },
      { ticket_no: "T-4", customer_id: "C-1", config_item: "A-2", subject: "d", opened_on: day(-200) },
      { ticket_no: "T-5", customer_id: "C-1", config_item: "A-2", subject: "e", opened_on: day(-366) },
    ]);
    const crm = crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await tables());
    const assets = await assetsBoard(crm, TODAY);
    // The printer's three this year count; the router's second ticket is over a year old.
    expect(card(assets, "trouble").rows!.map((r) => [r.name, r.detail, r.tag?.text])).toEqual([["Workshop printer", "Acme · A-1 · installed 2020", "3 tickets"]]);
    const contacts = await contactsBoard(crm, TODAY);
    // 90 days back is the window's first day; the day before it is out.
    expect(card(contacts, "talk").bars!.map((b) => [b.label, b.text])).toEqual([["Ann Lee · Acme", "2"]]);
  });
});
