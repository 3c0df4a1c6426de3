// Days off for Hourloom's planner: summed per person and day, whole days without hours, old and empty days left out.
import { describe, expect, it } from "vitest";
import { daysOff } from "../../../../src/apps/shared/timeclock/timeOff";

describe("days off sent to the planner", () => {
  it.each([
    [
      "Taken 6 h and Vacation 2 h on one day",
      [
        { person: "E1", date: "2026-07-14", hours: 6 },
        { person: "E1", date: "2026-07-14", hours: 2 },
      ],
      [{ person_ref: "E1", date: "2026-07-14", hours: 8 }],
    ],
    [
      "24 hours is a whole day",
      [{ person: "E1", date: "2026-07-14", hours: 24 }],
      [{ person_ref: "E1", date: "2026-07-14" }],
    ],
    [
      "before the first day, no person, no hours or no date: left out",
      [
        { person: "E1", date: "2026-07-01", hours: 8 },
        { person: "", date: "2026-07-14", hours: 8 },
        { person: "E1", date: "2026-07-15", hours: 0 },
        { person: "E1", date: "soon", hours: 8 },
      ],
      [],
    ],
    [
      "sorted by date, then person; hours to two decimals",
      [
        { person: "E2", date: "2026-07-15T09:00", hours: 1.005 },
        { person: "E1", date: "2026-07-15", hours: 3 },
        { person: "E9", date: "2026-07-14", hours: 4 },
      ],
      [
        { person_ref: "E9", date: "2026-07-14", hours: 4 },
        { person_ref: "E1", date: "2026-07-15", hours: 3 },
        { person_ref: "E2", date: "2026-07-15", hours: 1 },
      ],
    ],
  ])("%s", (_, taken, want) => expect(daysOff(taken, "2026-07-12")).toEqual(want));
});
