// The Compare tool's choices, requests and sentences.
import { describe, expect, it } from "vitest";
import {
  chooseKeys,
  combineColumns,
  combineSummary,
  compareReq,
  defaultSettings,
  footLabel,
  formDefaults,
  mergeArgs,
  mergeMessage,
  pickA,
  repeatSentence,
  settle,
  type Table,
} from "../../src/compare/logic";

const t = (id: string, cols: string[], rows = 1, kind = "data"): Table => ({
  id,
  name: id.toUpperCase(),
  kind,
  rows,
  columns: cols.map((name) => ({ name })),
});

describe("choosing B and the keys", () => {
  const tables = [
    t("a", ["name", "customer_id", "city"]),
    t("c", ["name"]),
    t("b", ["name", "customer_id"]),
    t("x", ["name", "customer_id", "city"], 1, "comparison"),
  ];
  it("takes the data table sharing the most columns, and a key-like shared column over the first", () => {
    const s = settle(tables, defaultSettings(tables, "a"));
    expect(s.idB).toBe("b");
    expect([s.keyA, s.keyB]).toEqual(["customer_id", "customer_id"]);
  });
  it("falls back to each table's first column without shared ones", () => {
    expect(chooseKeys(t("a", ["p", "q"]), t("b", ["r"]))).toEqual({ keyA: "p", keyB: "r" });
  });
  it.each([
    [["Name", "ID"], "ID"],
    [["Name", "order_no"], "order_no"],
    [["Name", "Email Address"], "Email Address"],
    [["Name", "reference"], "reference"],
    [["Name", "Phone"], "Name"],
  ])("key of %j is %s", (cols, key) => {
    expect(chooseKeys(t("a", cols), t("b", cols)).keyA).toBe(key);
  });
  it("choosing B's table as A clears B, then B is chosen again", () => {
    const s = pickA(tables, settle(tables, defaultSettings(tables, "a")), "b");
    expect(s.idA).toBe("b");
    expect(s.idB).toBe("a");
  });
  it("starts the form with A's first and second columns", () => {
    const s = formDefaults(tables, { ...defaultSettings(tables, "a"), mode: "cols" });
    expect([s.idB, s.keyA, s.colX, s.colY, s.groupCol, s.refCol]).toEqual([
      "c",
      "name",
      "name",
      "customer_id",
      "name",
      "name",
    ]);
  });
});

describe("requests by mode", () => {
  const base = {
    ...defaultSettings([t("a", ["k"])], "a"),
    idB: "b",
    keyA: "k",
    keyB: "kb",
    colX: "x",
    colY: "y",
    refCol: "r",
    groupCol: "g",
    aggCol: "n",
  };
  it.each([
    ["reconcile", { mode: "reconcile", id_a: "a", id_b: "b", key_a: "k", key_b: "kb" }],
    ["validate", { mode: "validate", id_a: "a", id_b: "b", key_a: "k", ref_col: "r" }],
    ["dupes", { mode: "dupes", id_a: "a", key_a: "k" }],
    ["cols", { mode: "cols", id_a: "a", col_x: "x", col_y: "y" }],
    ["schema", { mode: "schema", id_a: "a", id_b: "b" }],
    ["agg", { mode: "agg", id_a: "a", id_b: "b", group_col: "g", agg_fn: "count" }],
  ] as const)("%s sends only its fields", (mode, want) => {
    const req = compareReq({ ...base, mode });
    const { opts, ...rest } = req as { opts?: unknown };
    expect(rest).toEqual(want);
    expect(opts !== undefined).toBe(mode === "reconcile" || mode === "cols");
  });
  it("sends the sum column only for sums, and the options as the native side names them", () => {
    expect(compareReq({ ...base, mode: "agg", aggFn: "sum" })).toMatchObject({ agg_fn: "sum", agg_col: "n" });
    expect(compareReq({ ...base, numTol: -3, ignoreCase: true, layout: "inline" })).toMatchObject({
      opts: {
        trim: true,
        ignore_case: true,
        date_norm: false,
        num_tol: 0,
        fuzzy: false,
        fuzzy_threshold: 0.8,
        layout: "inline",
      },
    });
  });
  it("merges without a key with overwrite off and B's rows added", () => {
    expect(mergeArgs("a", "b", null, true, false)).toEqual({
      idA: "a",
      idB: "b",
      key: null,
      overwrite: false,
      addBOnly: true,
    });
    expect(mergeArgs("a", "b", "Email", true, false)).toEqual({
      idA: "a",
      idB: "b",
      key: "Email",
      overwrite: true,
      addBOnly: false,
    });
  });
});

describe("sentences", () => {
  const c = { same: 3, differ: 1, only_a: 0, only_b: 1, repeat_a: 0, repeat_b: 0 };
  it("names the button by the differences", () => {
    expect(footLabel(c, false)).toBe("Show the 2 differences");
    expect(footLabel({ ...c, differ: 1, only_b: 0 }, false)).toBe("Show the 1 difference");
    expect(footLabel({ ...c, differ: 0, only_b: 0 }, false)).toBe("Show the comparison");
    expect(footLabel(null, false)).toBe("Compare");
    expect(footLabel(c, true)).toBe("Comparing…");
  });
  it("says which keys repeat, on both sides", () => {
    expect(repeatSentence(c, "id", "id")).toBeNull();
    expect(repeatSentence({ ...c, repeat_a: 1, repeat_b: 2 }, "id", "cid")).toBe(
      "1 id value appears more than once in A. 2 cid values appear more than once in B. Those rows are compared as one — a column that's unique in both lines up better.",
    );
  });
  it("reports a merge", () => {
    expect(mergeMessage(10, 5, 12, null, false)).toBe("Merged into 12 rows · 3 duplicates removed");
    expect(mergeMessage(10, 5, 14, "Email", true)).toBe(
      'Merged into 14 rows · 1 duplicate removed · matched on "Email", values updated from B',
    );
    expect(mergeMessage(1, 1, 5, "Email", false)).toBe(
      'Merged into 5 rows · 0 duplicates removed · matched on "Email"',
    );
  });
});

describe("combining", () => {
  it("lists each column once whatever its case and spaces, and warns only of columns missing somewhere", () => {
    const a = t("a", ["Name", " Email "], 2);
    const b = t("b", ["name", "EMAIL", "Phone"], 3);
    expect(combineColumns([a, b])).toEqual({ columns: ["Name", "Email", "Phone"], missing: ["Phone"] });
    expect(combineColumns([a, t("c", ["NAME ", "email"])]).missing).toEqual([]);
    expect(combineSummary([a, b])).toBe("Result: 5 rows · 3 columns");
  });
});
