// A ticket done in the field: the visit summary from the link's memory and the steps and words of sending it back.
import { describe, expect, it } from "vitest";
import { sentBackLine, sentBackNote, stepsBack, visitOf, visitSummary } from "../../../src/apps/crm/fieldBack";

const job = { st: "done", date: "2025-07-14", arrived: "09:02", left: "10:40", by: "Riley", done: 3, total: 4, signed: "Ann Lee", crew: [{ name: "Riley", onSite: true, mins: 98 }, { name: "Sam", onSite: false }] };

describe("a ticket done in the field", () => {
  it("sums up the visit, and says nothing while field work isn't shared", () => {
    const state = { workShared: true, work: { "T-1": job }, workVisit: { "T-1": 2 } };
    expect(visitSummary(state, "T-1")).toBe("Visit 2 · 2025-07-14 · 9:02 AM–10:40 AM · marked done by Riley · Riley on site 1h 38m · 3 of 4 steps · signed by Ann Lee");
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
    expect(sentBackLine(1, "Riley")).toBe("Visit 2 goes to Hourloom as its own job on Riley's day, with the same crew. Visit 1's times, photos and proof stay as they were.");
    expect(sentBackLine(2, "")).toMatch(/^Visit 3 goes to Hourloom as its own job, with the same crew\./);
  });
});
