// The before → after difference: whole words changed, blanks made visible, empty sides named.
import { describe, expect, it } from "vitest";
import { diffPieces, diffTitle, visibleBlanks } from "../../src/grid/diff";

const show = (b: string, a: string) =>
  diffPieces(b, a)
    .map((p) => (p.kind === "same" ? p.text : p.kind === "removed" ? `[-${p.text}]` : `[+${p.text}]`))
    .join("");

describe("before → after", () => {
  it.each([
    ["same", "same", "same"],
    ["  padded  ", "padded", "[-  ]padded[-  ]"],
    ["Smith", "Mr Smith", "[+Mr ]Smith"],
    ["the quick fox", "the quack fox", "the [-quick][+quack] fox"],
    ["colour", "color", "[-colour][+color]"],
    ["2024-01-05", "2024-01-06", "2024-01-[-05][+06]"],
    ["", "", ""],
    ["abc", "", "[-abc]"],
    ["", "x", "[+x]"],
    // The first occurrence is the one kept.
    ["abcabc", "bc", "[-a]bc[-abc]"],
    // Neither end of the change may cut a word.
    ["running fast", "walking fast", "[-running][+walking] fast"],
    ["5 apples", "5 apricots", "5 [-apples][+apricots]"],
    ["a-b", "a+b", "a[--][++]b"],
  ])("%j → %j", (b, a, out) => expect(show(b, a)).toBe(out));

  it("shows blanks in removed text and names empty sides", () => {
    expect(visibleBlanks("a b\tc\r\nd")).toBe("a·b→c↵d");
    expect(diffTitle("", "x")).toBe("(empty) → x");
  });
});
