// Person marks, line amounts and the chart's scale.
import { describe, expect, it } from "vitest";

import {
  firstName,
  initials,
  lineAmountCents,
  personColor,
  PERSON_COLORS,
} from "../../../../src/apps/frame/pieces/marks";
import { labelEvery, niceStep, valueScale } from "../../../../src/apps/frame/pieces/scale";

describe("person marks", () => {
  it.each([
    ["Maya", "MA"],
    ["maya rose okafor", "MO"],
    ["  Jo   Li ", "JL"],
    ["", "?"],
    ["   ", "?"],
    ["é", "É"],
  ])("initials of %j are %j", (name, want) => expect(initials(name)).toBe(want));

  it("takes the first word as the first name", () =>
    expect([firstName(" Maya Rose "), firstName("")]).toEqual(["Maya", ""]));

  it("hashes a name to the same one of eight colours", () => {
    // h = ((0·31 + 97)·31 + 98) = 3105; 3105 mod 8 = 1.
    expect(personColor("ab")).toBe(PERSON_COLORS[1]);
    expect(personColor("")).toBe(PERSON_COLORS[0]);
    // Long texts wrap as unsigned 32-bit numbers instead of growing.
    const long = "x".repeat(500);
    let h = 0;
    for (const ch of long) h = (h * 31 + ch.charCodeAt(0)) % 2 ** 32;
    expect(personColor(long)).toBe(PERSON_COLORS[h % 8]);
  });

  it.each([
    [{ q: "3", p: "45.00" }, 13500n],
    [{ q: "1.5", p: "$20.333" }, 3050n],
    [{ q: "", p: "5" }, null],
    [{ q: "2", p: "n/a" }, null],
  ])("line amount of %j is %s", (line, want) => expect(lineAmountCents(line, ["q", "p"])).toBe(want));
});

describe("chart scale", () => {
  it("runs −30 and 70 from −50 to 75 in steps of 25", () => {
    expect(valueScale([-30, 70])).toEqual({ lo: -50, hi: 75, step: 25, ticks: [75, 0, -50] });
  });
  it.each([
    [[0, 0], { lo: 0, hi: 1, ticks: [1, 0] }],
    [[5, 8], { lo: 0, hi: 8, ticks: [8, 0] }],
    [[-4], { lo: -4, hi: 0, ticks: [0, -4] }],
    [[1234], { lo: 0, hi: 1500, ticks: [1500, 0] }],
  ])("scale of %j", (values, want) => expect(valueScale(values)).toMatchObject(want));
  it.each([
    [100, 25],
    [8, 2],
    [0, 1],
    [3.7, 1],
    [36, 10],
  ])("nice step of %s is %s", (range, want) => expect(niceStep(range)).toBe(want));
  it("spaces labels so that each has room", () => {
    expect(labelEvery(["Jan", "Feb"], 40)).toBe(1);
    expect(labelEvery(["September"], 30)).toBe(3);
  });
});
