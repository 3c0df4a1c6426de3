// The link's state as stored: a shift's memory goes without its default members and reads back whole.
import { describe, expect, it } from "vitest";
import { type ShiftRecord, packShift, readState } from "../../../../src/apps/shared/timeclock/state";

const plain: ShiftRecord = {
  v: 2,
  e: "TE-1",
  emp: "h1",
  name: "Dana",
  st: "open",
  on: "2026-07-14",
  at: "2026-07-14T08:00:00-04:00",
  out: "",
  mi: null,
  route: "",
  flags: [],
  rev: "",
  ip: "",
  op: "",
  sent: 0,
  vis: [],
};
const full: ShiftRecord = {
  ...plain,
  st: "closed",
  out: "2026-07-14T16:20:00-04:00",
  mi: 0,
  route: "https://r.test/1",
  flags: ["late"],
  rev: "Pat",
  ip: "Yard",
  op: "Site",
  sent: 2,
  vis: [{ c: "hc", r: "C-1", s: "Main", m: 30 }],
};

describe("a shift's stored memory", () => {
  it.each([
    ["at its defaults", plain, ["v", "e", "emp", "name", "st", "on", "at"]],
    ["with every member set (0 miles is a distance)", full, Object.keys(full)],
  ])("%s keeps only what differs, and reads back the same", (_, rec, kept) => {
    const packed = packShift(rec);
    expect(Object.keys(packed)).toEqual(kept);
    expect(readState(JSON.stringify({ shifts: { s1: packed } })).shifts["s1"]).toEqual(rec);
  });

  it("gives each record its own lists", () => {
    const s = readState(JSON.stringify({ shifts: { a: packShift(plain), b: packShift(plain) } }));
    s.shifts["a"]!.flags.push("x");
    expect(s.shifts["b"]!.flags).toEqual([]);
  });
});
