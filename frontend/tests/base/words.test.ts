// The page's small word rules: counts with their noun, initials and file sizes, each way a screen writes them.
import { describe, expect, it } from "vitest";
import {
  ago,
  daysAgo,
  initials,
  kilobyteSizeText,
  leadInitials,
  localePlural,
  loginInitials,
  plainPlural,
  plural,
  pluralWord,
  sizeText,
} from "../../src/base/words";

describe("counts", () => {
  it.each([
    [0, "row", undefined, "0 rows", "0 rows", "rows"],
    [1, "row", undefined, "1 row", "1 row", "row"],
    [2, "box", "boxes", "2 boxes", "2 boxes", "boxes"],
    [1234, "row", undefined, "1,234 rows", "1234 rows", "rows"],
    [-1, "day", undefined, "-1 days", "-1 days", "days"],
    [1_000_000, "person", "people", "1,000,000 people", "1000000 people", "people"],
  ])("%d %s", (n, one, many, grouped, plain, word) => {
    expect(plural(n, one, many)).toBe(grouped);
    expect(plainPlural(n, one, many)).toBe(plain);
    expect(pluralWord(n, one, many)).toBe(word);
    expect(localePlural(n, one, many)).toBe(`${n.toLocaleString()} ${word}`);
  });
});

describe("initials", () => {
  it.each([
    // name, first and last words, login parts, the first two words
    ["Ana Ruiz", "AR", "AR", "AR"],
    ["mary ann de la cruz", "MC", "MA", "MA"],
    ["Cher", "CH", "C", "C"],
    ["ann-marie lee", "AL", "AM", "AL"],
    ["bob@example.com", "BO", "BE", "B"],
    ["  ", "?", "?", ""],
    ["émile zola", "ÉZ", "ÉZ", "ÉZ"],
  ])("%j", (name, fl, login, lead) => {
    expect(initials(name)).toBe(fl);
    expect(loginInitials(name)).toBe(login);
    expect(leadInitials(name)).toBe(lead);
  });

  it("splits at the separators it is given", () => {
    expect(leadInitials("mary-jane_watson", /[\s_-]+/)).toBe("MJ");
    expect(leadInitials("mary-jane_watson")).toBe("M");
  });
});

describe("sizes", () => {
  it.each([
    [0, "0 B", "1 KB"],
    [300, "300 B", "1 KB"],
    [1023, "1023 B", "1 KB"],
    [1024, "1 KB", "1 KB"],
    [1536, "2 KB", "2 KB"],
    [20_480, "20 KB", "20 KB"],
    [1024 * 1024 - 1, "1024 KB", "1,024 KB"],
    [1024 * 1024, "1.0 MB", "1,024 KB"],
    [1_572_864, "1.5 MB", "1.5 MB"],
    [3_500_000, "3.3 MB", "3.3 MB"],
    [1024 ** 3, "1.00 GB", "1024.0 MB"],
  ])("%d bytes", (n, size, kb) => {
    expect(sizeText(n)).toBe(size);
    expect(kilobyteSizeText(n)).toBe(kb);
  });
});

describe("how long ago", () => {
  it.each([
    [0, "just now"],
    [59, "just now"],
    [60, "1 minute ago"],
    [89, "1 minute ago"],
    [150, "3 minutes ago"],
    [3599, "1 hour ago"],
    [3600, "1 hour ago"],
    [5 * 3600, "5 hours ago"],
    [23.6 * 3600, "yesterday"],
    [86400, "yesterday"],
    [3 * 86400, "3 days ago"],
    [-20, "just now"],
  ])("%s seconds reads %s", (d, want) => expect(ago(d)).toBe(want));

  it.each([
    // days, months from, words
    [-3, 30, "today"],
    [0, 30, "today"],
    [1, 30, "yesterday"],
    [29, 30, "29 days ago"],
    [30, 30, "1 month ago"],
    [75, 30, "3 months ago"],
    [59, 60, "59 days ago"],
    [60, 60, "2 months ago"],
  ])("%i days (months from %i) reads %s", (n, from, want) => expect(daysAgo(n, from)).toBe(want));
});
