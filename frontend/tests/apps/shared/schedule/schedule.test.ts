// The schedule's time helpers, the week's items read from the bound tables, and the writers' effects and refusals.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { Book, teamBook } from "./book";

const fake = vi.hoisted(() => ({ api: {} as Record<string, unknown> }));
vi.mock("../../../../src/api", () => ({ api: new Proxy({}, { get: (_t, k: string) => fake.api[k] }) }));

import {
  keyBatches,
  readAppointments,
  readUnscheduled,
  readWeek,
  type ScheduleItem,
} from "../../../../src/apps/shared/schedule/readers";
import { dueAtTime, dueParts, endTime, to12h, weekOf } from "../../../../src/apps/shared/schedule/time";
import { markDayOff, moveAppointment, removeDayOff } from "../../../../src/apps/shared/schedule/writers";
import { itemText, scheduleTitle, shownPeople } from "../../../../src/apps/shared/schedule/TeamSchedule";

let book: Book;
const use = (b: Book) => {
  book = b;
  fake.api = b.api() as unknown as Record<string, unknown>;
};
beforeEach(() => use(teamBook()));
const week = () => readWeek(book.bindings, book.infos(), "2026-03-09", "2026-03-15", "2026-03-11");
const brief = (items: ScheduleItem[]) => items.map((i) => `${i.kind} ${i.who} ${i.day} ${i.time || "-"} ${i.label}`);

describe("keys read a run at a time", () => {
  it("keeps each run within a thousand keys and one condition's size, and drops a key too long for any", () => {
    const long = Array.from({ length: 1500 }, (_, i) => `TICKET-${String(i).padStart(6, "0")}`);
    const runs = keyBatches([...long, "x".repeat(4001), "é".repeat(1999)]);
    expect(runs.flat()).toEqual([...long, "é".repeat(1999)]);
    expect(runs.every((r) => new TextEncoder().encode(r.join("\u001f")).length <= 4000)).toBe(true);
    expect(keyBatches(Array.from({ length: 2500 }, (_, i) => String(i % 10))).map((r) => r.length)).toEqual([
      1000, 1000, 500,
    ]);
  });
});

describe("time helpers", () => {
  it.each([
    ["00:15", "12:15 AM"],
    ["12:00", "12:00 PM"],
    ["14:30", "2:30 PM"],
    ["09:05", "9:05 AM"],
    ["x", "x"],
  ])("%s in 12-hour form is %s", (t, want) => expect(to12h(t)).toBe(want));

  it.each([
    ["23:30", 1.5, "01:00"],
    ["09:00", 0.25, "09:15"],
    ["09:00", 0, ""],
    ["", 2, ""],
  ])("%s plus %s h ends at “%s”", (start, h, want) => expect(endTime(start, h)).toBe(want));

  it.each([
    ["2026-03-05 9:05", "2026-03-05", "09:05"],
    ["2026-03-05T14:30", "2026-03-05", "14:30"],
    ["2026-03-05", "2026-03-05", ""],
    ["05/03/2026 09:00", "", ""],
    ["2026-03-05 noon", "", ""],
  ])("due “%s” is day “%s” at “%s”", (due, day, time) => expect(dueParts(due)).toEqual({ day, time }));

  it.each([
    ["2:30 pm", "14:30"],
    ["12:15 am", "00:15"],
    ["12:05 PM", "12:05"],
    ["9:00", "09:00"],
    ["soon", ""],
  ])("follow-up at “%s” is %s", (at, want) => expect(dueAtTime(at)).toBe(want));

  it("lays a week out from its first weekday", () => {
    expect(weekOf("2026-03-11", 1)).toEqual([
      "2026-03-09",
      "2026-03-10",
      "2026-03-11",
      "2026-03-12",
      "2026-03-13",
      "2026-03-14",
      "2026-03-15",
    ]);
    expect(weekOf("2026-03-11", 0)[0]).toBe("2026-03-08");
    expect(weekOf("2026-03-08", 1)[0]).toBe("2026-03-02");
  });
});

describe("the week's items", () => {
  it("keeps the days of the window, with or without a time, and narrows each read natively", async () => {
    book.put("Time entries", [
      ["TE-1", "2026-03-09", "E1", "1", "Worked"],
      ["TE-2", "2026-03-15T23:00", "E1", "2", "Worked"],
      ["TE-3", "2026-03-08T10:00", "E1", "4", "Worked"],
      ["TE-4", "2026-03-16", "E1", "8", "Worked"],
    ]);
    const w = await week();
    expect(brief(w.items)).toEqual(["worked E1 2026-03-09 - Worked", "worked E1 2026-03-15 - Worked"]);
    const entries = book.reads.find((r) => r.table === "Time entries")!;
    expect(entries.conds).toEqual([
      { column: "worked_on", op: "after", value: "2026-03-08~" },
      { column: "worked_on", op: "before", value: "2026-03-16" },
    ]);
    expect(w.sources).toEqual({ jobs: true, off: true, worked: true, followups: true });
  });

  it("gives a job to the assignee and each helper, named by the customer, untimed items last", async () => {
    book.put("Tickets", [
      ["T-1", "C1", "Leaking tap", "Open", "2026-03-11 14:30", "2", "E1", "Field"],
      ["T-2", "C9", "Boiler check", "Open", "2026-03-11T08:00", "1", "E2", "Field"],
      ["T-3", "C1", "No time yet", "Open", "2026-03-11", "1", "E1", "Field"],
    ]);
    book.put("Ticket helpers", [
      ["H-1", "T-1", "E2"],
      ["H-2", "T-1", ""],
      ["H-3", "T-9", "E3"],
    ]);
    book.put("Time off", [["TO-1", "E1", "2026-03-11", "Taken", "8", "Vacation"]]);
    const w = await week();
    expect(brief(w.items)).toEqual([
      "job E2 2026-03-11 08:00 Boiler check",
      "job E1 2026-03-11 14:30 Harbour Lane Bakery",
      "job E2 2026-03-11 14:30 Harbour Lane Bakery",
      "off E1 2026-03-11 - Vacation",
    ]);
    const a = await readAppointments(book.bindings, book.infos(), "2026-03-09", "2026-03-15");
    expect(a.map((x) => [x.ticket, x.assigneeName, x.helpers, x.hours])).toEqual([
      ["T-2", "Bo", [], 1],
      ["T-1", "Ann", ["Bo"], 2],
    ]);
  });

  it("shows the timesheet's vacation rather than the pay run's copy, skips forfeits and unpaid hours, tells sick from off", async () => {
    book.put("Time off", [
      ["TO-1", "E1", "2026-03-10", "Taken", "8", "Vacation on the timesheet, paid by RUN-3"],
      ["TO-2", "E1", "2026-03-12", "Taken", "4", "Year-end forfeit"],
      ["TO-3", "E2", "2026-03-12", "Taken", "8", "Sick leave"],
      ["TO-4", "E2", "2026-03-13", "Accrued", "8", "Vacation"],
      ["TO-5", "E1", "2026-03-10", "taken", "4", "Dentist"],
    ]);
    book.put("Time entries", [
      ["TE-1", "2026-03-10", "E1", "8", "Vacation"],
      ["TE-2", "2026-03-11", "E2", "6", "Worked"],
      ["TE-3", "2026-03-11", "E2", "2", "Unpaid"],
      ["TE-4", "2026-03-13", "E1", "8", "sick"],
    ]);
    const w = await week();
    expect(brief(w.items)).toEqual([
      "sick E2 2026-03-12 - Sick leave",
      "off E1 2026-03-10 - Dentist",
      "off E1 2026-03-10 - Vacation (timesheet)",
      "sick E1 2026-03-13 - Sick (timesheet)",
      "worked E2 2026-03-11 - Worked",
    ]);
    expect(w.items.map(itemText)).toEqual([
      "Sick · all day · Sick leave",
      "Off · 4 h · Dentist",
      "Off · all day · Vacation (timesheet)",
      "Sick · all day · Sick (timesheet)",
      "Worked 6 h",
    ]);
    expect(w.items[0]).toMatchObject({ ref: "TO-3", removable: true });
    expect(w.items[1]).toMatchObject({ ref: "TO-5", removable: false });
    expect(w.items[2]!.rid).toBeUndefined();
  });

  it("reads follow-ups with their time, skipping the done and the unowned", async () => {
    book.put("Next steps", [
      ["S-1", "E3", "2026-03-12", "2:30 pm", "Call back about the quote", ""],
      ["S-2", "E1", "2026-03-12", "12:15 am", "Early one", "No"],
      ["S-3", "E1", "2026-03-12", "", "Done already", "Yes"],
      ["S-4", "", "2026-03-12", "", "Nobody's", ""],
    ]);
    const w = await week();
    expect(brief(w.items)).toEqual([
      "followup E1 2026-03-12 00:15 Early one",
      "followup E3 2026-03-12 14:30 Call back about the quote",
    ]);
    expect(w.items.map(itemText)).toEqual(["12:15 AM Early one", "2:30 PM Call back about the quote"]);
  });

  it("shows people who left only with an item this week, or when asked", async () => {
    const w = await week();
    expect(shownPeople(w.people, [], false).map((p) => p.name)).toEqual(["Ann", "Bo"]);
    const item = {
      kind: "followup",
      who: "E3",
      day: "2026-03-12",
      time: "",
      hours: 0,
      label: "x",
      ref: "S-1",
    } as const;
    expect(shownPeople(w.people, [item], false).map((p) => p.name)).toEqual(["Ann", "Bo", "Cy"]);
    expect(shownPeople(w.people, [], true).map((p) => p.name)).toEqual(["Ann", "Bo", "Cy"]);
  });

  it.each([
    [{ loading: true }, "Reading the week…"],
    [{ people: [] }, "Nobody on the team yet."],
    [{}, "Everybody's in today."],
    [{ off: ["E1"] }, "1 person is off today."],
    [{ off: ["E1", "E2", "E2"] }, "2 people are off today."],
    [{ thisWeek: false }, "Week of Mar 9."],
  ])("titles the grid: %j → %s", (c, want) => {
    const people = "people" in c ? [] : [{ key: "E1", name: "Ann", active: true }];
    const items = ((c as { off?: string[] }).off ?? []).map((who) => ({
      kind: "off" as const,
      who,
      day: "2026-03-11",
      time: "",
      hours: 8,
      label: "",
      ref: "",
    }));
    expect(
      scheduleTitle({
        loading: !!(c as { loading?: boolean }).loading,
        people,
        items,
        first: "2026-03-09",
        thisWeek: (c as { thisWeek?: boolean }).thisWeek ?? true,
        today: "2026-03-11",
      }),
    ).toBe(want);
  });

  it("pages on past 20,000 rows, so the last helper and the later open tickets still show", async () => {
    book.put("Tickets", [["T-1", "C1", "Big job", "Open", "2026-03-11 09:00", "3", "E1", ""]]);
    const many = Array.from({ length: 20000 }, (_, i) => [`H-${i}`, "T-1", `X${i}`]);
    book.put("Ticket helpers", [...many, ["H-last", "T-1", "E2"]]);
    book.put(
      "Tickets",
      Array.from({ length: 20000 }, (_, i) => [`T-c${i}`, "C1", "old", "Closed", "", "", "", ""]),
    );
    book.put("Tickets", [
      ["T-late", "C2", "Quote visit", "Open", "2026-04-01", "", "", ""],
      ["T-done", "C2", "Finished", "Resolved", "", "", "", ""],
    ]);
    const w = await week();
    expect(w.items.filter((i) => i.who === "E2").map((i) => i.ref)).toEqual(["T-1"]);
    expect(book.reads.filter((r) => r.table === "Ticket helpers").map((r) => r.conds)).toEqual([
      [
        { column: "who", op: "filled", value: "" },
        { column: "ticket_no", op: "one_of", value: "T-1" },
      ],
      [
        { column: "who", op: "filled", value: "" },
        { column: "ticket_no", op: "one_of", value: "T-1" },
      ],
    ]);
    const open = await readUnscheduled(book.bindings, book.infos());
    expect(open).toEqual([
      { rid: expect.any(Number), ticket: "T-late", subject: "Quote visit", customerName: "Pine Street Dental" },
    ]);
  });

  it("reads nothing from tables the workspace lacks", async () => {
    const only = new Book().add("Employees", "core.employee", ["emp_no", "full_name"], [["E1", "Ann"]]);
    use(only);
    const w = await readWeek(only.bindings, only.infos(), "2026-03-09", "2026-03-15", "2026-03-11");
    expect(w).toEqual({
      people: [{ key: "E1", name: "Ann", active: true }],
      items: [],
      sources: { jobs: false, off: false, worked: false, followups: false },
    });
  });
});

describe("writers", () => {
  beforeEach(() => book.put("Tickets", [["T-1", "C1", "Leaking tap", "Open", "2026-03-11 14:30", "2", "E1", ""]]));
  const rid = () => book.byName("Tickets").rows[0]!.rid;

  it("moves an appointment, keeping or changing the assignee", async () => {
    await moveAppointment(book.bindings, book.infos(), rid(), "2026-03-12", "14:30");
    expect(book.records("Tickets")[0]).toMatchObject({ due: "2026-03-12 14:30", assigned_to: "E1" });
    await moveAppointment(book.bindings, book.infos(), rid(), "2026-03-13", "", "E2");
    expect(book.records("Tickets")[0]).toMatchObject({ due: "2026-03-13", assigned_to: "E2" });
  });

  it("marks a day off as one Taken row and takes it back", async () => {
    const key = await markDayOff(book.bindings, book.infos(), "E2", "2026-03-12", 4, "Personal");
    expect(book.records("Time off")).toEqual([
      { toff_no: key, emp_no: "E2", on: "2026-03-12", kind: "Taken", hours: "4", note: "Personal" },
    ]);
    await removeDayOff(book.bindings, book.infos(), book.byName("Time off").rows[0]!.rid);
    expect(book.records("Time off")).toEqual([]);
  });

  it.each([
    [
      "a move without tickets",
      () => moveAppointment({}, [], 1, "2026-03-12", "09:00"),
      "Appointments are CRM tickets, and this workspace has no tickets table.",
    ],
    [
      "a move without Due",
      () => {
        const b = new Book().add("Tickets", "crm:Tickets", ["ticket_no", "subject"]);
        return moveAppointment(b.bindings, b.infos(), 1, "2026-03-12", "09:00");
      },
      "The tickets table has no Due column.",
    ],
    [
      "marking without Time off",
      () => markDayOff({}, [], "E1", "2026-03-12", 8, "Vacation"),
      "Days off are kept by Payroll, and this workspace hasn't set it up.",
    ],
    [
      "marking no hours",
      () => markDayOff(book.bindings, book.infos(), "E1", "2026-03-12", 0, "Vacation"),
      "How many hours off?",
    ],
    ["removing without Time off", () => removeDayOff({}, [], 1), "Payroll's time off isn't here."],
  ])("refuses %s", async (_what, run, text) => {
    await expect(run()).rejects.toThrow(text);
  });
});
