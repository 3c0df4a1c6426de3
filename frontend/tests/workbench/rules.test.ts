// The page's column rules: the shared case file the native side also runs, the guesser and its words.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import {
  NOTHING_FITS,
  applyRule,
  describe as say,
  describeAlt,
  fullRule,
  guessRule,
  pickSamples,
  planRule,
  rule,
  type ReshapeRule,
} from "../../src/workbench/reshape/rules";

const shared = JSON.parse(
  readFileSync(join(__dirname, "..", "..", "..", "tests", "fixtures", "reshape_cases.json"), "utf8"),
) as {
  cases: { source: string | null; rule: Partial<ReshapeRule> & { kind: ReshapeRule["kind"] }; want: string }[];
};

describe("rule evaluation", () => {
  it("gives what the native side gives for every shared case", () => {
    expect(shared.cases.length).toBeGreaterThan(30);
    for (const c of shared.cases) expect(applyRule(fullRule(c.rule), c.source), JSON.stringify(c)).toBe(c.want);
  });

  it.each([
    ["17/06/2024", rule("year"), "2024"],
    ["24-06-17", rule("year"), ""],
    ["a/b/c", rule("token", { sep: "/", n: -2 }), "b"],
    ["a/b", rule("token", { sep: "/", n: 3 }), ""],
    ["   Ann Lee", rule("before", { sep: " " }), "Ann"],
    ["😀ab", rule("left", { n: 2 }), "😀a"],
  ])("%s through %j gives %s", (src, r, want) => expect(applyRule(r, src)).toBe(want));
});

describe("guessing a rule from examples", () => {
  const names = ["Ann Lee", "Bo Chen", "Cy Ray"];
  const words = (r: ReshapeRule | null) => (r ? say(r, "Name") : null);

  it("a first word is before a space", () => {
    expect(words(guessRule([{ source: "Ann Lee", want: "Ann" }], names).rule)).toBe("the first word of Name");
  });

  it("a last word is after the first space, with the last word offered when a name has three words", () => {
    const g = guessRule([{ source: "Ann Lee", want: "Lee" }], [...names, "Di de Vos"]);
    expect(words(g.rule)).toBe("everything after the first word of Name");
    expect(g.alternatives.map(describeAlt)).toContain("the last word");
    expect(g.alternatives.length).toBeLessThanOrEqual(3);
  });

  it("codes take the separator before a length", () => {
    const g = guessRule([{ source: "ABC-123", want: "ABC" }], ["ABC-123", "XYZ-9"]);
    expect(g.rule).toEqual(rule("before", { sep: "-" }));
  });

  it("capitals pick the upper-case form of the first plain rule that fits", () => {
    const g = guessRule([{ source: "ann lee", want: "ANN" }], ["ann lee"]);
    expect(g.rule).toEqual(rule("before", { sep: " ", case: "upper" }));
    expect(say(g.rule!, "Name")).toBe("the first word of Name, in capitals");
  });

  it("no fit gives no rule; empty wanted texts don't count", () => {
    expect(guessRule([{ source: "Ann Lee", want: "Zed" }], names)).toEqual({ rule: null, alternatives: [] });
    expect(guessRule([{ source: "Ann Lee", want: "" }], names).rule).toBeNull();
    expect(NOTHING_FITS).toBe("Nothing simple turns those into that. Try a different example, or one fewer.");
  });

  it("an own rule stays while it fits, and is left out of its alternatives", () => {
    const own = rule("afterLast", { sep: " " });
    const p = planRule(own, [{ source: "Ann Lee", want: "Lee" }], [...names, "Di de Vos"]);
    expect(p.rule).toBe(own);
    expect(p.alternatives.some((a) => a.kind === "afterLast" && a.sep === " " && a.case === "")).toBe(false);
    expect(planRule(own, [{ source: "Ann Lee", want: "Ann" }], names).rule).toEqual(rule("before", { sep: " " }));
    expect(planRule(own, [], names)).toEqual({ rule: own, alternatives: [] });
  });

  it("describes the other rules", () => {
    expect(say(rule("token", { sep: "/", n: -2 }), "D")).toBe("the second-to-last part between slashs of D");
    expect(say(rule("afterLast", { sep: "#" }), "D")).toBe("everything after the last “#” of D");
    expect(say(rule("left", { n: 1, case: "title" }), "D")).toBe("the first character of D, Capitalised Like This");
    expect(say(rule("token", { sep: " ", n: 7 }), "D")).toBe("the 7th word of D");
  });
});

it("samples are the first six distinct non-blank values, bands skipped", () => {
  const got = pickSamples([1, null, 2, 3, 4, 5, 6, 7, 8, 9], ["a", "band", " ", "a", "b", "c", "d", "e", "f", "g"]);
  expect(got).toEqual([
    { rid: 1, v: "a" },
    { rid: 4, v: "b" },
    { rid: 5, v: "c" },
    { rid: 6, v: "d" },
    { rid: 7, v: "e" },
    { rid: 8, v: "f" },
  ]);
});
