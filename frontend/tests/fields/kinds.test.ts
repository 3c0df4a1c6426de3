// Field kinds: the catalogue, which values fit, how cells show them, and the links and texts made of them.
import { describe, expect, it } from "vitest";
import { countMisfits, fits, fitsKind, misfitTitle } from "../../src/fields/check";
import { cellView, ratingClick, yesnoClick } from "../../src/fields/cell";
import { dateDisplay, masked, readableTitle, valueDisplay } from "../../src/fields/format";
import { FAMILIES, type FieldDef, type FieldKind, KINDS, kindOf, shownTyped } from "../../src/fields/kinds";
import { contactLink } from "../../src/fields/links";
import { readParts, writeParts } from "../../src/fields/parts";

const def = (kind: string, more: Partial<FieldDef> = {}): FieldDef => ({ table: "t", column: "c", kind, ...more });

describe("catalogue", () => {
  it("has the 21 kinds in family order, automatic ones flagged", () => {
    expect(KINDS).toHaveLength(21);
    const order = KINDS.map((k) => FAMILIES.indexOf(k.family));
    expect(order).toEqual([...order].sort((a, b) => a - b));
    expect(KINDS.filter((k) => k.automatic).map((k) => k.kind)).toEqual([
      "autonumber",
      "created_on",
      "changed_on",
      "created_by",
      "changed_by",
    ]);
  });

  it.each([
    [" money ", "money"],
    ["Money", "text"],
    ["", "text"],
    [undefined, "text"],
    ["spreadsheet", "text"],
  ])("kind %j reads as %s", (raw, kind) => {
    expect(kindOf({ kind: raw })).toBe(kind);
  });

  it.each<[Partial<FieldDef>, boolean, boolean]>([
    [{ kind: "money" }, false, true],
    [{ kind: "number" }, false, false],
    [{ kind: "sensitive", mine: true }, false, false],
    [{ kind: "money", by: "crm" }, false, false],
    [{ kind: "money", by: "crm", mine: true }, true, true],
    [{ kind: "money", core: "contacts" }, false, false],
    [{ kind: "money" }, true, false],
  ])("shown typed: %j on a bound table %s → %s", (d, bound, shown) => {
    expect(shownTyped(def("text", d), bound)).toBe(shown);
  });
});

// Per kind: values that fit, values that don't.
const FIT: [FieldKind, string[], string[]][] = [
  ["number", ["$1,250.00", "-3", " 4.5 ", ".5", "1e3", "$"], ["12 apples", "1.2.3", "Infinity", "NaN", "0x10"]],
  ["money", ["$1,250.00", "-12.5"], ["12 apples", "€5"]],
  ["rating", ["0", "5"], ["6", "3.5", " 3", "three"]],
  [
    "date",
    ["2024-06-17", "2024-02-29", "2000-02-29"],
    ["2024-02-30", "2023-02-29", "1900-02-29", "2024-13-01", "2024-6-17", "17/06/2024"],
  ],
  [
    "datetime",
    ["2024-06-17", "2024-06-17 14:05", "2024-06-17T14:05:33"],
    ["2024-06-17 14", "2024-02-30 10:00", "2024-06-17 14:05:33Z"],
  ],
  ["yesno", ["Yes", "NO", "yes"], ["true", "y", "1"]],
  [
    "email",
    ["ann@example.com", "a.b+c@mail.example.org"],
    ["ann@example", "ann@@example.com", "ann@x.c", "ann smith@example.com", "@example.com"],
  ],
  ["phone", ["+1 (555) 123-4567", "555.123.4567 x12", "1234567"], ["123456", "+1234567890123456", "555-CALL-NOW"]],
  [
    "url",
    ["example.com/path?q=1", "https://Example.COM", "http://a-b.co.uk/x"],
    ["example", "ftp://example.com", "exa mple.com", "javascript:alert(1)", "example.c0m"],
  ],
  ["text", ["anything at all"], []],
  ["created_on", ["before 2024-01-01"], []],
];

describe("checking values", () => {
  it.each(FIT)("%s", (kind, good, bad) => {
    for (const v of good) expect(fitsKind(kind, v), `${kind} ${JSON.stringify(v)}`).toBe(true);
    for (const v of bad) expect(fitsKind(kind, v), `${kind} ${JSON.stringify(v)}`).toBe(false);
    // Blank values fit every kind.
    expect(fitsKind(kind, "  ")).toBe(true);
  });

  it("choices: no options accept anything, options are case-exact", () => {
    expect(fits(def("choice"), "whatever")).toBe(true);
    const d = def("choice", { options: ["Open", "Won"] });
    expect(fits(d, "Open")).toBe(true);
    expect(fits(d, "open")).toBe(false);
    const many = def("choices", { options: ["a", "b"] });
    expect(fits(many, " a ; b;;")).toBe(true);
    expect(fits(many, "a; c")).toBe(false);
    expect(countMisfits(many, ["a", "c", "", "b; c"])).toBe(2);
  });
});

describe("showing values in the grid", () => {
  it.each<[string, string, Partial<FieldDef>, unknown]>([
    [
      "number",
      "12 apples",
      {},
      { t: "misfit", text: "12 apples", title: "Doesn't read as a number — kept exactly as typed." },
    ],
    ["yesno", "true", {}, { t: "misfit", text: "true", title: "Doesn't read as a yesno — kept exactly as typed." }],
    [
      "choices",
      "x; y",
      { options: ["a"] },
      { t: "misfit", text: "x; y", title: "Doesn't read as the choices on offer — kept exactly as typed." },
    ],
    ["money", "$1,250.5", {}, { t: "text", text: "1,250.50", right: true }],
    ["money", "", {}, { t: "blank" }],
    ["datetime", "2024-06-17 14:05:33", {}, { t: "text", text: "Jun 17, 2024 14:05" }],
    ["date", "2024-01-05", {}, { t: "text", text: "Jan 5, 2024" }],
    ["longtext", "first\nsecond", {}, { t: "text", text: "first", title: "first\nsecond" }],
    ["yesno", "", {}, { t: "yesno", on: false }],
    ["yesno", "YES", {}, { t: "yesno", on: true }],
    ["rating", "", {}, { t: "rating", lit: 0 }],
    ["rating", "4", {}, { t: "rating", lit: 4 }],
    ["choice", "Won", { colors: { Won: "#12ab34" } }, { t: "chips", chips: [{ text: "Won", color: "#12ab34" }] }],
    [
      "choice",
      "Won",
      { colors: { Won: "red;background:url(x)" } },
      { t: "chips", chips: [{ text: "Won", color: null }] },
    ],
    ["choice", "constructor", {}, { t: "chips", chips: [{ text: "constructor", color: null }] }],
    [
      "choices",
      "a; b",
      { colors: { b: "#ABCDEF" } },
      {
        t: "chips",
        chips: [
          { text: "a", color: null },
          { text: "b", color: "#ABCDEF" },
        ],
      },
    ],
    [
      "files",
      "a.pdf",
      {},
      { t: "text", text: "📎 a.pdf", title: "a.pdf\n\nDouble-click to open the row and its files." },
    ],
    [
      "files",
      "a.pdf; b.png",
      {},
      { t: "text", text: "2 · a.pdf…", title: "a.pdf\nb.png\n\nDouble-click to open the row and its files." },
    ],
    ["created_on", "before 2024-03-01", {}, { t: "text", text: "Before Mar 1, 2024", auto: true }],
    ["autonumber", "7", {}, { t: "text", text: "7", auto: true }],
    [
      "sensitive",
      "4111111111",
      {},
      { t: "text", text: "•••• 1111", title: "Sensitive — masked on screen. Double-click to see and edit." },
    ],
    ["text", "<b>hi</b>", {}, { t: "text", text: "<b>hi</b>" }],
  ])("%s %j", (kind, value, more, view) => {
    expect(cellView(def(kind, more), value, "en-US")).toEqual(view);
  });

  it("stars and the tick box store what a click means", () => {
    expect(ratingClick("3", 3)).toBe("");
    expect(ratingClick("3", 5)).toBe("5");
    expect(ratingClick("x", 1)).toBe("1");
    expect(yesnoClick("Yes")).toBe("No");
    expect(yesnoClick("")).toBe("Yes");
    expect(yesnoClick("no")).toBe("Yes");
  });
});

describe("links from values", () => {
  it.each<[FieldKind, string, string | null]>([
    ["email", "ann@example.com", "mailto:ann@example.com"],
    // A "?" or "&" in the address would add mail headers unless encoded.
    ["email", "a?cc=x&body=y@example.com", "mailto:a%3Fcc%3Dx%26body%3Dy@example.com"],
    ["email", "ann@example", null],
    ["phone", "+1 (555) 123-4567", "tel:+15551234567"],
    ["phone", "12", null],
    ["url", "example.com/a b", null],
    ["url", "example.com/docs?id=1", "https://example.com/docs?id=1"],
    ["url", "HTTP://example.com", "HTTP://example.com"],
    ["url", 'example.com/"><x>%zz%41é', "https://example.com/%22%3E%3Cx%3E%25zz%41%C3%A9"],
    ["url", "javascript://example.com", null],
    ["text", "https://example.com", null],
  ])("%s %j → %j", (kind, value, href) => {
    expect(contactLink(kind, value)?.href ?? null).toBe(href);
  });
});

describe("texts", () => {
  it.each([
    ["2024-06-17", "Jun 17, 2024"],
    ["2024-12-01T08:30:00Z", "Dec 1, 2024 08:30"],
    ["2024-02-30", "2024-02-30"],
    ["soon", "soon"],
  ])("date display %j → %j", (v, out) => expect(dateDisplay(v)).toBe(out));

  it.each<[string, string, string]>([
    ["money", " $1,234.5 ", "1,234.50"],
    ["money", "abc", "abc"],
    ["money", "-", "-"],
    ["yesno", "on", "Yes"],
    ["yesno", "true", "Yes"],
    ["yesno", "nope", "No"],
    ["sensitive", "4111111111", "•••• 1111"],
    ["text", "  x  ", "x"],
    ["yesno", "  ", ""],
  ])("value display %s %j → %j", (kind, v, out) => expect(valueDisplay({ kind }, v, "en-US")).toBe(out));

  it.each([
    ["4111111111", "•••• 1111"],
    ["abc", "••••"],
    ["abcd", "••••"],
    ["", ""],
  ])("masked %j → %j", (v, out) => expect(masked(v)).toBe(out));

  it.each([
    ["customer_name", "Customer name"],
    ["UnitPrice", "UnitPrice"],
    ["ORDER-ID", "Order id"],
    ["__", "__"],
    ["  total__due ", "Total due"],
  ])("title %j → %j", (v, out) => expect(readableTitle(v)).toBe(out));

  it("several-choice parts read and write", () => {
    expect(readParts(" a ; b ;; a ")).toEqual(["a", "b", "a"]);
    expect(writeParts(readParts(" a ; b ;; a "))).toBe("a; b");
  });

  it("misfit title names the kind", () => {
    expect(misfitTitle("date")).toBe("Doesn't read as a date — kept exactly as typed.");
  });
});
