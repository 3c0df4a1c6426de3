// The staff board worked from a small team: who has what, today, the week's hours, unbilled work and missing details.
import { describe, expect, it } from "vitest";
import type { DoneNotBilled } from "../../../src/apps/crm/billing";
import type { Board } from "../../../src/apps/crm/boards";
import { type StaffData, type StaffPerson, perPerson, staffBoard } from "../../../src/apps/crm/staffBoard";

// A Wednesday; the week runs from Monday 2025-07-14.
const TODAY = "2025-07-16";
const person = (key: string, name: string, o: Partial<StaffPerson> = {}): StaffPerson => ({
  key,
  name,
  role: "Technician",
  email: `${key}@x.test`,
  phone: "555",
  rate: 9500n,
  active: true,
  ...o,
});
const ticket = (key: string, assignee: string, due = "", status = "Open") => ({
  key,
  subject: `S ${key}`,
  customerName: "Acme",
  status,
  due,
  assignee,
});
const entry = (who: string, day: string, hours: number, o: Partial<StaffData["entries"][number]> = {}) => ({
  who,
  day,
  hours,
  billable: true,
  payCode: "",
  clockIn: "",
  clockOut: "",
  ...o,
});

const data: StaffData = {
  people: [
    person("E-1", "Riley Chen"),
    person("E-2", "Sam Park", { role: "Engineer", rate: null, email: "" }),
    person("E-3", "Kim Old", { active: false, phone: "" }),
  ],
  tickets: [
    ticket("T-1", "E-1", "2025-07-15"),
    ticket("T-2", "E-1", "2025-07-20"),
    ticket("T-3", "E-1", "2025-07-10", "On hold"),
    ticket("T-4", "E-2"),
    ticket("T-5", "", "2025-07-16"),
    ticket("T-6", "E-3", "2025-07-13"),
  ],
  entries: [
    entry("E-1", "2025-07-14", 300),
    entry("E-1", "2025-07-15", 250, { billable: false }),
    entry("E-1", "2025-07-16", 100, { payCode: "Sick" }),
    entry("E-2", TODAY, 0, { clockIn: "08:00" }),
    entry("E-2", "2025-07-13", 800),
  ],
  today: [
    { kind: "job", who: "E-1", day: TODAY, time: "09:00", hours: 1, label: "Acme", ref: "T-2" },
    { kind: "sick", who: "E-3", day: TODAY, time: "", hours: 8, label: "Sick", ref: "" },
    { kind: "worked", who: "E-1", day: TODAY, time: "", hours: 1, label: "Worked", ref: "" },
  ],
};
const done = (key: string, assignee: string, cents: bigint): DoneNotBilled => ({
  key,
  subject: key,
  customer: "C-1",
  customerName: "Acme",
  cents,
  monthly: false,
  assignee,
});
const card = (b: Board, id: string) => b.grid.flat().find((c) => c.id === id)!;

describe("the staff board", () => {
  const b = staffBoard(
    data,
    { billTime: { mode: "person", sku: "LAB" } },
    TODAY,
    "Employees",
    [done("T-8", "E-1", 9500n), done("T-9", "E-3", 1000n), done("T-7", "", 500n)],
    "Tickets",
  );

  it("heads with the active team, who is on the clock and what nobody has", () => {
    expect([b.eyebrow, b.big, b.sub]).toEqual([
      "The team",
      "2 people",
      "1 on the clock now · 6 open tickets between them · 2 nobody has · 1 without a Bills at rate",
    ]);
    expect(b.slices?.items.map((x) => [x.label, x.count, x.color])).toEqual([
      ["Technician", 1, "#3b6ef5"],
      ["Engineer", 1, "#8b5cf6"],
    ]);
  });

  it("shows who has what, late in red, and hands out what nobody active has", () => {
    const c = card(b, "who");
    expect(c.bars!.map((x) => [x.label, x.text])).toEqual([
      ["Riley Chen", "3 · 1 late"],
      ["Sam Park", "1"],
    ]);
    // The held one is not late; the inactive person's ticket counts as nobody's.
    expect(c.bars![0]!.segs!.map((x) => x.color)).toEqual(["#e5484d", "#3b6ef5"]);
    expect(c.rows!.map((r) => [r.name, r.tag?.text])).toEqual([
      ["Acme · T-5 · nobody has it", "due today"],
      ["Acme · T-6 · nobody has it", "3 days late"],
    ]);
  });

  it("lists today's bookings in 12-hour time, leaving worked hours out, and who has nothing", () => {
    expect(card(b, "today").rows!.map((r) => [r.name, r.detail, r.tag?.text])).toEqual([
      ["Riley · Acme", "T-2", "9:00 AM"],
      ["Kim · Sick", "off sick", "sick"],
      ["Sam", "nothing booked today", undefined],
    ]);
  });

  it("adds up this week's hours without time off, and last week's not at all", () => {
    const c = card(b, "hours");
    expect(c.bars!.map((x) => [x.label, x.text])).toEqual([["Riley Chen", "5.5 h"]]);
    expect(c.bars![0]!.segs!.map((x) => Math.round(x.value * 100))).toEqual([55, 45]);
  });

  it("puts unbilled work under its person, and the rest under Nobody's", () => {
    expect(card(b, "unbilled").rows!.map((r) => [r.name, r.detail])).toEqual([
      ["Riley Chen", "1 ticket · about 95.00"],
      ["Nobody's", "2 tickets · about 15.00"],
    ]);
  });

  it("says each active person's first missing detail", () => {
    expect(card(b, "missing").rows!.map((r) => [r.name, r.detail])).toEqual([
      ["Sam Park", "no Bills at rate — their time bills at the labour product"],
    ]);
    const plain = perPerson(data, TODAY, false);
    expect(plain.map((x) => x.missing[0] ?? "")).toEqual(["", "no email", ""]);
  });

  it("words an empty team", () => {
    const none = staffBoard({ people: [], tickets: [], entries: [], today: [] }, {}, TODAY, "Employees", [], "Tickets");
    expect([none.big, none.sub, none.slices]).toEqual([
      "0 people",
      "0 open tickets between them · 0 nobody has",
      undefined,
    ]);
    expect(card(none, "who").empty).toBe("Nobody is on the team yet.");
  });
});
