// Who is on a ticket: crew and watchers from its helper rows, setting a role, and what the picker says beside each person.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { bindingsOf } from "../../../src/apps/frame/shapes";
import { crmOf, readLinks } from "../../../src/apps/crm/crm";
import { setUpCrm } from "../../../src/apps/crm/setUp";
import {
  type HelperRow,
  jobsOn,
  peopleOn,
  pickMark,
  readHelpers,
  roleChange,
  setRole,
  takeOff,
  unlinkedNote,
} from "../../../src/apps/crm/peopleOn";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 120000, hookTimeout: 120000 });

const h = (rid: number, who: string, doing: string): HelperRow => ({ rid, who, doing });

describe("people on a ticket", () => {
  it("makes one entry per person: crew when any row helps, the assignee left out", () => {
    const on = peopleOn(
      [
        h(1, "E-1", "Watching"),
        h(2, "E-2", "Approving"),
        h(3, "E-1", ""),
        h(4, "E-3", "Helping"),
        h(5, "E-9", "Helping"),
      ],
      "E-9",
    );
    expect(on.map((x) => [x.who, x.role, x.approving, x.rows.length])).toEqual([
      ["E-1", "crew", false, 2],
      ["E-2", "watching", true, 1],
      ["E-3", "crew", false, 1],
    ]);
  });

  it("sets a role on the first row and drops the rest, or adds a row", () => {
    expect(roleChange([h(1, "E-1", "Watching"), h(3, "E-1", "Helping")], "crew")).toEqual({
      set: { rid: 1, value: "Helping" },
      remove: [3],
    });
    expect(roleChange([h(1, "E-1", "Helping")], "crew")).toEqual({ set: null, remove: [] });
    expect(roleChange([h(1, "E-1", "")], "watching")).toEqual({ set: { rid: 1, value: "Watching" }, remove: [] });
    expect(roleChange([], "watching")).toEqual({ append: "Watching" });
  });

  const on = peopleOn([h(1, "E-2", "Helping"), h(2, "E-3", "Approving")], "E-1");
  it.each<[string, "crew" | "watching", number | null, string, boolean]>([
    ["E-1", "crew", 2, "Whose it is", false],
    ["E-2", "crew", 2, "Already on the crew", false],
    ["E-2", "watching", null, "On the crew · moves to watching", true],
    ["E-3", "crew", 0, "Approving · moves to the crew", true],
    ["E-4", "crew", 1, "1 other job that day", true],
    ["E-4", "crew", 3, "3 other jobs that day", true],
    ["E-4", "crew", 0, "Nothing else that day", true],
    ["E-4", "crew", null, "", true],
    ["E-4", "watching", 2, "", true],
  ])("marks %s picked for %s (%j jobs that day) as %j", (person, picking, jobs, text, can) => {
    expect(
      pickMark({ person, assignee: "E-1", on: on.find((x) => x.who === person), picking, jobsThatDay: jobs }),
    ).toEqual({ text, can });
  });

  it("words the crew that isn't in Hourloom", () => {
    expect(unlinkedNote(["Sam"])).toBe(
      "Sam isn't in Hourloom yet, so goes on the job by name only, with no app and no hours. Link them under Payroll → Hourloom to put it on their phone.",
    );
    expect(unlinkedNote(["Sam", "Kim"])).toMatch(/^Sam and Kim aren't in Hourloom yet, so they go on the job/);
  });
});

let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
async function add(table: string, rows: Record<string, string>[]) {
  const t = (await tables()).find((x) => x.name === table)!;
  await ws.call("append_rows", { req: { id: t.id, rows: rows.map((r) => t.columns.map((c) => r[c.name] ?? "")) } });
}

describe.skipIf(!KELVRA_CALL)("people on a ticket, on a real workspace", () => {
  beforeEach(() => {
    ws = serve();
  });
  afterEach(async () => ws.stop());

  it("moves a person between roles in one row, takes them off, and counts their other jobs that day", async () => {
    await setUpCrm({ tables: await tables(), withExamples: false, today: "2025-07-14" });
    await add("Tickets", [
      { ticket_no: "T-1", subject: "Here", status: "Open", due: "2025-07-15 09:00", assigned_to: "E-1" },
      { ticket_no: "T-2", subject: "Same day", status: "Open", due: "2025-07-15 13:00", assigned_to: "E-2" },
      { ticket_no: "T-3", subject: "Same day, closed", status: "Closed", due: "2025-07-15 10:00", assigned_to: "E-3" },
      { ticket_no: "T-4", subject: "Another day", status: "Open", due: "2025-07-16 09:00", assigned_to: "E-3" },
    ]);
    await add("Ticket helpers", [
      { helper_no: "H-1", ticket_no: "T-1", who: "E-2", doing: "Watching" },
      { helper_no: "H-2", ticket_no: "T-1", who: "E-2", doing: "Approving" },
      { helper_no: "H-3", ticket_no: "T-2", who: "E-3", doing: "Helping" },
    ]);
    const crm = crmOf(bindingsOf(await ws.call("bindings_get")), await readLinks(), await tables());
    const mine = async () => peopleOn(await readHelpers(crm, "T-1"), "E-1");

    await setRole(crm, "T-1", "E-2", (await mine())[0]!.rows, "crew", "2025-07-14");
    expect((await mine()).map((x) => [x.who, x.role, x.rows.length])).toEqual([["E-2", "crew", 1]]);
    await setRole(crm, "T-1", "E-4", [], "watching", "2025-07-14");
    const rows = await readHelpers(crm, "T-1");
    expect(rows.find((r) => r.who === "E-4")?.doing).toBe("Watching");
    await takeOff(crm, (await mine()).find((x) => x.who === "E-2")!.rows);
    expect((await mine()).map((x) => x.who)).toEqual(["E-4"]);

    const jobs = await jobsOn(crm, "2025-07-15", "T-1");
    // E-2 owns T-2 and E-3 is its crew; the closed ticket and the other day don't count.
    expect(Object.fromEntries(jobs)).toEqual({ "E-2": 1, "E-3": 1 });
  });
});
