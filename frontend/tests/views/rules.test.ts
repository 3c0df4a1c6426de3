// The filter bar's, saved views', column list's, board's and calendar's rules.
import { describe, expect, it } from "vitest";
import type { FieldDef } from "../../src/fields/kinds";
import {
  boardStack,
  cardFields,
  dropWrites,
  stackKey,
  stackOrder,
  stackSum,
  sumText,
  titleColumn,
  toggledFields,
} from "../../src/views/board";
import { addDays, droppedValue, monthConds, monthWeeks, rowDay, shiftMonth, thisMonth } from "../../src/views/calendar";
import { ONLY_ONE_SHOWING, droppedOrder, freezeEntry, hideColumn, listRows } from "../../src/views/columnList";
import { canAdd, condText, daysOnly, gridCondKind, gridOps, opLabel, valueBox } from "../../src/views/operations";
import {
  NOTHING_TO_SAVE,
  applyView,
  matchingView,
  readViews,
  viewPillText,
  viewToSave,
  type ViewState,
} from "../../src/views/savedViews";

const def = (column: string, kind: string, more: Partial<FieldDef> = {}): FieldDef => ({
  table: "T",
  column,
  kind,
  ...more,
});

describe("condition operations", () => {
  it.each([
    ["text", ["is", "is not", "contains", "is empty", "has anything"]],
    ["choice", ["is", "is not", "is empty", "has anything"]],
    ["yesno", ["is", "is empty"]],
    ["date", ["before", "after", "on", "in the last … days", "more than … days ago", "is empty", "has anything"]],
    ["money", ["at least", "at most", "is exactly", "is empty"]],
    ["email", ["is", "is not", "contains", "is empty", "has anything"]],
  ])("a %s column offers %j", (kind, labels) => {
    expect(gridOps(def("c", kind)).map((o) => o.label)).toEqual(labels);
  });

  it("counts a rating as a number and automatic stamps as dates; a column without a definition as text", () => {
    expect(gridCondKind(def("r", "rating"))).toBe("number");
    expect(gridCondKind(def("c", "created_on"))).toBe("date");
    expect(gridCondKind(def("c", "changed_on"))).toBe("date");
    expect(gridCondKind(def("a", "autonumber"))).toBe("text");
    expect(gridCondKind(undefined)).toBe("text");
  });

  it("offers a several-choice column 'includes', stored as contains, without 'is not'", () => {
    const ops = gridOps(def("tags", "choices", { options: ["a"] }));
    expect(ops.map((o) => [o.op, o.label])).toEqual([
      ["contains", "includes"],
      ["blank", "is empty"],
      ["filled", "has anything"],
    ]);
    expect(opLabel(def("tags", "choices"), "contains")).toBe("includes");
  });

  it("reads as a pill with the day count in place of the dots and no value for empty or anything", () => {
    expect(condText("Due", "in the last … days", { column: "due", op: "within_days", value: "7" })).toBe(
      "Due in the last 7 days",
    );
    expect(condText("City", "is empty", { column: "city", op: "blank", value: "x" })).toBe("City is empty");
    expect(condText("City", "is", { column: "city", op: "is", value: "Oslo" })).toBe("City is Oslo");
  });

  it("adds a condition only with a value unless its operation takes none", () => {
    expect(canAdd({ column: "due", op: "within_days", value: "" })).toBe(false);
    expect(canAdd({ column: "due", op: "blank", value: "" })).toBe(true);
    expect(canAdd({ column: "", op: "blank", value: "" })).toBe(false);
    expect(daysOnly("1a2 ")).toBe("12");
  });

  it("gives each kind its value box", () => {
    expect(valueBox(def("d", "date"), "within_days")).toEqual({ t: "days" });
    expect(valueBox(def("y", "yesno"), "is")).toEqual({ t: "pick", options: ["Yes", "No"] });
    expect(valueBox(def("s", "choice", { options: ["A", "B"] }), "is")).toEqual({ t: "pick", options: ["A", "B"] });
    expect(valueBox(def("s", "choice"), "is")).toEqual({ t: "text" });
    expect(valueBox(def("d", "created_on"), "before")).toEqual({ t: "date" });
    expect(valueBox(def("d", "datetime"), "before")).toEqual({ t: "text" });
    expect(valueBox(def("r", "rating"), "at_least")).toEqual({ t: "decimal" });
  });
});

describe("saved views", () => {
  const done = { column: "status", op: "is", value: "Done" };
  const big = { column: "amount", op: "at_least", value: "10" };
  const state = (s: Partial<ViewState> = {}): ViewState => ({ conds: [], sort: null, group: null, mode: "grid", ...s });
  const views = readViews([
    {
      table: "T",
      name: "Done work",
      conds: [done, big],
      sort_column: "",
      sort_dir: "",
      scope: "grid",
      group: null,
      layout: null,
      display: null,
    },
    {
      table: "T",
      name: "Sorted only",
      conds: [],
      sort_column: "name",
      sort_dir: "asc",
      scope: "grid",
      group: null,
      layout: null,
      display: null,
    },
    "not a view",
  ]);

  it("matches only the same conditions in the same order, grouping column and mode", () => {
    expect(views).toHaveLength(2);
    expect(viewPillText(views, state({ conds: [done, big] }))).toBe("Done work");
    expect(viewPillText(views, state({ conds: [big, done] }))).toBe("Unsaved view");
    expect(viewPillText(views, state({ conds: [done, big], mode: "board" }))).toBe("Unsaved view");
    expect(viewPillText(views, state())).toBe("All rows");
    // A view with neither conditions nor grouping never matches.
    expect(matchingView(views, state())).toBeNull();
  });

  it("stores the layout as null when empty, else with [] and 0 filled in, and the display only off the grid", () => {
    const s = state({ conds: [done], sort: { column: "name", dir: "desc" } });
    expect(viewToSave("T", "v", s, { hidden: [] }, { mode: "grid" })).toMatchObject({
      layout: null,
      display: null,
      sort_column: "name",
      sort_dir: "desc",
      show_retired: false,
      scope: "grid",
    });
    expect(viewToSave("T", "v", s, { hidden: ["B"] }, { mode: "grid" }).layout).toEqual({
      order: [],
      hidden: ["B"],
      frozen: 0,
    });
    expect(viewToSave("T", "v", { ...s, mode: "board" }, null, { mode: "board", stack: "status" }).display).toEqual({
      mode: "board",
      stack: "status",
    });
    expect(NOTHING_TO_SAVE).toBe("Add a filter or a grouping first — a view is a saved set of them.");
  });

  it("refuses a view on a column the table lost, and sorts descending only for 'desc'", () => {
    const gone = applyView(views[0]!, ["status", "name"]);
    expect(gone).toEqual({ ok: false, message: "“Done work” filters on “amount”, which this table no longer has." });
    const v = { ...views[0]!, sort_column: "name", sort_dir: "DESC", group: { column: "nope", by: "month" } };
    const a = applyView(v, ["status", "name", "amount"]);
    expect(a.ok && a.state).toEqual({
      conds: [done, big],
      sort: { column: "name", dir: "asc" },
      group: null,
      mode: "grid",
    });
  });
});

describe("the column list", () => {
  const cols = ["A", "B", "C", "D"];

  it("drops a row after the target moving down and before it moving up, storing the whole order", () => {
    expect(droppedOrder(cols, null, "A", "C")).toEqual(["B", "C", "A", "D"]);
    expect(droppedOrder(cols, null, "D", "B")).toEqual(["A", "D", "B", "C"]);
    expect(droppedOrder(cols, { order: ["C", "A"] }, "B", "C")).toEqual(["B", "C", "D", "A"]);
    expect(droppedOrder(cols, null, "A", "A")).toBeNull();
  });

  it("lists hidden columns too, and the only column showing can't be hidden", () => {
    const rows = listRows(cols, { hidden: ["A", "B", "C"], frozen: 3 });
    expect(rows.map((r) => [r.name, r.hidden, r.frozen, r.onlyShown])).toEqual([
      ["A", true, false, false],
      ["B", true, false, false],
      ["C", true, false, false],
      ["D", false, true, true],
    ]);
    expect(hideColumn(cols, { hidden: ["A", "B", "C"] }, "D")).toEqual({ message: ONLY_ONE_SHOWING });
    expect(hideColumn(cols, null, "B")).toEqual({ hidden: ["B"] });
  });

  it("freezes up to a column, and offers to unfreeze on the last frozen one", () => {
    expect(freezeEntry(cols, null, 1)).toEqual({
      label: "Freeze columns up to here",
      hint: "keeps 2 in view while scrolling sideways",
      frozen: 2,
    });
    expect(freezeEntry(cols, { frozen: 2 }, 1)).toEqual({ label: "Unfreeze columns", frozen: 0 });
    expect(freezeEntry(cols, { hidden: ["B"] }, 1)).toBeNull();
  });
});

describe("the board", () => {
  it("orders stacks: every option even when empty, other keys as met, the blank one last", () => {
    const keys = ["A", "C", "", "A"].map((v) => stackKey("choice", v));
    expect(stackOrder("choice", ["A", "B"], keys)).toEqual(["A", "B", "C", ""]);
    expect(stackOrder("yesno", undefined, [])).toEqual(["Yes", "No", ""]);
  });

  it.each([
    ["true", "Yes"],
    [" ON ", "Yes"],
    ["n", "No"],
    ["maybe", "No"],
    ["  ", ""],
  ])("puts yes/no %j in the %j stack", (v, key) => expect(stackKey("yesno", v)).toBe(key));

  it("writes a drop only onto another stack: No → Yes stores Yes, true onto Yes writes nothing", () => {
    expect(dropWrites("yesno", "n", "Yes")).toBe(true);
    expect(dropWrites("yesno", "true", "Yes")).toBe(false);
    expect(dropWrites("choice", " A ", "A")).toBe(false);
    expect(dropWrites("choice", "A", "B")).toBe(true);
  });

  it("keeps the last three card fields, drops a shown one on a second click", () => {
    expect(toggledFields(["a", "b", "c"], "d")).toEqual(["b", "c", "d"]);
    expect(toggledFields(["a", "b"], "a")).toEqual(["b"]);
    const columns = ["status", "name", "x", "y", "z", "w"];
    expect(cardFields(columns, undefined, "status", "name")).toEqual(["x", "y", "z"]);
    expect(cardFields(columns, ["w", "gone"], "status", "name")).toEqual(["w"]);
  });

  it("titles cards by the naming column, else the first that is neither stack nor date", () => {
    const defs = { who: def("who", "text", { names_rows: true }) };
    expect(titleColumn(["status", "who"], defs, "status", null)).toBe("who");
    expect(titleColumn(["status", "due", "what"], {}, "status", "due")).toBe("what");
    expect(boardStack(["status"], { status: def("status", "text") }, "status")).toBeNull();
    expect(boardStack(["status"], { status: def("status", "yesno") }, "status")).toBe("status");
  });

  it("sums in whole cents, reading $ and commas, and shows nothing when no card has a number", () => {
    expect(stackSum(["0.10", "$0.20", "1,000", "n/a", ""])).toBe(1000.3);
    expect(stackSum(["", "x"])).toBeNull();
    expect(sumText(1000.3, def("amount", "money"))).toMatch(/^1,000\.30$/);
  });
});

describe("the calendar", () => {
  it("shows May 2024 from Sunday 28 April to Saturday 1 June, reading two days either side", () => {
    const weeks = monthWeeks("2024-05");
    expect(weeks[0]![0]).toBe("2024-04-28");
    expect(weeks.at(-1)![6]).toBe("2024-06-01");
    expect(weeks).toHaveLength(5);
    expect(monthConds("due", weeks)).toEqual([
      { column: "due", op: "after", value: "2024-04-26~" },
      { column: "due", op: "before", value: "2024-06-03" },
    ]);
  });

  it("starts on the current local month and moves across years", () => {
    expect(thisMonth(new Date(2024, 0, 1, 0, 30))).toBe("2024-01");
    expect(shiftMonth("2024-01", -1)).toBe("2023-12");
    expect(shiftMonth("2024-12", 1)).toBe("2025-01");
    expect(addDays("2024-02-28", 2)).toBe("2024-03-01");
  });

  it.each([
    ["date", "2024-05-03", "2024-05-03"],
    ["datetime", "2024-05-03 14:30", "2024-05-03"],
    ["date", "May 3", null],
    ["created_on", "before 2024-05-01", null],
    ["created_on", "", null],
  ])("places a %s value %j on %j", (kind, value, day) => expect(rowDay(kind, value)).toBe(day));

  it("keeps the time of a date-and-time value dropped on another day", () => {
    expect(droppedValue("2024-05-03 14:30", "2024-05-10")).toBe("2024-05-10 14:30");
    expect(droppedValue("2024-05-03T14:30", "2024-05-10")).toBe("2024-05-10T14:30");
    expect(droppedValue("", "2024-05-10")).toBe("2024-05-10");
  });
});
