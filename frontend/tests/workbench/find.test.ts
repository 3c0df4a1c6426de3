// Find and change text: when it is ready, what it sends, and what it says.
import { describe, expect, it } from "vitest";

import {
  type FindSettings,
  doneText,
  findReq,
  findStep,
  footLabel,
  lastChar,
  ready,
  statusLine,
  stepTo,
  transformReq,
  wholeAtLeastOne,
} from "../../src/workbench/find/find";

const base: FindSettings = {
  mode: "replace",
  op: "replace",
  find: "",
  replace: "",
  matchCase: false,
  wholeCell: false,
  regex: false,
  n: 1,
  count: 1,
  text: "",
  side: "left",
  scope: "all",
};
const with_ = (p: Partial<FindSettings>): FindSettings => ({ ...base, ...p });

describe("readiness", () => {
  it.each([
    [with_({}), false, "empty find on the whole table"],
    [with_({ find: "a" }), true, "a find"],
    [with_({ scope: "col", replace: "x" }), true, "set mode on a column"],
    [with_({ scope: "sel", replace: "x" }), true, "set mode on picked cells"],
    [with_({ scope: "all", replace: "x" }), false, "set mode never on the whole table"],
    [with_({ mode: "trim", op: "removeFirst", n: 0 }), false, "a count below one"],
    [with_({ mode: "position", op: "removeAt", n: 2, count: 0 }), false, "position without a count"],
    [with_({ mode: "add", op: "prefix", text: "" }), false, "nothing to add"],
    [with_({ mode: "remove", op: "removeChars", text: "$" }), true, "characters named"],
    [with_({ mode: "case", op: "upper" }), true, "a case change needs nothing"],
  ])("%#: %s", (s, want, _why) => expect(ready(s)).toBe(want));

  it("number fields hold whole numbers of at least 1; the pad field its last character", () => {
    expect([
      wholeAtLeastOne("0"),
      wholeAtLeastOne("x"),
      wholeAtLeastOne("2.5"),
      wholeAtLeastOne("-3"),
      wholeAtLeastOne("7"),
    ]).toEqual([1, 1, 1, 1, 7]);
    expect(lastChar("0x")).toBe("x");
    expect(lastChar("")).toBe("");
  });
});

describe("requests", () => {
  it("sends the column only in column scope and the cells only in picked scope", () => {
    const picked = [{ col: 1, rids: [4, 5] }];
    expect(findReq("ds1", with_({ find: "a", scope: "all" }), 2, picked)).toMatchObject({ col: null, scope: null });
    expect(findReq("ds1", with_({ find: "a", scope: "col" }), 2, picked)).toMatchObject({ col: 2, scope: null });
    expect(findReq("ds1", with_({ find: "a", scope: "sel" }), 2, picked)).toMatchObject({ col: null, scope: picked });
    expect(
      transformReq("ds1", with_({ mode: "add", op: "pad", text: "0", n: 5, side: "right", scope: "col" }), 0, null),
    ).toEqual({
      id: "ds1",
      col: 0,
      op: "pad",
      n: 5,
      count: 0,
      text: "0",
      side: "right",
      scope: null,
    });
    expect(transformReq("ds1", with_({ mode: "case", op: "upper", text: "left over", n: 9 }), 0, null)).toMatchObject({
      n: 0,
      text: "",
      side: "",
    });
  });

  it("records column names, and null for the whole table", () => {
    expect(findStep(with_({ find: "a", replace: "b", scope: "col" }), "City")).toEqual({
      op: "findReplace",
      col: "City",
      find: "a",
      replace: "b",
      matchCase: false,
      wholeCell: false,
      regex: false,
    });
    expect(findStep(with_({ mode: "case", op: "title" }), "City")).toMatchObject({
      op: "transform",
      col: null,
      mode: "title",
    });
  });
});

describe("what it says", () => {
  it("status lines", () => {
    expect(statusLine(null, true, "the whole table")).toBe("Looking…");
    expect(statusLine({ cells: 0, rows: 0, shown: 0 }, false, "the cells you picked")).toBe(
      "Nothing in the cells you picked would change.",
    );
    expect(statusLine({ cells: 1, rows: 1, shown: 1 }, false, "x")).toBe("1 cell change in 1 row");
    expect(statusLine({ cells: 1_000_000, rows: 1_000_000, shown: 2000 }, false, "x")).toBe(
      "1,000,000 cells change in 1,000,000 rows — the grid shows the first 2,000",
    );
  });

  it("button and done texts by mode", () => {
    expect(footLabel(with_({ scope: "col", replace: "x" }), 3, false)).toBe("Set 3 cells");
    expect(doneText(with_({ scope: "col", replace: "x" }), 1)).toBe("Set 1 cell. Nothing else matches now.");
    expect(footLabel(with_({ find: "a" }), 1_000_000, false)).toBe("Replace in 1,000,000 cells");
    expect(doneText(with_({ find: "a" }), 1_000_000)).toBe("Replaced in 1,000,000 cells. Nothing else matches now.");
    expect(footLabel(with_({ mode: "case", op: "upper" }), 0, false)).toBe("Change");
    expect(footLabel(with_({ find: "" }), null, false)).toBe("Replace");
    expect(footLabel(with_({ find: "a" }), 4, true)).toBe("Changing…");
  });

  it("stepping wraps at both ends", () => {
    expect(stepTo(-1, 1, 3)).toBe(0);
    expect(stepTo(2, 1, 3)).toBe(0);
    expect(stepTo(0, -1, 3)).toBe(2);
    expect(stepTo(-1, -1, 3)).toBe(2);
    expect(stepTo(-1, 1, 0)).toBe(-1);
  });
});
