// Customers shared with Hourloom on a real CRM workspace: the dry run, sharing, arrivals, renames and later looks.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../shared/timeclock/givenSections";
import { KELVRA_CALL, serve, type Served } from "../../../support/serve";
import { FakeHourloom } from "../../../support/hourloomFake";
import { catchProofs, runOnState as run, tablesOf } from "../../shared/timeclock/hourloomTables";
import { connect } from "../../../../src/apps/shared/timeclock";
import { readWs } from "../../../../src/apps/shared/timeclock";
import { customerQuestion, customersDryRun, shareCustomers } from "../../../../src/apps/crm/timeclock/customers";
import { look } from "../../../../src/apps/shared/timeclock";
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

  it("dry-runs customers, shares with the arrival choices, and sends renames and changes on later looks", async () => {
    await add("Customers", [
      {
        customer_id: "C-0001",
        account_name: "Birch Dental",
        first_name: "Ann",
        last_name: "Birch",
        email: "ann@birch.test",
        phone: "555-1",
        street: "1 Elm St",
        city: "Salem",
        zip: "97301",
        status: "Active",
      },
      { customer_id: "C-0002", account_name: "Pine Co", status: "Prospect" },
      { customer_id: "C-0003", account_name: "Oak LLC", zip: "97302-1234", status: "Inactive" },
    ]);
    await add("Contacts", [
      {
        contact_id: "P1",
        customer_id: "C-0001",
        full_name: "Bo Birch",
        job_title: "Office",
        email: "bo@birch.test",
        active: "Yes",
      },
      { contact_id: "P2", customer_id: "C-0001", full_name: "Gone Person", active: "No" },
    ]);
    await add("Assets", [
      {
        item_id: "A1",
        customer_id: "C-0001",
        item_name: "Boiler",
        item_type: "Other",
        serial: "SN1",
        location: "Basement",
        active: "Yes",
      },
    ]);
    hl.customers = [
      { id: "hc-1", name: "OAK LLC", address: { zip: "97302" }, active: true },
      {
        id: "hc-2",
        name: "Cedar Homes",
        contact: { name: "Mary Ann Lee", email: "mal@cedar.test", phone: "555-9" },
        address: { street: "9 Fir", city: "Eugene", zip: "97401" },
        active: true,
        sites: [{ label: "Main" }, { label: "Barn" }],
      },
      { id: "hc-3", name: "Willow Inn", active: true },
    ];
    const d = await customersDryRun(await readWs(), await loadState());
    expect(d.already).toEqual([{ key: "C-0003", name: "Oak LLC", how: "by name and ZIP 97302-1234" }]);
    expect(d.added).toEqual([{ key: "C-0001", name: "Birch Dental", note: "1 Elm St, Salem" }]);
    // No sales tab: the Prospect stays here.
    expect(d.staying).toBe(1);
    expect(d.onlyThere.map((o) => [o.sc.id, o.where])).toEqual([
      ["hc-2", "Mary Ann Lee · 2 job sites: Main, Barn"],
      ["hc-3", ""],
    ]);
    expect(hl.customers).toHaveLength(3);
    const q = customerQuestion(d, { "hc-3": "Prospect" }, "Acme Crew");
    expect(q.title).toBe("Share 2 customers with Acme Crew?");
    expect(q.lines[2]).toBe("2 only in Hourloom come onto your Customers: 1 as Active, 1 as Prospect.");

    const { text } = await run((r) => shareCustomers(r, d, { "hc-3": "Prospect" }));
    expect(text).toBe("2 customers arrived from Hourloom: Cedar Homes, Willow Inn.");
    const birch = putsTo("/v1/customers").find((i) => i["ref"] === "C-0001")!;
    expect(birch).toMatchObject({
      contact: { name: "Ann Birch", email: "ann@birch.test", phone: "555-1" },
      address: { street: "1 Elm St", city: "Salem", state: null, zip: "97301" },
      contacts: [{ name: "Bo Birch", title: "Office", phone: "", email: "bo@birch.test" }],
      equipment: [{ name: "Boiler", type: "Other", serial: "SN1", location: "Basement" }],
      active: true,
    });
    expect(birch).not.toHaveProperty("prospect");
    expect(putsTo("/v1/customers").some((i) => i["ref"] === "C-0002")).toBe(false);
    const mine = await read("Customers");
    const cedar = mine.find((c) => c["account_name"] === "Cedar Homes")!;
    expect(cedar).toMatchObject({
      first_name: "Mary Ann",
      last_name: "Lee",
      email: "mal@cedar.test",
      city: "Eugene",
      status: "Active",
    });
    expect(mine.find((c) => c["account_name"] === "Willow Inn")?.["status"]).toBe("Prospect");
    const s = await loadState();
    expect(s["custPaired"]).toMatchObject({ "hc-1": "C-0003", "hc-2": cedar["customer_id"] });
    expect(s["custChoice"]).toEqual({});

    // Nothing changed: nothing goes. A renamed key goes once with the old key, whose memory goes.
    hl.puts.length = 0;
    expect((await look()).text).toBe("Nothing new.");
    expect(putsTo("/v1/customers")).toHaveLength(0);
    await setCell("Customers", mine.find((c) => c["customer_id"] === "C-0001")!["__rid"], "customer_id", "C-0100");
    expect((await look()).text).toBe("Sent 1 change to customers.");
    expect(putsTo("/v1/customers")).toEqual([expect.objectContaining({ ref: "C-0100", renamed_from: "C-0001" })]);
    const after = await loadState();
    expect(Object.keys(after["custSent"] as object)).not.toContain("C-0001");
    expect((await look()).text).toBe("Nothing new.");

    // A refusal is reported once and tried again on every look.
    await setCell("Customers", mine.find((c) => c["customer_id"] === "C-0003")!["__rid"], "phone", "555-3");
    hl.refuse["C-0003"] = "Needs a street";
    expect((await look()).text).toBe("Hourloom refused Oak LLC (Needs a street).");
    hl.puts.length = 0;
    expect((await look()).text).toBe("Nothing new.");
    expect(putsTo("/v1/customers").map((i) => i["ref"])).toEqual(["C-0003"]);
  });
});
