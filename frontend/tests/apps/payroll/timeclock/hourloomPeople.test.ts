// People shared with Hourloom on a real Payroll workspace: the dry run's groups, sharing with an answer, arrivals keyed, and the look sending changes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../shared/timeclock/givenSections";
import { KELVRA_CALL, serve, type Served } from "../../../support/serve";
import { FakeHourloom } from "../../../support/hourloomFake";
import { setUpPayroll } from "../../../../src/apps/payroll/setUp";
import { connect } from "../../../../src/apps/shared/timeclock";
import { readWs } from "../../../../src/apps/shared/timeclock";
import { look } from "../../../../src/apps/shared/timeclock";
import { peopleDryRun, sharePeople, shareQuestion } from "../../../../src/apps/payroll/timeclock/people";
import { loadState, saveState } from "../../../../src/apps/shared/timeclock";
import { addDays } from "../../../../src/base/dates";
import { todayIso } from "../../../../src/apps/frame/dates";
import type { DatasetInfo } from "../../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let ws: Served;
let hl: FakeHourloom;
let emp: DatasetInfo;
const row = (t: DatasetInfo, v: Record<string, string>) => t.columns.map((c) => v[c.name] ?? "");
async function people(): Promise<Record<string, string>[]> {
  const p = await ws.call("query_page", {
    req: {
      id: emp.id,
      offset: 0,
      limit: 100,
      conds: [
        { column: "emp_no", op: "filled", value: "" },
        { column: "full_name", op: "is_not", value: "filler" },
      ],
    },
  });
  return (p.rows as string[][]).map((cells) => Object.fromEntries(emp.columns.map((c, i) => [c.name, cells[i] ?? ""])));
}

describe.skipIf(!KELVRA_CALL)("people shared with Hourloom", () => {
  beforeEach(async () => {
    ws = serve();
    hl = new FakeHourloom();
    hl.install(ws);
    localStorage.clear();
    await setUpPayroll({ tables: await ws.call("list_datasets"), withExamples: false, today: todayIso() });
    emp = ((await ws.call("list_datasets")) as DatasetInfo[]).find((t) => t.name === "Employees")!;
  });
  afterEach(async () => ws.stop());

  it("dry-runs, asks about alike names, shares, keys the arrivals and sends changes on later looks", async () => {
    // 20,000 people first, so the one Hourloom matches by e-mail lies past them.
    const filler = Array.from({ length: Number(process.env["HL_FILL"] ?? 20_000) }, (_, i) =>
      row(emp, { emp_no: `F-${i}`, full_name: "filler", status: "Inactive" }),
    );
    await ws.call("append_rows", { req: { id: emp.id, rows: filler } });
    await ws.call("append_rows", {
      req: {
        id: emp.id,
        rows: [
          row(emp, {
            emp_no: "EMP-0001",
            full_name: "Dana Smith",
            email: "dana@example.com",
            status: "Active",
            pay_basis: "Hourly",
            pay_rate: "32.00",
            employer_percent: "9",
          }),
          row(emp, { emp_no: "EMP-0002", full_name: "Robert Stone", status: "Active" }),
          row(emp, { emp_no: "EMP-0003", full_name: "Lee Ray", status: "Active" }),
        ],
      },
    });
    // A number shaped like the next key, and not taken, becomes the arrival's key.
    const next = String(await ws.call("next_key", { table: "Employees", column: "emp_no" }));
    const shaped = next.replace(/\d/g, "9");
    hl.employees = [
      { id: "h1", name: "Dana S.", email: "DANA@example.com", active: true },
      { id: "h2", name: "Rob Stone", first_name: "Rob", last_name: "Stone", active: true },
      { id: "h3", name: "Chris New", number: shaped, active: true },
      { id: "h4", name: "Pat Two", number: "X9", email: "pat@example.com", active: true },
    ];
    await connect("good-key", "");
    const w = await readWs();
    const d = await peopleDryRun(w, await loadState());
    expect(d.already).toEqual([{ key: "EMP-0001", name: "Dana Smith", how: "by email" }]);
    expect(d.alike.map((a) => [a.key, a.sp.id])).toEqual([["EMP-0002", "h2"]]);
    expect(d.added.map((a) => a.key)).toEqual(expect.arrayContaining(["EMP-0003"]));
    expect(d.onlyThere.map((p) => p.id)).toEqual(["h3", "h4"]);
    expect(hl.employees).toHaveLength(4);
    expect(shareQuestion(d, { "EMP-0002": "same" }, "Acme Crew").lines.slice(0, 3)).toEqual([
      `${d.added.length.toLocaleString()} people are added there, without the app.`,
      "2 people already there are linked.",
      "2 people only in Hourloom come onto your Employees.",
    ]);

    const s = await loadState();
    s.sendCost = true;
    const text = await sharePeople({ s, w, wsId: w.id, force: true, stillHere: async () => true }, d, {
      "EMP-0002": "same",
    });
    await saveState(s);
    expect(text).toBe("2 people arrived from Hourloom: Chris New, Pat Two.");
    const mine = await people();
    expect(mine.find((p) => p["full_name"] === "Chris New")?.["emp_no"]).toBe(shaped);
    expect(mine.find((p) => p["full_name"] === "Pat Two")?.["emp_no"]).toBe(next);
    expect(mine.filter((p) => p["full_name"] === "Dana Smith")).toHaveLength(1);
    const st = await loadState();
    expect(st.paired).toMatchObject({ h1: "EMP-0001", h2: "EMP-0002", h3: shaped });
    const sentDana = hl.puts
      .filter((p) => p.path === "/v1/employees")
      .flatMap((p) => (p.body as { items?: { ref: string; hourly_cost: unknown }[] }).items ?? [])
      .find((i) => i.ref === "EMP-0001");
    expect(sentDana?.hourly_cost).toBe(34.88);

    // Nothing changed: nothing is sent. A changed e-mail goes on the next look.
    hl.puts.length = 0;
    expect((await look({ force: false })).text).toBe("Nothing new.");
    expect(hl.puts.filter((p) => p.path === "/v1/employees")).toHaveLength(0);
    const p = await ws.call("query_page", {
      req: { id: emp.id, offset: 0, limit: 5, conds: [{ column: "emp_no", op: "is", value: "EMP-0003" }] },
    });
    await ws.call("set_cells", {
      req: { id: emp.id, edits: [[p.rids[0], emp.columns.findIndex((c) => c.name === "email"), "lee@example.com"]] },
    });
    expect((await look()).text).toBe("Sent 1 change to people.");

    // Days off of paired people: a forfeit isn't one; leave hours on Hours are. Switched off, the planner is cleared once.
    const tables: DatasetInfo[] = await ws.call("list_datasets");
    const off = tables.find((t) => t.name === "Time off")!;
    const te = tables.find((t) => t.name === "Time entries")!;
    const day = addDays(todayIso(), 3);
    await ws.call("append_rows", {
      req: {
        id: off.id,
        rows: [
          row(off, { toff_no: "T1", emp_no: "EMP-0001", on: day, kind: "Taken", hours: "6" }),
          row(off, { toff_no: "T2", emp_no: "EMP-0001", on: day, kind: "Taken", hours: "8", note: "Year-end forfeit" }),
        ],
      },
    });
    await ws.call("append_rows", {
      req: {
        id: te.id,
        rows: [
          row(te, { entry_no: "TE-1", worked_on: day, who: "EMP-0001", hours: "2", pay_code: "Vacation" }),
          row(te, { entry_no: "TE-2", worked_on: day, who: "EMP-0003", hours: "24", pay_code: "Sick" }),
        ],
      },
    });
    hl.puts.length = 0;
    expect((await look()).text).toBe("Sent 2 days off to Hourloom's planner.");
    expect(hl.puts.find((p) => p.path === "/v1/settings")?.body).toEqual({
      time_off: [
        { person_ref: "EMP-0001", date: day, hours: 8 },
        { person_ref: "EMP-0003", date: day },
      ],
    });
    const st2 = await loadState();
    st2.offOn = false;
    await saveState(st2);
    expect((await look()).text).toBe("Days off cleared from Hourloom's planner.");
    expect((await look()).text).toBe("Nothing new.");
  });
});
