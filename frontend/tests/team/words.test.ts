// How the team screens name people and changes: avatars, ages, review tags, guarded columns, the notices' sentences, the count.
import { describe, expect, it } from "vitest";
import type { Diff } from "../../src/backuphistory/backups";
import { loginInitials } from "../../src/base/words";
import { AVATAR_COLOURS, avatarColour } from "../../src/team/people";
import type { Arrived, PendingClash, ReviewDetail, ReviewTable } from "../../src/team/records";
import { readStatus, readSync } from "../../src/team/records";
import {
  arrivalsSentence,
  bankLike,
  cellsInAll,
  clashSentence,
  guardedCells,
  guardedTouched,
  heldTitle,
  noteShown,
  reviewTag,
  seeFirst,
  takeTheirsLabel,
  teamCount,
} from "../../src/team/sayings";

const diff = (p: Partial<Diff> = {}): Diff => ({
  columns: ["id", "qty", "iban"],
  added: [],
  removed: [],
  changed: [],
  added_count: 0,
  removed_count: 0,
  changed_count: 0,
  ...p,
});
const changedRows = (n: number, column = "qty") =>
  Array.from({ length: n }, (_, i) => ({ key: String(i + 1), cells: [{ column, old: "1", new: "2" }] }));
const table = (name: string, d: Diff, guarded: string[] = []): ReviewTable => ({ name, diff: d, guarded });
const detail = (tables: ReviewTable[], reasons: string[] = []): ReviewDetail => ({
  number: 1,
  title: "",
  who: "ben",
  when: 0,
  note: "",
  mine: false,
  reasons,
  tables,
});

describe("avatars", () => {
  it.each([
    ["Anna Berg", "AB"],
    ["ben", "B"],
    ["mary-jane_watson", "MJ"],
    ["ann.lee@example.com", "AL"],
    ["  ", "?"],
    ["", "?"],
    ["élodie durand", "ÉD"],
  ])("%j shows %s", (name, want) => expect(loginInitials(name)).toBe(want));

  it.each([
    // sums of character codes of the lower-cased login, mod 6
    ["a", 97 % 6],
    ["A", 97 % 6],
    ["ben", (98 + 101 + 110) % 6],
    ["Anna", (97 + 110 + 110 + 97) % 6],
    ["zz", (122 * 2) % 6],
    ["", 0],
  ])("%j takes colour %i", (login, i) => expect(avatarColour(login)).toBe(AVATAR_COLOURS[i]));
});

describe("a waiting change's tag", () => {
  it.each<[string, ReviewDetail | undefined, string | null]>([
    ["not read yet", undefined, null],
    [
      "a guarded cell, even beside many rows",
      detail([table("Pay", diff({ changed: changedRows(40, "iban"), changed_count: 40 }), ["iban"])]),
      "Guarded column",
    ],
    [
      "changed plus removed rows over 25",
      detail([table("A", diff({ changed_count: 20, removed_count: 6 }))], ["why"]),
      "26 rows, over 25",
    ],
    [
      "exactly 25 rows falls to the reason",
      detail([table("A", diff({ changed_count: 25 }))], ["Big change"]),
      "Big change",
    ],
    [
      "the first table over the limit",
      detail([table("A", diff({ changed_count: 3 })), table("B", diff({ removed_count: 30 }))]),
      "30 rows, over 25",
    ],
    [
      "removed rows of a guarded table are not a guarded cell",
      detail([table("A", diff({ removed_count: 2 }), ["iban"])]),
      null,
    ],
    ["nothing at all", detail([table("A", diff({ changed_count: 1 }))]), null],
  ])("%s", (_, d, want) => expect(reviewTag(d)).toBe(want));
});

describe("guarded columns touched", () => {
  it("counts the guarded columns holding a changed cell, and every guarded column of a table losing rows", () => {
    const tables = [
      table(
        "Pay",
        diff({
          changed: [
            {
              key: "1",
              cells: [
                { column: "iban", old: "a", new: "b" },
                { column: "qty", old: "1", new: "2" },
              ],
            },
          ],
          changed_count: 1,
        }),
        ["iban", "name"],
      ),
      table("Staff", diff({ removed_count: 3, removed: [["1"]] }), ["salary", "bank account"]),
      table("Quiet", diff({ added_count: 2 }), ["secret"]),
    ];
    expect(guardedTouched(tables)).toEqual(["iban", "salary", "bank account"]);
    expect(guardedCells(tables)).toBe(1);
    // 2 changed cells + 3 removed rows + 2 added rows
    expect(cellsInAll(tables)).toBe(7);
  });

  it("counts a changed row the answer left unlisted as one cell", () => {
    expect(cellsInAll([table("A", diff({ changed: changedRows(2), changed_count: 5 }))])).toBe(5);
  });
});

describe("a waiting change's title, from what it holds", () => {
  it.each([
    ["one table", [table("Journal lines", diff({ changed_count: 30 }))], "30 rows in Journal lines"],
    ["one row, added", [table("Orders", diff({ added_count: 1 }))], "1 row in Orders"],
    [
      "a table that holds nothing is left out",
      [table("A", diff({ removed_count: 2 })), table("B", diff())],
      "2 rows in A",
    ],
    [
      "four tables",
      ["A", "B", "C", "D"].map((n) => table(n, diff({ changed_count: 1 }))),
      "1 row in A, 1 row in B and 2 more",
    ],
    ["nothing to count", [], ""],
  ])("%s", (_, tables, want) => expect(heldTitle(tables)).toBe(want));
});

describe("bank-like column names", () => {
  it.each([
    ["IBAN", true],
    ["Bank", true],
    ["account_no", true],
    ["Routing number", true],
    ["swift", true],
    ["sort code", true],
    ["sort-code", true],
    ["SortCode", true],
    ["BSB", true],
    ["payee", true],
    ["ACH id", true],
    ["qty", false],
    ["sorted code", false],
    ["name", false],
  ])("%j → %s", (name, want) => expect(bankLike(name)).toBe(want));
});

describe("the arrivals note", () => {
  const a = (p: Partial<Arrived>): Arrived => ({
    table: "Orders",
    dsid: "ds1",
    who: "ben",
    changed: 0,
    added: 0,
    removed: 0,
    newTable: false,
    ...p,
  });
  const names = { ben: " Ben Ortiz ", cara: "Cara" };
  it.each<[string, Arrived[], string | null]>([
    ["nothing changed", [a({})], null],
    ["one change", [a({ changed: 1 })], "Ben’s 1 change to Orders came in"],
    [
      "many changes to one table",
      [a({ changed: 2, added: 1, removed: 1500 })],
      `Ben’s ${(1503).toLocaleString()} changes to Orders came in`,
    ],
    ["a new table", [a({ newTable: true, table: "Stock", added: 4 })], "Ben’s new table “Stock” came in"],
    [
      "several tables from one person, any letter case",
      [a({ changed: 1 }), a({ who: "BEN", table: "Stock", dsid: "ds2", added: 2 })],
      "Ben’s 3 changes to 2 tables came in",
    ],
    [
      "several senders",
      [a({ changed: 1 }), a({ who: "cara", table: "Stock", dsid: "ds2", removed: 1 })],
      "The team’s 2 changes to 2 tables came in",
    ],
    ["a login without a display name", [a({ who: "dan", changed: 1 })], "dan’s 1 change to Orders came in"],
    [
      "an empty arrival beside a real one",
      [a({}), a({ table: "Stock", changed: 1 })],
      "Ben’s 1 change to Stock came in",
    ],
  ])("%s", (_, arrived, want) => expect(arrivalsSentence(arrived, names)).toBe(want));

  it("opens the first arrival that changed or added rows, or is new", () => {
    expect(seeFirst([a({ removed: 3 }), a({ dsid: "ds2", added: 1 })])?.dsid).toBe("ds2");
    expect(seeFirst([a({ removed: 3 })])).toBeNull();
  });
});

describe("the Team button's count", () => {
  const clash = { table: "T", key: "", nth: 1, column: "c", base: "", mine: "", theirs: "", who: "ben", at: 0 };
  it.each([
    ["no status", null, 0],
    ["nothing waiting", { waiting: 0, clashes: [], held: null }, 0],
    ["waiting changes", { waiting: 2, clashes: [], held: null }, 2],
    ["clashes and held changes", { waiting: 1, clashes: [clash, clash], held: ["Orders: 30 rows removed"] }, 4],
    ["held without reasons still counts", { waiting: 0, clashes: [], held: [] }, 1],
  ])("%s: %i", (_, s, want) => expect(teamCount(s)).toBe(want));

  it("reads held changes from the status as a list or none", () => {
    expect(readStatus({ on: true, waiting: "3", held: null })!.held).toBeNull();
    expect(readStatus({ on: true, waiting: 3, held: ["a"] })).toMatchObject({ waiting: 3, held: ["a"] });
    expect(readStatus("off")).toBeNull();
  });
});

describe("the clash notice's words", () => {
  const c = (p: Partial<PendingClash>): PendingClash => ({
    table: "Orders",
    key: "3",
    nth: 1,
    column: "qty",
    base: "5",
    mine: "6",
    theirs: "7",
    who: "ben",
    at: 0,
    ...p,
  });
  it.each<[string, PendingClash, string, string]>([
    ["a keyed row with a base", c({}), "You and Ben both changed the qty of 3 in Orders.", "Take Ben’s · it was 5"],
    [
      "a row without a key",
      c({ key: "", nth: 4, base: "" }),
      "You and Ben both changed the qty of row 4 in Orders.",
      "Take Ben’s",
    ],
  ])("%s", (_, clash, sentence, take) => {
    expect(clashSentence(clash, { ben: "Ben Ortiz" })).toBe(sentence);
    expect(takeTheirsLabel(clash, { ben: "Ben Ortiz" })).toBe(take);
  });
});

describe("notes and answers", () => {
  it.each([
    ["Fixed the totals\n\nSent from Kelvra.", "Fixed the totals"],
    ["Fixed\r\nSent from Kelvra.\n", "Fixed"],
    ["Sent from Kelvra.", ""],
    ["Sent from Kelvra. Really.", "Sent from Kelvra. Really."],
  ])("%j shows as %j", (note, want) => expect(noteShown(note)).toBe(want));

  it("reads a sync answer leniently", () => {
    const s = readSync({
      arrived: [{ table: "Orders", dsid: "ds1", who: "ben", changed: "2", new_table: false }, null],
      sent: "everyone",
      tables: "no",
    });
    expect(s.arrived).toHaveLength(2);
    expect(s.arrived[0]).toMatchObject({ changed: 2, added: 0 });
    expect(s.tables).toBeNull();
  });
});
