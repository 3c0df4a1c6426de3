// The main screen's grid state: header-click sorting, locked and guarded columns, status text, sticky.
import { describe, expect, it } from "vitest";
import {
  guardedColumns,
  lockedColumns,
  nextSort,
  rowsSelectedText,
  stickyOn,
  type Sort,
} from "../../src/main/gridstate";

describe("header clicks", () => {
  it.each<[Sort, number, Sort]>([
    [null, 2, { col: 2, dir: "asc" }],
    [{ col: 2, dir: "asc" }, 2, { col: 2, dir: "desc" }],
    [{ col: 2, dir: "desc" }, 2, null],
    [{ col: 2, dir: "desc" }, 0, { col: 0, dir: "asc" }],
    [{ col: 2, dir: "asc" }, 3, { col: 3, dir: "asc" }],
  ])("from %j a click on %i gives %j", (cur, col, want) => {
    expect(nextSort(cur, col)).toEqual(want);
  });
});

describe("locks and guarded columns of a table", () => {
  const cols = ["A", "B", "C"];
  it.each<[string, unknown, string, string[]]>([
    ["a locked table locks every column", { tables: ["Sales"], columns: { Sales: ["B"] } }, "Sales", ["A", "B", "C"]],
    ["otherwise its own list", { tables: ["Other"], columns: { Sales: ["B"], Other: ["A"] } }, "Sales", ["B"]],
    ["another table's list is not this one's", { columns: { Other: ["A"] } }, "Sales", []],
    ["an inherited key is no table", { columns: {} }, "constructor", []],
    ["a wrong shape counts as none", { tables: "Sales", columns: { Sales: "B" } }, "Sales", []],
    ["no answer counts as none", null, "Sales", []],
  ])("%s", (_, locks, table, want) => {
    expect(lockedColumns(locks, table, cols)).toEqual(want);
  });

  it("guarded columns are read by table name, leniently", () => {
    expect(guardedColumns({ columns: { Sales: ["B", 3, "C"] } }, "Sales")).toEqual(["B", "C"]);
    expect(guardedColumns({ columns: { Sales: ["B"] } }, "Other")).toEqual([]);
    expect(guardedColumns("nonsense", "Sales")).toEqual([]);
  });
});

describe("the status line and the sticky setting", () => {
  it("counts rows with the right word and says nothing for none", () => {
    expect(rowsSelectedText(0)).toBe("");
    expect(rowsSelectedText(1)).toBe("· 1 row selected");
    expect(rowsSelectedText(1234, "en-US")).toBe("· 1,234 rows selected");
  });

  it('is sticky only for a stored "1", and off when storage fails', () => {
    const store = (v: string | null) => ({ getItem: () => v });
    expect([stickyOn(store("1")), stickyOn(store("0")), stickyOn(store(null)), stickyOn(store("true"))]).toEqual([
      true,
      false,
      false,
      false,
    ]);
    expect(
      stickyOn({
        getItem: () => {
          throw new Error("denied");
        },
      }),
    ).toBe(false);
  });
});
