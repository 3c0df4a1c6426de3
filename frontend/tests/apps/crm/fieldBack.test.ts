// A ticket done in the field: the visit summary from the link's memory and the steps and words of sending it back.
import { describe, expect, it } from "vitest";
import {
  inOrderNote,
  phoneTicks,
  sentBackLine,
  sentBackNote,
  stepsBack,
  tickedAt,
  visitOf,
  visitSummary,
} from "../../../src/apps/crm/fieldBack";

const job = {
  st: "done",
  date: "2025-07-14",
  arrived: "09:02",
  left: "10:40",
  by: "Riley",
  done: 3,
  total: 4,
  signed: "Ann Lee",
  crew: [
    { name: "Riley", onSite: true, mins: 98 },
    { name: "Sam", onSite: false },
  ],
};

describe("a ticket done in the field", () => {
  it("sums up the visit, and says nothing while field work isn't shared", () => {
    const state = { workShared: true, work: { "T-1": job }, workVisit: { "T-1": 2 } };
    expect(visitSummary(state, "T-1")).toBe(
      "Visit 2 · 2025-07-14 · 9:02 AM–10:40 AM · marked done by Riley · Riley on site 1h 38m · 3 of 4 steps · signed by Ann Lee",
    );
    expect(visitSummary({ ...state, workShared: false }, "T-1")).toBe("");
    expect(visitSummary(state, "T-2")).toBe("");
    expect([visitOf(state, "T-1"), visitOf(state, "T-2")]).toEqual([2, 1]);
  });

  const steps = [
    { text: "One", done: true },
    { text: "Two", done: false },
  ];
  it.each<["left" | "all", string, string[]]>([
    ["left", "  Fit the   new roller ", ["Two", "Fit the new roller"]],
    ["all", "", ["One", "Two"]],
  ])("sends back %s steps with the note %j, all unticked", (which, note, want) => {
    const got = stepsBack(steps, which, note);
    expect(got.map((s) => s.text)).toEqual(want);
    expect(got.every((s) => !s.done)).toBe(true);
  });

  it("words the room note and what goes to the time-clock service", () => {
    expect(sentBackNote(2, "roller on order")).toBe("Sent back to the crew for visit 2: roller on order");
    expect(sentBackNote(3, " ")).toBe("Sent back to the crew for visit 3.");
    expect(sentBackLine(1, "Riley")).toBe(
      "Visit 2 goes to Hourloom as its own job on Riley's day, with the same crew. Visit 1's times, photos and proof stay as they were.",
    );
    expect(sentBackLine(2, "")).toMatch(/^Visit 3 goes to Hourloom as its own job, with the same crew\./);
  });
});

describe("steps ticked on the crew's phone", () => {
  const now = new Date(2026, 6, 14, 15, 0);
  const at = (d: number, h: number, m: number) => new Date(2026, 6, d, h, m).toISOString();
  const items = [
    { text: "Check gutters", done: true, at: at(14, 10, 2), by_name: "Ana Ortiz" },
    { text: "Photo", done: true, at: at(13, 16, 45) },
    { text: "Sweep", done: false, by_name: "Ana" },
    { text: "Old step", done: true, by_name: "Sam" },
  ];
  const steps = [
    { text: "Check gutters", done: true },
    { text: "Photo", done: true },
    { text: "Sweep", done: true },
    { text: "New step", done: true },
    { text: "Fifth", done: true },
  ];
  const state = { workShared: true, work: { "T-1": { st: "done", items, inOrder: true } } };
  it("names who and when beside a step ticked there with the same text at the same place", () => {
    // Today shows the time only; another day its date too. A step ticked only here, or whose item moved, shows nothing.
    expect(phoneTicks(state, "T-1", steps, now)).toEqual(["Ana · 10:02 AM", "The crew · Jul 13, 4:45 PM", "", "", ""]);
    expect(phoneTicks(state, "T-1", [{ text: "Check gutters", done: false }], now)).toEqual([""]);
  });
  it("says nothing while field work isn't shared, or for another ticket", () => {
    expect(phoneTicks({ ...state, workShared: false }, "T-1", steps, now).every((x) => x === "")).toBe(true);
    expect(phoneTicks(state, "T-2", steps, now).every((x) => x === "")).toBe(true);
    expect([
      inOrderNote(state, "T-1"),
      inOrderNote(state, "T-2"),
      inOrderNote({ ...state, workShared: false }, "T-1"),
    ]).toEqual([" · in order, on the crew's phones", "", ""]);
  });
  it.each([
    ["", ""],
    ["not a time", ""],
  ])("a tick time of %j reads %j", (v, want) => {
    expect(tickedAt(v, now)).toBe(want);
  });
});
