// Payroll's screens on a real workspace: the set-up gate, the Overview, a pay rate refused while typing, a run worked out and created.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../support/mount";
import { appHarness, pageWaits } from "../frame/appScreen";
import { SCREENFUL } from "../../../src/apps/frame/pieces/useDrawnRows";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { PayrollApp } from "../../../src/apps/payroll/PayrollApp";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;
const said: string[] = [];
let goTo: (screen: string) => void = () => undefined;
const opened: string[] = [];

const Harness = appHarness(PayrollApp, {
  ws: () => ws,
  said,
  first: "home",
  marked: true,
  openPlugin: (app, at) => void opened.push(`${app}/${at}`),
  expose: (s) => (goTo = s),
});
const { until, sees } = pageWaits(() => host);
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label)!;
const click = async (label: string) => {
  await until(() => !!button(label), `the button “${label}”`);
  await act(async () => void button(label).click());
};
const type = async (label: string, value: string) => {
  const el = host.querySelector(`[aria-label="${label}"]`) as HTMLInputElement;
  if (!el) throw new Error(`no field ${label}`);
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
};

describe.skipIf(!KELVRA_CALL)("the payroll screens", () => {
  beforeEach(() => {
    ws = serve();
    said.length = 0;
  });
  afterEach(async () => ws.stop());

  it("sets up from the gate, refuses a pay rate that isn't a number, and works a run out before creating it", async () => {
    await act(async () => root.render(createElement(Harness, { start: await ws.call("list_datasets") })));
    await sees("No payroll here yet");
    await click("Set up payroll");
    await sees("Nothing has been paid yet.");
    expect(said).toEqual(["Payroll is ready."]);

    const tables: DatasetInfo[] = await ws.call("list_datasets");
    const emp = tables.find((t) => t.name === "Employees")!;
    const te = tables.find((t) => t.name === "Time entries")!;
    const row = (t: DatasetInfo, v: Record<string, string>) => t.columns.map((c) => v[c.name] ?? "");
    await ws.call("append_rows", {
      req: {
        id: emp.id,
        rows: [
          row(emp, {
            emp_no: "EMP-0001",
            full_name: "Morgan Hale",
            status: "Active",
            pay_basis: "Salary",
            pay_rate: "2600.00",
            withhold_percent: "18",
            employer_percent: "9",
            pay_method: "Check",
          }),
          row(emp, {
            emp_no: "EMP-0002",
            full_name: "Dana Smith",
            status: "Active",
            pay_basis: "Hourly",
            pay_rate: "25.10",
            filing_status: "Single",
            pay_method: "Direct deposit",
          }),
        ],
      },
    });
    await ws.call("append_rows", {
      req: {
        id: te.id,
        rows: [row(te, { entry_no: "TIME-1", worked_on: "2026-03-02", who: "EMP-0002", hours: "45" })],
      },
    });
    const sch = tables.find((t) => t.name === "Pay schedules")!;
    await ws.call("append_rows", {
      req: {
        id: sch.id,
        rows: [
          row(sch, {
            schedule_no: "SCH-0001",
            name: "Weekly crew",
            frequency: "Weekly",
            anchor: "2026-03-07",
            pay_lag: "6",
            workweek_start: "Sunday",
            active: "Yes",
          }),
        ],
      },
    });

    await act(async () => void (host.querySelector("[data-screen]") && null));
    await act(async () => goTo("people"));
    await sees("People · 2 on the payroll");
    await act(
      async () => void [...host.querySelectorAll("button")].filter((b) => b.textContent === "Change pay")[1]!.click(),
    );
    await sees("Dana Smith");
    await type("Pay rate", "abc");
    await sees("That isn't a number.");
    expect(button("Save").disabled).toBe(true);
    await sees("Nothing yet — no premium, no retirement, no court order.");
    // An open dialog reads once, not on every render.
    const asked = ws.sent.length;
    for (let i = 0; i < 10; i++) await flush();
    await act(async () => void (await new Promise((r) => setTimeout(r, 300))));
    expect(ws.sent.length - asked).toBeLessThan(3);
    await click("Add a deduction");
    const preset = host.querySelector('[aria-label="Preset"]') as HTMLSelectElement;
    await act(async () => {
      preset.value = "Union dues, or anything else after tax";
      preset.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await sees("Reduces take-home and nothing else.");
    await type("What to call it", "Dues");
    await type("Amount each period", "10");
    await click("Add");
    await until(() => said.includes("Dues added. It comes off from the next run you build."), "the deduction added");
    await sees("Dues");
    await sees("Nothing on file. The signed W-4, an I-9, a contract");
    // A person's own deduction moves onto a plan; at the plan's own amount theirs is emptied.
    const bp = tables.find((t) => t.name === "Benefit plans")!;
    await ws.call("append_rows", {
      req: { id: bp.id, rows: [row(bp, { plan_no: "PLAN-1", code: "Union", amount: "10.00", active: "Yes" })] },
    });
    await click("Cancel");
    await act(
      async () => void [...host.querySelectorAll("button")].filter((b) => b.textContent === "Change pay")[1]!.click(),
    );
    await sees("Dues");
    await click("On a plan…");
    await click("Union");
    await until(() => said.includes("Now following Union, from the next run you build."), "the deduction on the plan");
    await sees("company plan · ");
    await click("Cancel");

    await act(async () => goTo("hours"));
    await sees("45 hours will be paid, and 45 of them nobody has reviewed.");
    await sees("You can let people enter their own hours and review them here.");
    await click("Approve");
    await until(() => said.includes("1 entry marked approved."), "the entry approved");
    await sees("45 hours will be paid. Everything logged has been looked at.");
    // Hours have a form of their own on the screen.
    await click("Log hours…");
    await until(() => !!host.querySelector("[role=dialog][aria-label='New hours'] .nr-key"), "the new-hours form");

    await act(async () => goTo("runs/new"));
    await sees("Weekly crew");
    const pick = host.querySelector('[aria-label="Schedule"]') as HTMLSelectElement;
    await act(async () => {
      pick.value = "SCH-0001";
      pick.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await type("From", "2026-03-01");
    await type("To", "2026-03-07");
    await type("Pay date", "2026-03-13");
    await click("Work it out");
    // Dana's 10.00 of dues comes off after tax.
    await sees("962.17");
    expect(host.textContent).toContain("1,192.25");
    expect(host.textContent).toContain("Computed from the tax tables dated 2026-01-01");
    await click("Create the run");
    await until(
      () => said.some((t) => t.includes("2 payslips, 3,792.25 gross. It's a draft — approve it, then post it.")),
      "the run created",
    );
    await sees("2 people, 3,094.17 to pay out.");
    // The payslips name the person, not their number.
    const slipCells = () =>
      [...host.querySelectorAll('table[aria-label="Payslips"] tbody tr')].map((tr) => tr.children[1]?.textContent);
    await until(() => slipCells().includes("Morgan Hale"), "the payslips by name");
    expect(slipCells().sort()).toEqual(["Dana Smith", "Morgan Hale"]);
    // A salary line changed by hand: the slip can't be adjusted until its figures are taken from its lines.
    const lt = ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === "Payslip lines")!;
    const page = await ws.call("query_page", {
      req: { id: lt.id, offset: 0, limit: 100, conds: [{ column: "code", op: "is", value: "Salary" }] },
    });
    await ws.call("set_cells", {
      req: { id: lt.id, edits: [[page.rids[0], lt.columns.findIndex((c) => c.name === "amount"), "2700.00"]] },
    });
    await act(
      async () => void [...host.querySelectorAll("button")].filter((b) => b.textContent === "Adjust")[0]!.click(),
    );
    await sees("This one can't be adjusted here.");
    await sees("It records 2,600.00; the lines below come to 2,700.00.");
    await act(
      async () =>
        void [...host.querySelectorAll("button")]
          .find((b) => (b.textContent ?? "").startsWith("Take the lines as right: set it to 2,700.00 gross"))!
          .click(),
    );
    await until(() => said.includes("The payslip now matches its lines."), "the slip set from its lines");
    await sees("2,700.00");
    await click("Approve this run");
    await sees("Approved, not yet in the books.");
    expect(button("Post to the ledger").disabled).toBe(true);
  });

  it("draws a long preview and a long run a screenful at a time, counting everyone", async () => {
    await act(async () => root.render(createElement(Harness, { start: await ws.call("list_datasets") })));
    await click("Set up payroll");
    await sees("Nothing has been paid yet.");
    const emp = ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === "Employees")!;
    const rows = Array.from({ length: 150 }, (_, i) =>
      emp.columns.map(
        (c) =>
          ({
            emp_no: `EMP-${1000 + i}`,
            full_name: `Person ${i}`,
            status: "Active",
            pay_basis: "Salary",
            pay_rate: "1000.00",
            withhold_percent: "10",
            pay_method: "Check",
          })[c.name] ?? "",
      ),
    );
    await ws.call("append_rows", { req: { id: emp.id, rows } });
    await act(async () => goTo("runs/new"));
    await sees("Nothing is written until you press the button.");
    await type("From", "2026-03-01");
    await type("To", "2026-03-07");
    await type("Pay date", "2026-03-13");
    await click("Work it out");
    await sees("Gross 150,000.00 · net pay 135,000.00");
    const drawn = (label: string) =>
      host.querySelectorAll(`table[aria-label="${label}"] tbody tr:not(.pay-more)`).length;
    expect(drawn("Preview")).toBe(SCREENFUL);
    await click("Create the run");
    await sees("150 people, 135,000.00 to pay out.");
    expect(drawn("Payslips")).toBe(SCREENFUL);
  });

  it("offers the taxes app's payroll taxes only once a table is bound as tax filings", async () => {
    await act(async () => root.render(createElement(Harness, { start: await ws.call("list_datasets") })));
    await click("Set up payroll");
    await sees("Nothing has been paid yet.");
    expect(button("Payroll taxes due")).toBeUndefined();
    await ws.call("binding_set", {
      table: "Tax filings",
      app: "taxes",
      role: "filings",
      columns: {},
      shape: "tax.filing",
    });
    opened.length = 0;
    await act(async () => root.render(createElement(Harness, { key: "again", start: await ws.call("list_datasets") })));
    await click("Payroll taxes due");
    expect(opened).toEqual(["taxes/employment"]);
  });
});
