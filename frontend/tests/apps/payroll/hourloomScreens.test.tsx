// Payroll's Connect Hourloom screen and the Hours panel on a real workspace: connect, pair, approve, and settle a shift changed after approval.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../shared/timeclock/givenSections";
import { mountEach } from "../../support/mount";
import { appHarness, pageWaits } from "../frame/appScreen";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { FakeHourloom } from "../../support/hourloomFake";
import { todayIso } from "../../../src/apps/frame/dates";
import { PayrollApp } from "../../../src/apps/payroll/PayrollApp";
import { setUpPayroll } from "../../../src/apps/payroll/setUp";
import type { DatasetInfo } from "../../../src/base/table";
import { connect } from "../../../src/apps/shared/timeclock";
import { tablesOf } from "../shared/timeclock/hourloomTables";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
let hl: FakeHourloom;
const said: string[] = [];
let goTo: (screen: string) => void = () => undefined;

const Harness = appHarness(PayrollApp, {
  ws: () => ws,
  said,
  first: "hourloom",
  marked: true,
  expose: (s) => (goTo = s),
});
const { until, sees } = pageWaits(() => host, 1500);
const buttons = (label: string) => [...host.querySelectorAll("button")].filter((b) => b.textContent?.trim() === label);
const click = async (label: string, nth = 0) => {
  await until(() => !!buttons(label)[nth] && !buttons(label)[nth]!.disabled, `the button “${label}”`);
  await act(async () => void buttons(label)[nth]!.click());
};
const setValue = async (selector: string, value: string) => {
  const el = host.querySelector(selector) as HTMLInputElement | HTMLSelectElement;
  if (!el) throw new Error(`no ${selector}`);
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
};

describe.skipIf(!KELVRA_CALL)("Connect Hourloom and the Hours panel", () => {
  beforeEach(async () => {
    ws = serve();
    hl = new FakeHourloom();
    hl.install(ws);
    localStorage.clear();
    said.length = 0;
    await setUpPayroll({ tables: await ws.call("list_datasets"), withExamples: false, today: todayIso() });
  });
  afterEach(async () => ws.stop());

  it("connects with a key, pairs somebody unknown, tells an approval, and keeps what was approved", async () => {
    const tables: DatasetInfo[] = await ws.call("list_datasets");
    const emp = tables.find((t) => t.name === "Employees")!;
    await ws.call("append_rows", {
      req: {
        id: emp.id,
        rows: [
          emp.columns.map(
            (c) =>
              ({ emp_no: "EMP-0001", full_name: "Dana Smith", email: "dana@example.com", status: "Active" })[c.name] ??
              "",
          ),
        ],
      },
    });
    const d = todayIso();
    const shift = (id: string, who: { id: string; name: string; email: string }, hours?: number) =>
      hl.shift({
        id,
        status: "closed",
        employee: who,
        clock_in: { at: `${d}T08:00:00-04:00` },
        clock_out: { at: `${d}T16:20:00-04:00` },
        ...(hours ? { hours } : {}),
      });
    shift("s1", { id: "h1", name: "Dana Smith", email: "dana@example.com" });
    shift("s2", { id: "h2", name: "Sam Other", email: "sam@elsewhere.com" });

    await act(async () => root.render(createElement(Harness, { start: tables })));
    await sees("Bring your crew’s hours in from Hourloom.");
    await click("Change, for testing");
    await setValue('[aria-label="Hourloom’s address"]', "http://127.0.0.1:9");
    await setValue('[aria-label="Hourloom key"]', "wrong");
    await click("Check it and connect");
    await sees("Hourloom didn't recognise the key.");
    await setValue('[aria-label="Hourloom key"]', "good-key");
    await click("Check it and connect");
    await sees("Hourloom: 1 new shift, 1 for somebody to pair.");
    expect(hl.base).toBe("http://127.0.0.1:9");
    await sees("Connected to Acme Crew.");

    await act(async () => goTo("hours"));
    await sees("Somebody Hourloom knows and Kelvra doesn’t");
    await sees("8:00 AM – 4:20 PM");
    await sees("not reviewed — will be paid");
    await setValue('[aria-label="Pair Sam Other"]', "EMP-0001");
    await click("Pair");
    await until(() => said.includes("Paired. 1 new shift."), "the pairing said");

    hl.approvals.length = 0;
    await until(() => buttons("Approve").length >= 3, "both entries");
    // The entries' own Approve buttons follow the per-person one.
    await click("Approve", 1);
    await until(() => said.includes("1 entry marked approved. Hourloom was told about 1."), "the approval told");
    expect(hl.approvals).toHaveLength(1);
    const told = hl.approvals[0]!;
    expect(told).toMatchObject({ version: 1, approved: true });

    shift(told.id, { id: told.id === "s1" ? "h1" : "h2", name: "Dana Smith", email: "dana@example.com" }, 9);
    await act(async () => goTo("hourloom"));
    await click("Look now");
    await sees("Hourloom: 1 changed after approval.");
    await act(async () => goTo("hours"));
    await sees("Changed in Hourloom after you approved it");
    await sees("Hourloom now says: hours 8.33 → 9.");
    await click("Keep what I approved");
    await until(() => said.includes("Kept what you approved."), "the approval kept");
  });

  it("dry-runs and shares services and field work from their cards, and adds a service waiting from Hourloom", async () => {
    const { add, setUpApp } = tablesOf(() => ws);
    await setUpApp("crm");
    await add("Products", [{ sku: "MOW", product_name: "Mowing", unit_price: "45", active: "Yes" }]);
    hl.services = [{ id: "hs-9", name: "Gutter clean (2-storey)", unit: "house", price: 120.5, active: true }];
    await connect("good-key", "");
    await act(async () => root.render(createElement(Harness, { start: await ws.call("list_datasets") })));
    await sees("Connected to Acme Crew.");
    const inCard = (card: string, label: string) =>
      [...host.querySelectorAll(`[aria-label="${card}"] button`)].find((b) => b.textContent?.trim() === label) as
        HTMLButtonElement | undefined;
    const clickIn = async (card: string, label: string) => {
      await until(() => !!inCard(card, label) && !inCard(card, label)!.disabled, `“${label}” on ${card}`);
      await act(async () => void inCard(card, label)!.click());
    };
    await clickIn("Services", "See what Hourloom would do");
    await sees("1 service was added in Hourloom and isn't in Products.");
    await clickIn("Services", "Share services");
    await sees("Share 1 service with Acme Crew?");
    await clickIn("Services", "Yes, share with Acme Crew");
    await sees("Services shared with Acme Crew.");
    await clickIn("Services", "Show what's waiting");
    await clickIn("Services", "Add to Products");
    await until(
      () =>
        said.includes(
          "Gutter clean (2-storey) is on Products as GUTTER-CLEAN-2-STOREY, and its price is Kelvra's from now on.",
        ),
      "the service added",
    );

    await clickIn("Field work", "See what Hourloom would do");
    await sees("No Field tickets are open yet.");
    await clickIn("Field work", "Send field work");
    await sees("Start sending field work to Acme Crew?");
    await clickIn("Field work", "Yes, start with Acme Crew");
    await sees("Field work sent to Acme Crew.");
    await sees("sent to Hourloom · 0 jobs · 0 done · changes cross on every look");
  });
});
