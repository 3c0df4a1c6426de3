// Tab-separated text: reading quoted fields the way spreadsheets write them, and writing it back.
import { describe, expect, it } from "vitest";
import { parseTsv, toTsv } from "../../src/grid/tsv";

describe("tab-separated text", () => {
  it.each<[string, string[][]]>([
    [
      "a\tb\nc\td",
      [
        ["a", "b"],
        ["c", "d"],
      ],
    ],
    ["a\r\nb\rc", [["a"], ["b"], ["c"]]],
    ["a\tb\n", [["a", "b"]]],
    ["a\t", [["a", ""]]],
    ["a\n\nb", [["a"], [""], ["b"]]],
    ['"x\ty"\tz', [["x\ty", "z"]]],
    ['"say ""hi"""\n', [['say "hi"']]],
    ['"two\nlines"\n', [["two\nlines"]]],
    // A quote that doesn't close before a tab, line feed or the end is an ordinary field.
    ['"a"b\tc', [['"a"b', "c"]]],
    ['"open\tx', [['"open', "x"]]],
    ['5" pipe\t"', [['5" pipe', '"']]],
    ["a\tb\tc\nd", [["a", "b", "c"], ["d"]]],
    ["", []],
  ])("reads %j", (text, rows) => {
    expect(parseTsv(text)).toEqual(rows);
  });

  it.each<string[][]>([
    [["plain", "with\ttab", "with\nfeed", "cr\rhere", '"starts quoted', 'inner " quote', ""]],
    [["a"], ["", ""], ["last\n"]],
    [['"'], ['""'], ['x"']],
  ])("writes and reads back %j", (...rows) => {
    const text = toTsv(rows);
    expect(parseTsv(text)).toEqual(rows.map((r) => r.map((v) => v.replace(/\r\n?/g, "\n"))));
  });

  it("quotes only what needs it", () => {
    expect(toTsv([["a", "b\tc", 'x"y', '"q']])).toBe('a\t"b\tc"\tx"y\t"""q"');
  });
});
