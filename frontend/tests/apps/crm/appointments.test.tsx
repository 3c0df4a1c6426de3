// The appointments calendar: its range and chips, the title, times, days off, status chips, and a chip dragged on a real workspace.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountEach } from "../../support/mount";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import {
  chipText,
  chipsOf,
  fieldStateOf,
  movedText,
  offOn,
  rangeLabel,
  rangeOf,
  statusChip,
  stepBy,
  titleOf,
} from "../../../src/apps/crm/appointments";
import { Appointments } from "../../../src/apps/crm/Appointments";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import type { Appointment, ScheduleItem } from "../../../src/apps/shared/schedule";
import { endTime, to12h } from "../../../src/apps/shared/schedule";
import { moveAppointment } from "../../../src/apps/shared/schedule";
import { bindingsOf } from "../../../src/apps/frame/shapes";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

const visit = (v: Partial<Appointment> = {}): Appointment => ({
  ticket: "T-1",
  rid: 1,
  subject: "Boiler",
  customer: "C-1",
  customerName: "Acme",
  day: "2025-07-15",
  time: "14:30",
  hours: 1,
  assignee: "E-1",
  assigneeName: "Sam",
  helperKeys: [],
  helpers: [],
  status: "Open",
  queue: "Field",
  ...v,
});

describe("the calendar's range and chips", () => {
  it.each([
    ["month", "2025-07-14", "2025-06-30", "2025-08-03", "July 2025"],
    ["week", "2025-07-17", "2025-07-14", "2025-07-20", "Jul 14 – Jul 20, 2025"],
    ["day", "2025-07-17", "2025-07-17", "2025-07-17", "Thursday, July 17, 2025"],
  ] as const)("%s around %s runs %s to %s", (view, day, from, to, label) => {
    expect(rangeOf(view, day)).toEqual({ from, to });
    expect(rangeLabel(view, day)).toBe(label);
  });

  it.each([
    ["month", "2025-01-31", 1, "2025-02-28"],
    ["month", "2025-03-15", -1, "2025-02-15"],
    ["week", "2025-07-17", 1, "2025-07-24"],
    ["day", "2025-07-31", 1, "2025-08-01"],
  ] as const)("%s from %s by %d lands on %s", (view, day, dir, want) => expect(stepBy(view, day, dir)).toBe(want));

  it("shows three chips and a count of the rest in month view, all in week view", () => {
    const five = [1, 2, 3, 4, 5].map((rid) => visit({ rid }));
    expect([chipsOf(five, "month").shown.length, chipsOf(five, "month").more]).toEqual([3, 2]);
    expect(chipsOf(five, "week")).toEqual({ shown: five, more: 0 });
  });

  it.each([
    ["14:30", "Acme", "2:30 PM Acme"],
    ["09:00", "", "9 AM T-1"],
  ])("a chip at %s for %j reads %j", (time, customerName, want) =>
    expect(chipText(visit({ time, customerName }))).toBe(want),
  );

  it.each([
    ["00:15", "12:15 AM"],
    ["12:00", "12:00 PM"],
    ["23:59", "11:59 PM"],
  ])("%s is %s", (t, want) => expect(to12h(t)).toBe(want));

  it("ends a late visit past midnight", () => expect(to12h(endTime("23:30", 1.5))).toBe("1:00 AM"));
});

describe("the title", () => {
  const today = "2025-07-15";
  const two = [visit({ time: "09:00" }), visit({ rid: 2, time: "14:30" }), visit({ rid: 3, day: "2025-07-16" })];
  it.each([
    ["while reading", null, "10:00", "Reading the calendar…"],
    ["nothing today", [visit({ day: "2025-07-16" })], "10:00", "No visits today."],
    ["one still to come", two, "10:00", "2 visits today, the next at 2:30 PM."],
    ["all behind", two, "15:00", "2 visits today, all behind you."],
    ["one just starting", [visit({ time: "10:00" })], "10:00", "1 visit today, the next at 10:00 AM."],
  ])("%s", (_n, vs, now, want) => expect(titleOf(vs, today, now)).toBe(want));
});

describe("days off and status chips", () => {
  const off = (hours: number, kind: ScheduleItem["kind"] = "sick"): ScheduleItem => ({
    kind,
    who: "E-1",
    day: "2025-07-15",
    time: "",
    hours,
    label: "Sick",
    ref: "TO-1",
  });
  it.each([
    [8, "sick", true],
    [4, "sick", false],
    [8, "worked", false],
  ] as const)("%d hours %s marks the assignee off: %s", (h, kind, want) =>
    expect(offOn([off(h, kind)], "E-1", "2025-07-15")).toBe(want),
  );

  const today = "2025-07-15";
  const state = (work: Record<string, unknown>, sent: Record<string, unknown> = {}) =>
    fieldStateOf({ workShared: true, work, workSent: sent });
  it.each([
    ["done in the service", visit(), state({ "T-1": { st: "done", left: "15:10" } }), "Done 3:10 PM · Hourloom"],
    ["skipped there", visit(), state({ "T-1": { st: "skipped" } }), "Skipped · Hourloom"],
    ["on site", visit(), state({ "T-1": { st: "scheduled", arrived: "14:35" } }), "On site since 2:35 PM · Hourloom"],
    ["scheduled there", visit(), state({ "T-1": { st: "scheduled" } }), "Scheduled · on Hourloom"],
    ["sent, not scheduled", visit(), state({}, { "T-1": { rid: 1 } }), "Sent to Hourloom"],
    ["not shared", visit(), fieldStateOf({ workShared: false, work: { "T-1": { st: "done" } } }), "Open"],
    ["closed, even on a past day", visit({ status: "Closed", day: "2025-07-01" }), state({}), "Closed"],
    ["on hold", visit({ status: "On hold", day: "2025-07-01" }), state({}), "On hold"],
    ["a past day", visit({ status: "", day: "2025-07-14" }), state({}), "Open · the day has passed"],
    ["to come, no status", visit({ status: "" }), state({}), "Scheduled"],
  ])("%s", (_n, a, f, want) => expect(statusChip(a, f, today)).toBe(want));
});

describe("moving a visit", () => {
  it("says where a dragged visit went", () =>
    expect(movedText(visit(), "2025-07-17")).toBe("Acme moved to Thursday, July 17, 2:30 PM."));

  it.each([
    ["no tickets table", [] as DatasetInfo[], "Appointments are CRM tickets, and this workspace has no tickets table."],
    [
      "no Due column",
      [
        {
          id: "d1",
          name: "Tickets",
          kind: "data",
          rows: 1,
          columns: [{ name: "ticket_no" }],
        } as unknown as DatasetInfo,
      ],
      "The tickets table has no Due column.",
    ],
  ])("refuses with %s", async (_n, tables, want) => {
    const b = tables.length
      ? bindingsOf({ tables: { Tickets: { app: "crm", role: "Tickets", shape: "crm:Tickets" } } })
      : {};
    await expect(moveAppointment(b, tables, 1, "2025-07-17", "14:30")).rejects.toThrow(want);
  });
});

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
let ws: Served;

describe.skipIf(!KELVRA_CALL)("the calendar on a workspace", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("moves a dragged 14:30 Tuesday visit to Thursday at the same time, for the same person", async () => {
    await setUpCrm({ tables: await ws.call("list_datasets"), withExamples: true, today: "2025-07-24" });
    const tables = (await ws.call("list_datasets")) as DatasetInfo[];
    const tickets = tables.find((t) => t.name === "Tickets")!;
    const col = (c: string) => tickets.columns.findIndex((x) => x.name === c);
    const page = await ws.call("query_page", {
      req: { id: tickets.id, offset: 0, limit: 5, conds: [{ column: "ticket_no", op: "is", value: "TKT-0001" }] },
    });
    await ws.call("set_cells", {
      req: { id: tickets.id, edits: [{ rid: page.rids[0], col: col("due"), value: "2025-07-15 14:30" }] },
    });
    const said: string[] = [];
    const b = bindingsOf(await ws.call("bindings_get"));
    await act(async () =>
      root.render(
        createElement(Appointments, {
          bindings: b,
          tables,
          today: "2025-07-14",
          openCustomer: () => undefined,
          openTicket: () => undefined,
          newTicket: () => undefined,
          changed: () => undefined,
          say: (t: string) => void said.push(t),
        }),
      ),
    );
    for (let i = 0; i < 500 && !host.querySelector(".appt-chip"); i++)
      await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
    const chip = host.querySelector<HTMLElement>(".appt-chip")!;
    expect(chip.textContent).toBe("2:30 PM Harbor Dental Group");
    expect(chip.closest("[data-day]")?.getAttribute("data-day")).toBe("2025-07-15");
    await act(async () => void chip.dispatchEvent(new Event("dragstart", { bubbles: true })));
    await act(
      async () =>
        void host
          .querySelector('[data-day="2025-07-17"]')!
          .dispatchEvent(new Event("drop", { bubbles: true, cancelable: true })),
    );
    for (let i = 0; i < 500 && !said.length; i++)
      await act(async () => void (await new Promise((r) => setTimeout(r, 20))));
    expect(said).toEqual(["Harbor Dental Group moved to Thursday, July 17, 2:30 PM."]);
    const after = await ws.call("query_page", {
      req: { id: tickets.id, offset: 0, limit: 5, conds: [{ column: "ticket_no", op: "is", value: "TKT-0001" }] },
    });
    expect([after.rows[0][col("due")], after.rows[0][col("assigned_to")]]).toEqual(["2025-07-17 14:30", "EMP-0002"]);
  });
});
