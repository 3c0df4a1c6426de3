// The link's pure rules: a shift's row, matching people, differences, the look's summary, the state's defaults and the error record.
import { describe, expect, it } from "vitest";
import { keyAfter } from "../../../../src/apps/shared/timeclock/context";
import {
  decide,
  differences,
  flagLabels,
  matchPerson,
  miles,
  shiftRow,
  summary,
  time12,
  type EntryRow,
} from "../../../../src/apps/shared/timeclock/shifts";
import { errorOf, joinTexts, readState, type Shift } from "../../../../src/apps/shared/timeclock/state";

const closed: Shift = {
  id: "s1",
  version: 1,
  status: "closed",
  employee: { id: "h1", name: "Dana Smith", email: "dana@example.com" },
  clock_in: { at: "2026-07-14T08:00:00-04:00", lat: 45.123456, lon: -122.9, accuracy_m: 7.6, place: "Yard" },
  clock_out: { at: "2026-07-14T16:20:00-04:00", lat: 45.2, lon: -122.8, accuracy_m: 12.2, place: "Site" },
  notes: "  Gutters ",
  distance: { value: 10, unit: "km" },
};

describe("a shift's Time entries row", () => {
  it.each([
    [
      "closed, hours from the clock",
      closed,
      {
        hours: "8.33",
        clock_out: "2026-07-14T16:20:00-04:00",
        in_where: "45.12346,-122.90000",
        out_where: "45.20000,-122.80000",
        in_accuracy: "8",
        out_accuracy: "12",
      },
    ],
    ["closed, its own hours", { ...closed, hours: 7.5 }, { hours: "7.5" }],
    [
      "open: no hours, no clock-out",
      { ...closed, status: "open" },
      { hours: "0", clock_out: "", out_where: "", out_accuracy: "" },
    ],
    ["no position", { ...closed, clock_in: { at: "2026-07-14T08:00:00-04:00" } }, { in_where: "", in_accuracy: "" }],
  ] as [string, Shift, Record<string, string>][])("%s", (_, s, want) => {
    const r = shiftRow(s);
    expect(r).toMatchObject({
      worked_on: "2026-07-14",
      source: "Hourloom",
      source_ref: "s1",
      what: "Gutters",
      ...want,
    });
  });

  it.each([
    [{ value: 10, unit: "km" }, 6.21],
    [{ value: 5, unit: "mi" }, 5],
    [undefined, null],
  ])("miles of %j are %s", (distance, want) => expect(miles({ ...closed, distance } as Shift)).toBe(want));

  it.each([
    ["2026-07-14T08:00:00-04:00", "8:00 AM"],
    ["2026-07-14T16:20:00Z", "4:20 PM"],
    ["2026-07-14T00:05:00Z", "12:05 AM"],
    ["2026-07-14T12:00:00Z", "12:00 PM"],
    ["", ""],
  ])("%s reads %s", (at, want) => expect(time12(at)).toBe(want));
});

describe("whose shift it is", () => {
  const staff = [
    { key: "EMP-1", name: "Dana", email: "Dana@Example.com" },
    { key: "EMP-2", name: "Lee", email: "" },
  ];
  it.each([
    ["set aside", { id: "h1", email: "dana@example.com" }, { h1: "-" }, "-"],
    ["by ref", { id: "h1", ref: "emp-2" }, {}, "EMP-2"],
    ["by pairing", { id: "h1" }, { h1: "EMP-2" }, "EMP-2"],
    [
      "a pairing to a key no longer here falls through to e-mail",
      { id: "h1", email: " dana@example.com " },
      { h1: "EMP-9" },
      "EMP-1",
    ],
    ["by e-mail, any case", { id: "h1", email: "DANA@example.com" }, {}, "EMP-1"],
    ["by number", { id: "h1", number: " emp-2 " }, {}, "EMP-2"],
    ["never by name", { id: "h1", name: "Dana" }, {}, ""],
  ] as [string, Shift["employee"], Record<string, string>, string][])("%s", (_, p, paired, want) =>
    expect(matchPerson(p, paired, staff)).toBe(want),
  );
});

describe("deciding a shift against its row", () => {
  const row = (over: Partial<EntryRow> = {}): EntryRow => ({
    rid: 1,
    key: "T-1",
    review: "",
    person: "EMP-1",
    paidBy: "",
    values: { ...shiftRow(closed), who: "EMP-1" },
    ...over,
  });
  const rec = {
    v: 1,
    e: "T-1",
    emp: "h1",
    name: "Dana",
    st: "closed",
    on: "2026-07-14",
    at: "",
    mi: 6.21,
    route: "",
    flags: [],
    rev: "",
    ip: "",
    op: "",
    sent: 0,
    vis: [],
  };
  const v2 = { ...closed, version: 2, hours: 9 };
  it.each([
    ["no row, matched: added", closed, undefined, undefined, "EMP-1", "add"],
    ["no row, nobody: held unmatched", closed, undefined, undefined, "", "hold"],
    ["no row, deleted: only noted", { ...closed, status: "deleted" }, undefined, undefined, "EMP-1", "note"],
    ["already seen", closed, rec, row(), "EMP-1", "seen"],
    ["changed, unlocked: updated", v2, rec, row(), "EMP-1", "update"],
    ["changed, approved: held", v2, rec, row({ review: "approved" }), "EMP-1", "hold"],
    ["changed inside a posted run: held", v2, rec, row({ paidBy: "RUN-3" }), "EMP-1", "hold"],
    ["deleted, unlocked: rejected", { ...closed, version: 2, status: "deleted" }, rec, row(), "EMP-1", "reject"],
    ["a new version that changes nothing: noted", { ...closed, version: 2 }, rec, row(), "EMP-1", "note"],
    ["set aside", closed, undefined, undefined, "-", "note"],
  ] as [string, Shift, typeof rec | undefined, EntryRow | undefined, string, string][])(
    "%s",
    (_, s, r, w, person, kind) => expect(decide(s, r, w, person).kind).toBe(kind),
  );

  it("lists what changed in the order the user reads it", () => {
    const next = shiftRow({ ...closed, status: "open", hours: 9, clock_in: { at: "2026-07-14T07:30:00-04:00" } });
    expect(differences(row(), next, "EMP-2", 6.21, null, true)).toEqual([
      "hours 8.33 → 0",
      "clocked in 8:00 AM → 7:30 AM",
      "clocked back in",
      "where it started or ended",
      "whose shift it is",
      "miles 6.21 → —",
      "voided in Hourloom",
    ]);
    const d = decide(v2, rec, row({ review: "Approved" }), "EMP-1");
    expect(d).toMatchObject({ kind: "hold", why: "changed", diff: ["hours 8.33 → 9"], fresh: true });
  });
  it("a hold seen again at the same version isn't new", () => {
    expect(
      decide(v2, { ...rec, held: v2, why: "changed", diff: [] }, row({ review: "approved" }), "EMP-1"),
    ).toMatchObject({ kind: "hold", fresh: false });
  });
});

describe("what a look says and keeps", () => {
  it.each([
    [{ added: 1, changed: 0, unmatched: 1, afterApproval: 0 }, "1 new shift, 1 for somebody to pair."],
    [{ added: 2, changed: 3, unmatched: 0, afterApproval: 1 }, "2 new shifts, 3 changed, 1 changed after approval."],
    [{ added: 0, changed: 0, unmatched: 0, afterApproval: 0 }, "Nothing new."],
  ])("%j → %s", (c, want) => expect(summary(c)).toBe(want));

  it("joins section texts with full stops only where needed", () => {
    expect(joinTexts(["People: refused", "Sent 2 changes to people.", "", "Asked?", "Then:", "done"])).toBe(
      "People: refused. Sent 2 changes to people. Asked? Then: done",
    );
  });

  it("reads a missing, broken or partial state as its defaults", () => {
    for (const t of [
      "",
      "{broken",
      "[]",
      JSON.stringify({ arriveAs: "prospect", offOn: 0, mileageRate: "0.5", shifts: [] }),
    ]) {
      const s = readState(t);
      expect(s).toMatchObject({
        base: "",
        arriveAs: "Active",
        offOn: true,
        mileageRate: null,
        shifts: {},
        log: [],
        peopleShared: false,
        schedule: null,
      });
    }
    const kept = readState(JSON.stringify({ arriveAs: "Prospect", offOn: false, workVisit: { T1: 2 } }));
    expect(kept).toMatchObject({ arriveAs: "Prospect", offOn: false, workVisit: { T1: 2 } });
  });

  it("reads the error record, or a plain sentence as status 0", () => {
    expect(errorOf(new Error('{"status":429,"code":"slow_down","message":"Slow down.","retry_after":120}'))).toEqual({
      status: 429,
      code: "slow_down",
      message: "Slow down.",
      retryAfter: 120,
    });
    expect(errorOf("Error: The network is down.")).toEqual({
      status: 0,
      code: "",
      message: "The network is down.",
      retryAfter: null,
    });
  });

  it.each([
    ["TE-0042", 1, "TE-0043"],
    ["E-0099", 1, "E-0100"],
    ["E-9", 3, "E-12"],
    ["2026-07-0001", 2, "2026-07-0003"],
    ["NODIGITS", 1, "NODIGITS-2"],
  ])("keys count on from %s by %i: %s", (first, n, want) => expect(keyAfter(first, n)).toBe(want));

  it("shows flags by label, offline only on its own", () => {
    expect(flagLabels(["offline_sync", "mock_location", "odd"])).toEqual([
      { label: "Location looked faked", attention: true },
      { label: "odd", attention: true },
    ]);
    expect(flagLabels(["offline_sync"])).toEqual([{ label: "Sent once the phone had signal", attention: false }]);
  });
});
