// People shared with Hourloom, by rule: names split, hourly costs, arrival keys, what is sent again, a person's standing and the pay schedule.
import { describe, expect, it } from "vitest";
import {
  arrivalKeys,
  arrivalsOf,
  hourlyCost,
  itemsToSend,
  keyShaped,
  scheduleOf,
  standing,
  type Person,
} from "../../../../src/apps/payroll/timeclock/people";
import { splitName } from "../../../../src/apps/shared/timeclock";
import { readState } from "../../../../src/apps/shared/timeclock";

const person = (over: Partial<Person> = {}): Person => ({
  key: "EMP-1",
  rid: 1,
  name: "Mary Ann Lee",
  email: "mal@example.com",
  active: true,
  basis: "Hourly",
  rate: 32,
  employerPct: 9,
  ...over,
});

describe("what goes to Hourloom for a person", () => {
  it.each([
    ["Mary Ann Lee", ["Mary Ann", "Lee"]],
    ["  Cher ", ["Cher", ""]],
    ["Jo   Ray", ["Jo", "Ray"]],
  ])("%j splits into %j", (name, want) => expect(splitName(name)).toEqual(want));

  it.each([
    ["32.00 at 9 %", person(), true, 34.88],
    ["switched off", person(), false, null],
    ["salaried", person({ basis: "Salary" }), true, null],
    ["no rate", person({ rate: 0 }), true, null],
  ] as [string, Person, boolean, number | null][])("hourly cost, %s", (_, p, on, want) =>
    expect(hourlyCost(p, on)).toBe(want),
  );

  it("sends a person again only when forced, new, changed or renamed", () => {
    const s = readState("");
    const items = itemsToSend(s, [person()], false);
    expect(items).toHaveLength(1);
    expect(items[0]).toMatchObject({
      ref: "EMP-1",
      first_name: "Mary Ann",
      last_name: "Lee",
      number: "EMP-1",
      email: "mal@example.com",
      hourly_cost: null,
      renamed_from: null,
    });
    s.sent["EMP-1"] = { rid: 1, h: JSON.stringify(["Mary Ann", "Lee", "mal@example.com", "EMP-1", true, null]) };
    expect(itemsToSend(s, [person()], false)).toHaveLength(0);
    expect(itemsToSend(s, [person()], true)).toHaveLength(1);
    expect(itemsToSend(s, [person({ email: "new@example.com" })], false)).toHaveLength(1);
    s.paired["hp-1"] = "EMP-1";
    const renamed = itemsToSend(s, [person({ key: "EMP-9" })], false);
    expect(renamed[0]).toMatchObject({ ref: "EMP-9", renamed_from: "EMP-1", hourloom_id: "hp-1" });
    s.peopleHeld = ["EMP-9"];
    expect(itemsToSend(s, [person({ key: "EMP-9" })], true)).toHaveLength(0);
  });
});

describe("people arriving from Hourloom", () => {
  it("leaves out the inactive, the set aside, the paired and anybody matching an unpaired employee", () => {
    const s = readState("");
    s.people = [
      { id: "a", name: "New One", active: true },
      { id: "b", name: "Gone", active: false },
      { id: "c", name: "Aside" },
      { id: "d", name: "Paired" },
      { id: "e", name: "Mail", email: "MAL@example.com" },
      { id: "f", name: "By number", number: "emp-1" },
      { id: "g", name: "Referenced", kelvra_ref: "EMP-1" },
    ];
    s.paired = { c: "-", d: "EMP-1" };
    expect(arrivalsOf(s, [person(), person({ key: "EMP-2", email: "" })]).map((p) => p.id)).toEqual(["a", "e", "f"]);
    s.paired = { c: "-" };
    expect(arrivalsOf(s, [person()]).map((p) => p.id)).toEqual(["a", "d"]);
  });

  it.each([
    ["a key-shaped number keeps it", [{ id: "a", number: "E-0042" }], "E-0043", ["E-0042"]],
    ["another shape gets the next key", [{ id: "a", number: "X9" }], "E-0043", ["E-0043"]],
    ["a number already taken gets the next key", [{ id: "a", number: "E-0001" }], "E-0043", ["E-0043"]],
    [
      "numbered ones first, the others count on",
      [{ id: "a" }, { id: "b", number: "e-0050" }, { id: "c" }],
      "E-0043",
      ["e-0050", "E-0043", "E-0044"],
    ],
  ])("%s", (_, sps, next, keys) => expect(arrivalKeys(sps, next, new Set(["E-0001"])).map((x) => x.key)).toEqual(keys));

  it("reads a key's shape digit for digit, any case", () => {
    expect(keyShaped("e-1234", "E-0043")).toBe(true);
    expect(keyShaped("E-00431", "E-0043")).toBe(false);
    expect(keyShaped("e-0043", "E-0043")).toBe(true);
    expect(keyShaped("EX0043", "E-0043")).toBe(false);
  });
});

describe("a person's standing and the pay schedule", () => {
  it.each([
    ["held back", { peopleHeld: ["EMP-1"] }, "Held back"],
    ["refused", { refused: { "EMP-1": "No email. Add one." } }, "Hourloom refused|No email"],
    ["not sent", {}, "Not sent yet"],
    [
      "uses the app",
      { paired: { h: "EMP-1" }, people: [{ id: "h", email: "x@y", can_sign_in: true }] },
      "Linked · uses the app",
    ],
    ["no email there", { paired: { h: "EMP-1" }, people: [{ id: "h" }] }, "Linked · no email"],
    ["not invited", { paired: { h: "EMP-1" }, people: [{ id: "h", email: "x@y" }] }, "Linked · not invited yet"],
  ])("%s", (_, state, want) => {
    const st = standing(readState(JSON.stringify(state)), "EMP-1");
    const [label, hint] = want.split("|");
    expect(st.label).toBe(label);
    if (hint) expect(st.hint).toBe(hint);
  });

  it.each([
    [
      [{ frequency: "Bi-weekly", anchor: "2026-03-07", workweek_start: "Monday", active: "Yes" }],
      { workweek_start: 1, pay_period: { frequency: "biweekly", anchor: "2026-03-07" } },
    ],
    [
      [{ frequency: "Weekly", anchor: "someday", workweek_start: "Sunday", active: "Yes" }],
      { workweek_start: 0, pay_period: null },
    ],
    [[{ frequency: "Weekly", anchor: "2026-03-07", active: "No" }], null],
  ])("schedule %j is sent as %j", (rows, want) => expect(scheduleOf(rows)).toEqual(want));
});
