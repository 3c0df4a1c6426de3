// Recipes: finding columns "called like", fitting steps to a table, items and steps, the file and the steps log.
import { beforeEach, describe, expect, it } from "vitest";

import {
  INGREDIENTS,
  adaptSteps,
  calledLike,
  complete,
  fixOrder,
  ingredient,
  itemStep,
  newItem,
  orderWarning,
  stepItem,
  type Item,
} from "../../src/workbench/recipes/ingredients";
import {
  LOG_KEY,
  appendLog,
  bringBack,
  describeStep,
  parseRecipeFile,
  readLog,
  readRecipes,
  recipeFile,
  recipeFileName,
  saveRecipe,
  takeBack,
  writeLog,
  type Step,
} from "../../src/workbench/recipes/steps";
import { effectText, notesAfter, otherTables, planTrial, totals } from "../../src/workbench/recipes/trial";

describe("called like", () => {
  it.each([
    ["email", ["Name", "E-mail"], "E-mail"],
    ["email", ["Name", "Email address"], "Email address"],
    ["phone", ["Mobile", "Name"], "Mobile"],
    ["phone", ["Work telephone"], "Work telephone"],
    ["amount", ["Order total"], "Order total"],
    ["amount", ["Qty", "Tax"], null],
    ["amount", ["Total"], "Total"],
    ["zz", ["zz top"], null],
    ["city", ["Home city"], "Home city"],
    ["", ["a"], null],
  ])("%s among %j finds %s", (w, cols, want) => expect(calledLike(w, cols)).toBe(want));

  it("a recorded step for E-mail misses email; one from the shelf finds either", () => {
    const a = adaptSteps([{ op: "transform", col: "E-mail", mode: "lower" }], ["email"]);
    expect(a.steps).toEqual([]);
    expect(a.skipped).toEqual([{ at: 0, reason: "no column “E-mail”" }]);
    const shelf = itemStep(newItem(ingredient("lower")!, ["Name", "Email address"], null));
    expect(adaptSteps([shelf], ["Name", "Email address"]).steps[0]).toMatchObject({ col: "Email address" });
    expect(adaptSteps([shelf], ["Name", "E-mail"]).steps[0]).toMatchObject({ col: "E-mail" });
    expect(adaptSteps([shelf], ["Name"]).skipped[0]!.reason).toBe("no column called like “email”");
  });
});

describe("fitting steps to a table", () => {
  it("follows a rename, added columns and a delete; switched-off steps are left out", () => {
    const a = adaptSteps(
      [
        { op: "renameColumn", col: "E-mail", name: "email" },
        { op: "transform", col: "email", mode: "trim" },
        { op: "dedupe", enabled: false },
        { op: "addByRule", col: "Name", cols: [{ name: "first name", rule: { kind: "before", sep: " " } }] },
        { op: "transform", col: "first name", mode: "upper" },
        { op: "deleteColumn", col: "Name" },
        { op: "trim", col: "Name" },
      ],
      ["Name", "E-mail"],
    );
    expect(a.kept).toEqual([0, 1, 3, 4, 5]);
    expect(a.steps[1]).toEqual({ op: "transform", col: "email", mode: "trim" });
    expect(a.skipped).toEqual([{ at: 6, reason: "no column “Name”" }]);
  });

  it("flags a row step before a cell step, and Fix the order moves the row steps last", () => {
    const items: Item[] = ["trim", "dedupe", "title", "blanks"].map((ing) => ({ ing, col: null, like: false, p: {} }));
    expect(orderWarning(items)).toEqual({
      at: 1,
      text: "Remove repeated rows comes before a cleaning step. Rows that only differ by a space or a capital won't count as repeats until they're cleaned.",
    });
    const fixed = fixOrder(items);
    expect(fixed.map((i) => i.ing)).toEqual(["trim", "title", "dedupe", "blanks"]);
    expect(orderWarning(fixed)).toBeNull();
  });
});

describe("items and steps", () => {
  it("money, affixes and pads round-trip; a regex replace stays raw and runs unchanged", () => {
    const money = itemStep({ ing: "money", col: "amount", like: true, p: {} });
    expect(money).toEqual({
      op: "transform",
      col: "amount",
      mode: "removeChars",
      n: 0,
      count: 0,
      text: "$,",
      side: "",
      like: true,
      enabled: true,
    });
    expect(stepItem(money).ing).toBe("money");
    expect(stepItem({ ...money, text: "#" })).toMatchObject({ ing: "chars", p: { chars: "#" } });
    expect(
      stepItem(itemStep({ ing: "affix", col: null, like: false, p: { text: "x", side: "suffix" } })),
    ).toMatchObject({ ing: "affix", p: { side: "suffix" } });
    const regex = {
      op: "findReplace",
      col: null,
      find: "a+",
      replace: "",
      matchCase: false,
      wholeCell: false,
      regex: true,
    };
    const raw = stepItem(regex);
    expect(raw.raw).toBe(regex);
    expect(itemStep(raw)).toBe(regex);
    expect(complete(raw)).toBe(true);
    for (const i of INGREDIENTS) {
      const it: Item = {
        ...newItem(i, ["name"], "name"),
        p: { find: "a", chars: "#", text: "t", newName: "n", side: "prefix", width: "5", padChar: "0" },
      };
      expect(stepItem(itemStep(it)).ing, i.id).toBe(i.id);
    }
  });

  it("an item is complete only with what it asks", () => {
    expect(complete({ ing: "replace", col: null, like: false, p: { find: "" } })).toBe(false);
    expect(complete({ ing: "rename", col: "a", like: false, p: { newName: "  " } })).toBe(false);
    expect(complete({ ing: "pad", col: "a", like: false, p: { width: "0", padChar: "0" } })).toBe(false);
    expect(complete({ ing: "delete", col: null, like: false, p: {} })).toBe(false);
    expect(complete({ ing: "nope", col: null, like: false, p: {} })).toBe(false);
  });

  it("describes steps", () => {
    expect(describeStep({ op: "trim", col: null })).toBe("Trim spaces (all columns)");
    expect(describeStep({ op: "transform", col: "City", mode: "caseMatch" })).toBe("Make capitals match (“City”)");
    expect(describeStep({ op: "dropMissing", col: "email", like: true })).toBe(
      "Drop rows missing a column like “email”",
    );
    expect(describeStep({ op: "addByRule", col: "Name", cols: [{ name: "first name" }, { name: "last name" }] })).toBe(
      "New columns “first name” and “last name” from “Name”",
    );
  });
});

describe("the recipe file", () => {
  it("is compact, keys in order, every step with its flag", () => {
    expect(recipeFile({ name: "M", steps: [{ op: "dedupe" }] })).toBe(
      '{"format":"kelvra-recipe","version":1,"name":"M","steps":[{"op":"dedupe","enabled":true}]}',
    );
    expect(recipeFileName("Monthly clean-up!")).toBe("Monthly_clean_up_.qyr");
  });

  it("reads enabled as true unless it is false, names a nameless recipe, and refuses what isn't one", () => {
    const r = parseRecipeFile(
      '{"steps":[{"op":"dedupe"},{"op":"trim","enabled":false},{"op":"clearBlanks","enabled":"no"}]}',
    );
    expect(r.name).toBe("Imported recipe");
    expect(r.steps.map((s) => s.enabled)).toEqual([true, false, true]);
    for (const bad of ['{"name":"x"}', "[1]", '{"steps":[1]}', '{"steps":[{"op":3}]}', '{"steps":[null]}'])
      expect(() => parseRecipeFile(bad), bad).toThrow("That file isn't a recipe.");
    expect(() => parseRecipeFile("{")).toThrow();
  });

  it("takes a name of 200 characters and refuses a longer one", () => {
    const file = (name: string) => JSON.stringify({ name, steps: [{ op: "dedupe" }] });
    expect(parseRecipeFile(file("é".repeat(200))).name).toBe("é".repeat(200));
    expect(() => parseRecipeFile(file("x".repeat(5_000_000)))).toThrow(
      "That recipe's name is too long (5,000,000 characters); a name can have at most 200.",
    );
  });
});

describe("stored logs and recipes", () => {
  beforeEach(() => localStorage.clear());

  it("keeps the last 200 steps of a table", () => {
    for (let i = 0; i < 201; i++) appendLog("w1", "ds1", { op: "trim", col: String(i) });
    const log = readLog("w1", "ds1");
    expect(log).toHaveLength(200);
    expect(log[0]!.col).toBe("1");
    expect(log[199]).toEqual({ op: "trim", col: "200", enabled: true });
  });

  it("one log per workspace and table, re-read before each write", () => {
    appendLog("w1", "ds1", { op: "dedupe" });
    appendLog("w2", "ds1", { op: "clearBlanks" });
    // Another window writes meanwhile: its entry survives this window's write.
    const all = JSON.parse(localStorage.getItem(LOG_KEY)!);
    all["w1/ds2"] = [{ op: "trim", col: null }];
    localStorage.setItem(LOG_KEY, JSON.stringify(all));
    writeLog("w1", "ds1", []);
    expect(readLog("w1", "ds1")).toEqual([]);
    expect(readLog("w2", "ds1").map((s) => s.op)).toEqual(["clearBlanks"]);
    expect(readLog("w1", "ds2")).toHaveLength(1);
    localStorage.setItem(LOG_KEY, "not json");
    expect(readLog("w1", "ds1")).toEqual([]);
  });

  it("saving under a name replaces that recipe and puts it last", () => {
    saveRecipe({ name: "A", steps: [] });
    saveRecipe({ name: "B", steps: [] });
    saveRecipe({ name: "A", steps: [{ op: "dedupe" }] });
    expect(readRecipes().map((r) => [r.name, r.steps.length])).toEqual([
      ["B", 0],
      ["A", 1],
    ]);
  });
});

describe("trials", () => {
  it("notes effects until a step fails, the rest not reached; skipped and unfinished items say why", () => {
    const items: Item[] = [
      { ing: "trim", col: null, like: false, p: {} },
      { ing: "delete", col: "Gone", like: false, p: {} },
      { ing: "replace", col: null, like: false, p: { find: "" } },
      { ing: "title", col: "Name", like: false, p: {} },
      { ing: "upper", col: "Name", like: false, p: {} },
      { ing: "dedupe", col: null, like: false, p: {} },
    ];
    const plan = planTrial(items, ["Name"]);
    expect(plan.itemOf).toEqual([0, 3, 4, 5]);
    const eff = (e: Partial<{ cells: number; rows_gone: number; error: string | null }>) => ({
      cells: 0,
      rows_gone: 0,
      cols_added: [],
      cols_removed: [],
      error: null,
      ...e,
    });
    const notes = notesAfter(plan, {
      steps: [eff({ cells: 3 }), eff({ error: "bad" })],
      cells: 3,
      rows_gone: 0,
      cols_added: [],
      cols_removed: [],
      shown: [],
      gone: [],
    });
    expect(notes.map((n) => effectText(n).text)).toEqual([
      "3 cells",
      "skipped — no column “Gone”",
      "skipped — finish choosing what it asks",
      "bad",
      "not reached",
      "not reached",
    ]);
    expect(totals({ cells: 1, rows_gone: 2, cols_added: ["a"], cols_removed: [] })).toBe(
      "1 cell, 2 rows, 1 new column",
    );
    expect(effectText({ effect: eff({ rows_gone: 1 }) }).text).toBe("1 row go");
  });

  it("offers other tables with the most shared column names first", () => {
    const t = (id: string, ...cols: string[]) => ({ id, columns: cols.map((name) => ({ name })) });
    const self = t("a", "x", "y");
    expect(otherTables([self, t("b", "z"), t("c", "x"), t("d", "x", "y")], self).map((x) => x.id)).toEqual([
      "d",
      "c",
      "b",
    ]);
  });
});

describe("steps taken back", () => {
  it("leave the log on a tool's Undo and come back, newest first, on redo", () => {
    const a: Step = { op: "trim", col: null };
    const b: Step = { op: "dedupe" };
    const c: Step = { op: "clearBlanks" };
    let s = { log: [a, b, c], undone: [] as Step[] };
    s = takeBack(s.log, s.undone);
    s = takeBack(s.log, s.undone);
    expect(s).toEqual({ log: [a], undone: [c, b] });
    s = bringBack(s.log, s.undone);
    expect(s).toEqual({ log: [a, b], undone: [c] });
    // Nothing to move leaves both as they are.
    expect(takeBack([], [c])).toEqual({ log: [], undone: [c] });
    expect(bringBack([a], [])).toEqual({ log: [a], undone: [] });
  });
});
