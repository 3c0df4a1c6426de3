// The schedule's readers and writers against a real workspace: the date window, helpers by ticket, a day off's key.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { setUpApp } from "../../../src/apps/frame/setup";
import { bindingsOf } from "../../../src/apps/frame/shapes";
import { readUnscheduled, readWeek } from "../../../src/apps/shared/schedule";
import { markDayOff, moveAppointment } from "../../../src/apps/shared/schedule";
import { keyToSave } from "../../../src/apps/shared/newrecord";
import { PROOF_APP, PROOF_DECL, PROOF_NAME } from "../../../src/apps/proof/declaration";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 180000, hookTimeout: 180000 });

let ws: Served;
const tables = async (): Promise<DatasetInfo[]> => ws.call("list_datasets");
const put = async (name: string, rows: string[][]) => {
  const t = (await tables()).find((x) => x.name === name)!;
  await ws.call("append_rows", { req: { id: t.id, rows } });
};
const view = async () => ({ b: bindingsOf(await ws.call("bindings_get")), t: await tables() });

describe.skipIf(!KELVRA_CALL)("the schedule on a real workspace", () => {
  beforeEach(async () => {
    ws = serve();
    await setUpApp(PROOF_DECL, false, [], { app: PROOF_APP, band: PROOF_NAME });
    await put("Employees", [
      ["E1", "Ann", "", "Active"],
      ["E2", "Bo", "", "Active"],
    ]);
    await put("Customers", [["C1", "Harbour Lane Bakery", "", "", "Active", "", ""]]);
  });
  afterEach(async () => ws.stop());

  it("reads the week's window natively, jobs for helpers, and moves a ticket", async () => {
    await put("Tickets", [
      ["T-1", "C1", "Leaking tap", "Open", "2026-03-11 14:30", "2", "E1", "Field"],
      ["T-2", "C1", "Too early", "Open", "2026-03-08T10:00", "1", "E1", ""],
      ["T-3", "C1", "Quote", "Open", "2026-03-20", "", "", ""],
    ]);
    await put("Ticket helpers", [
      ["H-1", "T-1", "E2", "Helping"],
      ["H-2", "T-10", "E1", "Helping"],
    ]);
    await put("Time entries", [
      ["TE-1", "2026-03-15T23:00", "E2", "6", "Worked", "", "", ""],
      ["TE-2", "2026-03-16", "E2", "8", "Worked", "", "", ""],
    ]);
    let { b, t } = await view();
    const w = await readWeek(b, t, "2026-03-09", "2026-03-15", "2026-03-11");
    expect(w.items.map((i) => `${i.kind} ${i.who} ${i.day} ${i.time} ${i.label}`)).toEqual([
      "job E1 2026-03-11 14:30 Harbour Lane Bakery",
      "job E2 2026-03-11 14:30 Harbour Lane Bakery",
      "worked E2 2026-03-15  Worked",
    ]);
    expect((await readUnscheduled(b, t)).map((u) => u.ticket)).toEqual(["T-3"]);
    const page = (await ws.call("query_page", {
      req: { id: t.find((x) => x.name === "Tickets")!.id, offset: 0, limit: 5 },
    })) as { rids: number[] };
    const rid = page.rids[2]!;
    await moveAppointment(b, t, rid, "2026-03-12", "09:05", "E2");
    ({ b, t } = await view());
    expect(
      (await readWeek(b, t, "2026-03-09", "2026-03-15", "2026-03-11")).items
        .filter((i) => i.ref === "T-3")
        .map((i) => `${i.who} ${i.day} ${i.time}`),
    ).toEqual(["E2 2026-03-12 09:05"]);
  });

  it("marks a day off under the table's next key, and a drawn key taken meanwhile is drawn again", async () => {
    const { b, t } = await view();
    const first = await markDayOff(b, t, "E1", "2026-03-12", 8, "Vacation");
    const second = await markDayOff(b, t, "E2", "2026-03-12", 4, "Personal");
    expect(second).not.toBe(first);
    const w = await readWeek(b, t, "2026-03-09", "2026-03-15", "2026-03-11");
    expect(w.items.map((i) => `${i.kind} ${i.who} ${i.hours} ${i.label} ${i.removable}`)).toEqual([
      "off E1 8 Vacation true",
      "off E2 4 Personal true",
    ]);
    expect(await keyToSave({ table: "Time off", keyColumn: "toff_no", key: second, drawn: second })).not.toBe(second);
    expect(await keyToSave({ table: "Time off", keyColumn: "toff_no", key: "FREE-1", drawn: "FREE-1" })).toBe("FREE-1");
  });
});
