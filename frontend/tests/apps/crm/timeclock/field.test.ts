// Field work's rules: due times with their offset, steps read off a ticket, what each ticket sends or waits on, checklists back, and names made for Hourloom's records.
import { describe, expect, it } from "vitest";
import { dueOf, offHold, planWork, stepsOf, type Ticket, workHash } from "../../../../src/apps/crm/timeclock/fieldWork";
import { checklistBack, proofName, visitOf } from "../../../../src/apps/crm/timeclock/workBack";
import { arrivalStatus } from "../../../../src/apps/crm/timeclock/customers";
import { readState } from "../../../../src/apps/shared/timeclock";

describe("a due time as sent", () => {
  it.each([
    ["a time, four hours west", "2026-07-14 09:00", -240, "2026-07-14T09:00:00-04:00"],
    ["a date alone", "2026-07-14", -240, "2026-07-14"],
    ["a T and a half-hour zone", "2026-01-02T17:05", 330, "2026-01-02T17:05:00+05:30"],
    ["nothing readable", "next Tuesday", 0, ""],
  ])("%s", (_, due, offset, want) => expect(dueOf(due, () => offset)).toBe(want));
});

it("reads steps with their markers and boxes off, and a box's tick", () => {
  expect(stepsOf("- [ ] Check gutters\n* [x] Clear downpipe\n\n1. Photo\n2) [X] Sign off\n  plain line  ")).toEqual([
    { text: "Check gutters", done: false },
    { text: "Clear downpipe", done: true },
    { text: "Photo", done: false },
    { text: "Sign off", done: true },
    { text: "plain line", done: false },
  ]);
});

const ticket = (t: Partial<Ticket>): Ticket => ({
  key: "T-1",
  rid: 1,
  customer: "C-1",
  subject: "Gutters",
  status: "Open",
  due: "2026-07-14 09:00",
  est: 2,
  assignee: "E-1",
  queue: "Field",
  steps: "- [ ] One",
  service: "",
  helpers: [],
  ...t,
});
const paired = () => readState(JSON.stringify({ custPaired: { hc: "C-1" }, paired: { hp: "E-1" } }));

describe("what a ticket sends", () => {
  it.each([
    ["no due date", { due: "" }, "Needs a due time"],
    ["nobody assigned", { assignee: "" }, "Needs somebody assigned"],
    ["no customer", { customer: "" }, "Needs a customer"],
    ["a customer not in Hourloom", { customer: "C-9" }, "Its customer isn't in Hourloom yet"],
    ["an assignee not in Hourloom", { assignee: "E-9" }, "Its person isn't in Hourloom yet"],
  ])("waits with %s", (_, t, why) => {
    const p = planWork(paired(), [ticket(t)], new Map(), { force: false, stepsInOrder: false });
    expect(p.items).toEqual([]);
    expect(p.waiting).toEqual({ "T-1": { why, title: "Gutters" } });
  });

  it("sends an open stop once, then a closing item when it leaves the Field queue or goes on hold", () => {
    const s = paired();
    const names = new Map([["E-2", "Sam Helper"]]);
    const p = planWork(s, [ticket({ helpers: ["E-1", "E-2"] })], names, { force: false, stepsInOrder: true });
    expect(p.items.map((x) => x.item)).toEqual([
      {
        ref: "T-1",
        customer_ref: "C-1",
        title: "Gutters",
        due: dueOf("2026-07-14 09:00"),
        assignee_ref: "E-1",
        helpers: [{ ref: "E-2", name: "Sam Helper" }],
        steps: ["One"],
        estimated_hours: 2,
        status: "open",
        steps_in_order: true,
      },
    ]);
    s["workSent"] = { "T-1": { rid: 1, h: workHash({ ...p.items[0]!.item, helpers: [{ ref: "E-2", name: "" }] }) } };
    expect(planWork(s, [ticket({ helpers: ["E-2"] })], names, { force: false, stepsInOrder: true }).items).toEqual([]);
    const moved = planWork(s, [ticket({ queue: "Support", helpers: ["E-2"] })], names, {
      force: false,
      stepsInOrder: false,
    });
    expect(moved.items.map((x) => [x.item.status, x.item["on_hold"]])).toEqual([["closed", undefined]]);
    const held = planWork(s, [ticket({ status: "On hold", helpers: ["E-2"] })], names, {
      force: false,
      stepsInOrder: false,
    });
    expect(held.items.map((x) => [x.item.status, x.item["on_hold"]])).toEqual([["closed", true]]);
    // Never sent and not field work: counted, nothing sent.
    expect(
      planWork(paired(), [ticket({ queue: "Triage" })], names, { force: false, stepsInOrder: false }),
    ).toMatchObject({ items: [], notField: 1 });
  });

  it("sends a ticket taken off hold after a done visit as its next visit", () => {
    const s = readState(
      JSON.stringify({
        custPaired: { hc: "C-1" },
        paired: { hp: "E-1" },
        workHold: { "T-1": true },
        work: { "T-1": { st: "done", n: 1 } },
      }),
    );
    expect(offHold(s, [ticket({})])).toEqual(["Gutters is back to work: visit 2 goes to Hourloom as a new job."]);
    const p = planWork(s, [ticket({})], new Map(), { force: false, stepsInOrder: false });
    expect(p.items.map((x) => [x.item.ref, x.item["visit_of"]])).toEqual([["T-1-2", "T-1"]]);
  });
});

describe("a checklist back from the crew", () => {
  const steps = [
    { text: "Check gutters", done: false },
    { text: "Photo", done: false },
  ];
  it("ticks the step at the same place with the same text, and notes one whose step moved", () => {
    const r = checklistBack(
      steps,
      [
        { text: "Check gutters", done: true },
        { text: "Photo of roof", done: true, by_name: "Ana" },
      ],
      [],
    );
    expect(r.steps).toEqual([
      { text: "Check gutters", done: true },
      { text: "Photo", done: false },
    ]);
    expect(r.notes).toEqual([`Ana ticked "Photo of roof" in Hourloom, which isn't in this ticket's steps any more.`]);
    expect(r.changed).toBe(true);
  });
  it("leaves a step alone when its item didn't change since the last look", () => {
    const r = checklistBack(
      [{ text: "Check gutters", done: false }],
      [{ text: "Check gutters", done: true }],
      [{ text: "Check gutters", done: true }],
    );
    expect(r).toEqual({ steps: [{ text: "Check gutters", done: false }], notes: [], changed: false });
  });
});

describe("the visit record a work item leaves", () => {
  const item = (more: Record<string, unknown>) => ({ id: "hw-1", version: 2, status: "done", ...more });
  it("keeps each checklist item's text, and its tick, time and name only when set", () => {
    const items = [
      {
        text: "Check gutters",
        done: true,
        at: "2026-07-14T10:02:00Z",
        by: "E-1",
        by_name: "Ana Ortiz",
        photo: "https://x/p.jpg",
      },
      { text: "Photo", done: false, at: null, by: null, by_name: "" },
    ];
    expect(visitOf(item({ checklist: { done: 1, total: 2, items } }), undefined, 1)["items"]).toEqual([
      { text: "Check gutters", done: true, at: "2026-07-14T10:02:00Z", by_name: "Ana Ortiz" },
      { text: "Photo" },
    ]);
  });
  it.each<[string, Record<string, unknown>, Record<string, unknown> | undefined, boolean]>([
    ["said by the item", { steps_in_order: true }, undefined, true],
    ["kept from the send when the item doesn't say", {}, { inOrder: true }, true],
    ["taken back when the item says no", { steps_in_order: false }, { inOrder: true }, false],
    ["off without either", {}, undefined, false],
  ])("steps in order: %s", (_, more, prev, want) => {
    expect(visitOf(item(more), prev, 1)["inOrder"]).toBe(want);
  });
});

describe("names made for Hourloom's records", () => {
  it("a proof's file name", () => {
    expect(proofName('Roof: "east" side / gutters?', "2026-07-14")).toBe(
      "Proof - Roof east side gutters - 2026-07-14.pdf",
    );
    expect(proofName("x".repeat(80), "")).toBe(`Proof - ${"x".repeat(60)}.pdf`);
  });
});

describe("the status a customer from Hourloom arrives with", () => {
  const s = readState(JSON.stringify({ arriveAs: "Prospect", custChoice: { c2: "Active" } }));
  it.each([
    ["a lead", { id: "c1", sales: { stage: "lead" } }, "Prospect"],
    ["a won one", { id: "c1", sales: { stage: "won" } }, "Active"],
    ["a lost one", { id: "c1", sales: { stage: "lost" } }, "Inactive"],
    ["an archived one", { id: "c1", active: false }, "Inactive"],
    ["one chosen in the dry run", { id: "c2" }, "Active"],
    ["anyone else", { id: "c3" }, "Prospect"],
  ])("%s", (_, sc, want) => expect(arrivalStatus(sc, s)).toBe(want));
});
