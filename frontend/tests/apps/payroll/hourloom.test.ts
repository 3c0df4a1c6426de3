// The Hourloom link on a Payroll workspace against an Hourloom organisation: shifts in, pairing, approvals out, changes after approval, failures, and two windows at once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../shared/timeclock/givenSections";
import { KELVRA_CALL, serve, type Served } from "../../support/serve";
import { FakeHourloom } from "../../support/hourloomFake";
import { setUpPayroll } from "../../../src/apps/payroll/setUp";
import {
  connect,
  disconnect,
  pair,
  resolveChanged,
  tellApprovals,
  approvalsSaid,
} from "../../../src/apps/shared/timeclock";
import { look } from "../../../src/apps/shared/timeclock";
import { loadState } from "../../../src/apps/shared/timeclock";
import { addDays } from "../../../src/base/dates";
import { todayIso } from "../../../src/apps/frame/dates";
import type { DatasetInfo } from "../../../src/base/table";

vi.setConfig({ testTimeout: 240000, hookTimeout: 120000 });

let ws: Served;
let hl: FakeHourloom;
let tables: DatasetInfo[];
const table = (name: string) => tables.find((t) => t.name === name)!;
const row = (t: DatasetInfo, v: Record<string, string>) => t.columns.map((c) => v[c.name] ?? "");

async function entries(): Promise<Record<string, string>[]> {
  const t = table("Time entries");
  const p = await ws.call("query_page", {
    req: { id: t.id, offset: 0, limit: 1000, conds: [{ column: "source", op: "is", value: "Hourloom" }] },
  });
  return (p.rows as string[][]).map((cells) => Object.fromEntries(t.columns.map((c, i) => [c.name, cells[i] ?? ""])));
}
async function setCell(key: string, column: string, value: string) {
  const t = table("Time entries");
  const p = await ws.call("query_page", {
    req: { id: t.id, offset: 0, limit: 10, conds: [{ column: "entry_no", op: "is", value: key }] },
  });
  await ws.call("set_cells", {
    req: { id: t.id, edits: [[p.rids[0], t.columns.findIndex((c) => c.name === column), value]] },
  });
}

const dana = { id: "h1", name: "Dana Smith", email: "DANA@example.com", number: "77" };
const stranger = { id: "h2", name: "Sam Other", email: "sam@elsewhere.com", number: "H-9" };
const day = (d: string, from = "08:00", to = "16:20") => ({
  clock_in: { at: `${d}T${from}:00-04:00`, lat: 45.123456, lon: -122.9, accuracy_m: 5, place: "Yard" },
  clock_out: { at: `${d}T${to}:00-04:00`, lat: 45.1, lon: -122.9, accuracy_m: 5, place: "Site" },
});
const today = todayIso();
const ODD = "s/1 ?&x";
const back = (n: number) => addDays(today, -n);

describe.skipIf(!KELVRA_CALL)("the Hourloom link", () => {
  beforeEach(async () => {
    ws = serve();
    hl = new FakeHourloom();
    hl.install(ws);
    localStorage.clear();
    await setUpPayroll({ tables: await ws.call("list_datasets"), withExamples: false, today });
    tables = await ws.call("list_datasets");
    await ws.call("append_rows", {
      req: {
        id: table("Employees").id,
        rows: [
          row(table("Employees"), {
            emp_no: "EMP-0001",
            full_name: "Dana Smith",
            email: "dana@example.com",
            status: "Active",
          }),
        ],
      },
    });
    await ws.call("identity_set", { name: "Pat Boss" });
  });
  afterEach(async () => ws.stop());

  it("brings shifts in unapproved, holds somebody unknown, pairs them, and never brings a shift twice", async () => {
    hl.shift({
      id: "s1",
      status: "closed",
      employee: dana,
      ...day(today),
      distance: { value: 10, unit: "km" },
      notes: "Gutters",
    });
    hl.shift({ id: "s2", status: "closed", employee: stranger, ...day(today) });
    await expect(connect("bad", "")).rejects.toThrow("Hourloom didn't recognise the key.");
    const s = await connect("good-key", "");
    expect(s.org).toBe("Acme Crew");
    const r = await look({ force: true });
    expect(r).toEqual({ changed: true, text: "1 new shift, 1 for somebody to pair." });
    const [e] = await entries();
    expect(e).toMatchObject({
      who: "EMP-0001",
      hours: "8.33",
      source: "Hourloom",
      source_ref: "s1",
      approved: "",
      in_where: "45.12346,-122.90000",
      what: "Gutters",
    });
    expect(e!["entry_no"]).not.toBe("");
    const st = await loadState();
    expect(st.shifts["s1"]).toMatchObject({ mi: 6.21, e: e!["entry_no"], v: 1 });
    expect(st.shifts["s2"]).toMatchObject({ why: "unmatched" });

    expect((await pair("h2", "EMP-0001")).message).toBe("Paired. 1 new shift.");
    expect((await entries()).length).toBe(2);
    // Nothing new on the feed, and the cursor carries on: nothing is added again.
    expect(await look({ force: true })).toEqual({ changed: false, text: "Nothing new." });
    // A reconnect of the same organisation carries on; a bad cursor starts the feed over without doubling rows.
    await connect("good-key", "");
    hl.fail.push({
      match: /since=/,
      error: JSON.stringify({ status: 400, code: "bad_cursor", message: "Unknown cursor." }),
    });
    expect((await look({ force: true })).text).toBe("Nothing new.");
    expect((await entries()).length).toBe(2);
    expect((await pair("h2", "-")).message).toBe("Set aside — their shifts won't be brought in.");
  });

  // An id that would change the path unless encoded.
  it("tells approvals (by an id encoded into the path), refuses an open shift, and holds a shift changed after approval until the user decides", async () => {
    hl.shift({ id: ODD, status: "closed", employee: dana, ...day(today) });
    hl.shift({ id: "s3", status: "open", employee: dana, clock_in: { at: `${today}T17:00:00-04:00` } });
    await connect("good-key", "");
    await look({ force: true });
    const told = await tellApprovals([ODD, "s3"], true, "Pat Boss");
    expect(approvalsSaid(told)).toBe(
      " Hourloom was told about 1. Hourloom wasn't told about 1: Dana Smith is still clocked in, so Hourloom wasn't told.",
    );
    expect(hl.approvals).toEqual([{ id: ODD, version: 1, approved: true, by: "Pat Boss" }]);
    const key = (await entries()).find((x) => x["source_ref"] === ODD)!["entry_no"]!;
    await setCell(key, "approved", "Approved");

    hl.shift({ id: ODD, status: "closed", employee: dana, ...day(today), hours: 9 });
    expect((await look({ force: true })).text).toBe("1 changed after approval.");
    expect((await entries()).find((x) => x["source_ref"] === ODD)).toMatchObject({
      hours: "8.33",
      approved: "Approved",
    });
    expect((await loadState()).shifts[ODD]).toMatchObject({ why: "changed", diff: ["hours 8.33 → 9"] });
    // Seen again, the same hold isn't counted as news.
    expect((await look({ force: true })).text).toBe("Nothing new.");

    expect(await resolveChanged(ODD, false, "Pat Boss")).toBe("Kept what you approved.");
    expect((await loadState()).shifts[ODD]?.held).toBeUndefined();

    hl.shift({ id: ODD, status: "closed", employee: dana, ...day(today), hours: 10 });
    await look({ force: true });
    expect(await resolveChanged(ODD, true, "Pat Boss")).toBe(
      "Took Hourloom's version. It's waiting to be approved again.",
    );
    expect((await entries()).find((x) => x["source_ref"] === ODD)).toMatchObject({ hours: "10", approved: "" });
    expect(hl.approvals.at(-1)).toEqual({ id: ODD, version: 3, approved: false, by: "Pat Boss" });
    expect((await loadState()).shifts[ODD]).toMatchObject({ sent: 0, v: 3 });
    // An approval of a version the service has moved past comes back "changed" and a look follows.
    hl.shift({ id: ODD, status: "closed", employee: dana, ...day(today), hours: 11 });
    const late = await tellApprovals([ODD], true, "Pat Boss");
    expect(late.refused[0]).toMatch(/^Dana Smith on .*: It changed in Hourloom since\.$/);
    expect((await entries()).find((x) => x["source_ref"] === ODD)).toMatchObject({ hours: "11" });
  });

  it("voids a deleted shift's row, and won't take a change into hours a posted run used", async () => {
    hl.shift({ id: "s1", status: "closed", employee: dana, ...day(today), notes: "Roof" });
    hl.shift({ id: "s2", status: "closed", employee: dana, ...day(back(3)) });
    await ws.call("append_rows", {
      req: {
        id: table("Pay runs").id,
        rows: [
          row(table("Pay runs"), {
            run_no: "RUN-7",
            period_start: back(5),
            period_end: back(2),
            pay_date: back(1),
            state: "Approved",
          }),
        ],
      },
    });
    await connect("good-key", "");
    await look({ force: true });
    hl.shift({ id: "s1", status: "deleted", employee: dana, ...day(today), notes: "Roof" });
    hl.shift({ id: "s2", status: "closed", employee: dana, ...day(back(3)), hours: 2 });
    expect((await look({ force: true })).text).toBe("1 changed, 1 changed after approval.");
    expect((await entries()).find((x) => x["source_ref"] === "s1")).toMatchObject({
      approved: "Rejected",
      what: "Roof · voided in Hourloom",
    });
    expect(await resolveChanged("s2", true, "Pat Boss")).toBe(
      "RUN-7 has already used these hours, and paid hours aren't changed. Correct it on the next run instead.",
    );
  });

  it("halts on a refused key, waits out a slow-down, and reports a missing Time entries table", async () => {
    await connect("good-key", "");
    hl.fail.push({
      match: /employees/,
      error: JSON.stringify({ status: 401, code: "bad_key", message: "The key was revoked." }),
    });
    expect(await look()).toEqual({ changed: false, text: "", error: "The key was revoked." });
    expect((await loadState()).halted).toBe("The key was revoked.");
    expect(await look()).toEqual({ changed: false, text: "", error: "The key was revoked." });
    expect(hl.gets.length).toBe(0);
    await connect("good-key", "");
    hl.fail.push({
      match: /employees/,
      error: JSON.stringify({ status: 429, code: "slow_down", message: "Slow down.", retry_after: 120 }),
    });
    await look();
    const wait = Date.parse((await loadState()).waitUntil) - Date.now();
    expect(wait).toBeGreaterThan(100_000);
    expect(wait).toBeLessThanOrEqual(120_000);
    expect(await look()).toEqual({ changed: false, text: "" });
    expect(hl.gets.length).toBe(0);
    // "Look now" still runs.
    expect((await look({ force: true })).text).toBe("Nothing new.");
    expect((await loadState()).log[0]?.text).toBe("Nothing new.");
    expect(await disconnect()).toBe("Disconnected. Everything already brought in stays.");
    expect(await look({ force: true })).toEqual({ changed: false, text: "" });

    // A look whose workspace is switched under it writes nothing.
    hl.shift({ id: "s7", status: "closed", employee: dana, ...day(today) });
    const here = ((await ws.call("workspace_list")) as { id: string; current?: boolean }[]).find((x) => x.current)!.id;
    hl.beforeFeed = async () => {
      await ws.call("workspace_create", { name: "Elsewhere" });
      const other = ((await ws.call("workspace_list")) as { id: string }[]).find((x) => x.id !== here)!;
      await ws.call("workspace_switch", { id: other.id });
    };
    await connect("good-key", "");
    expect(await look({ force: true })).toEqual({ changed: false, text: "" });
    expect(await ws.call("hourloom_state_get")).toBe("");
    await ws.call("workspace_switch", { id: here });
    expect(await entries()).toHaveLength(0);
    expect((await loadState()).shifts["s7"]).toBeUndefined();

    await ws.call("delete_dataset", { id: table("Time entries").id, confirmed: true });
    await connect("good-key", "");
    expect((await look({ force: true })).error).toBe(
      "There's no Time entries table here for Hourloom's hours to land on. Set Payroll up first.",
    );
  });

  it("finds a decided shift's row however big the table, and two windows looking at once add it once", async () => {
    const te = table("Time entries");
    // 50,000 older rows of another source first, then the shift's own row after them.
    const old = Array.from({ length: 50_000 }, (_, i) =>
      row(te, {
        entry_no: `OLD-${i}`,
        worked_on: "2025-01-02",
        who: "EMP-0001",
        hours: "1",
        source: "Hourloom",
        source_ref: `old-${i}`,
      }),
    );
    await ws.call("append_rows", { req: { id: te.id, rows: old } });
    hl.shift({ id: "s1", status: "closed", employee: dana, ...day(today) });
    await connect("good-key", "");
    await look({ force: true });
    hl.shift({ id: "s1", status: "closed", employee: dana, ...day(today), hours: 6 });
    expect((await look({ force: true })).text).toBe("1 changed.");
    const mine = await ws.call("query_page", {
      req: { id: te.id, offset: 0, limit: 10, conds: [{ column: "source_ref", op: "is", value: "s1" }] },
    });
    expect(mine.rows).toHaveLength(1);

    // A second window is a second copy of the page's modules sharing the workspace and local storage.
    hl.shift({ id: "s9", status: "closed", employee: dana, ...day(today, "06:00", "07:00") });
    vi.resetModules();
    const other = await import("../../../src/apps/shared/timeclock/look");
    const [a, b] = await Promise.all([look({ force: true }), other.look({ force: true })]);
    expect([a.text, b.text].sort()).toEqual(["1 new shift.", "Nothing new."]);
    const nine = await ws.call("query_page", {
      req: { id: te.id, offset: 0, limit: 10, conds: [{ column: "source_ref", op: "is", value: "s9" }] },
    });
    expect(nine.rows).toHaveLength(1);
  });
});
