// The command box's parser: the sentences it reads, the places and columns it finds, and its fall-backs.
import { describe, expect, it } from "vitest";
import { type CommandContext, parseCommand } from "../../src/commandbox/parse";

const ctx: CommandContext = {
  columns: ["full_name", "Email", "city", "country", "code", "Amount"],
  tables: [
    { id: "t1", name: "Sales.csv" },
    { id: "t2", name: "Tidy_Test_B" },
    { id: "t3", name: "Invoices" },
  ],
  recipes: ["Monthly clean"],
  here: null,
};
const titles = (text: string, c: CommandContext = ctx) => parseCommand(text, c).map((s) => s.title);
const first = (text: string, c: CommandContext = ctx) => parseCommand(text, c)[0]!;

describe("the command box parser", () => {
  it("reads replacements and where they apply", () => {
    expect(first("replace N/A with nothing in the whole table").seed).toEqual({
      tool: "find",
      mode: "replace",
      find: "N/A",
      replace: "nothing",
      column: null,
    });
    expect(first("replace a with b in nowhere")).toMatchObject({
      title: "Replace “a” with “b in nowhere” in the whole table",
    });
    expect(first("change 'x' to \"y\" in city").seed).toMatchObject({ find: "x", replace: "y", column: "city" });
    expect(first("replace a with b", { ...ctx, here: "code" }).seed).toMatchObject({ column: "code" });
  });

  it("splits at a space without trimming, and at a named separator with trimming", () => {
    expect(first("split city").seed).toEqual({
      tool: "reshape",
      column: "city",
      outputs: [
        { name: "city (before)", rule: "before", sep: " ", trim: false },
        { name: "city (after)", rule: "after", sep: " ", trim: false },
      ],
    });
    const dash = first("split code at dash");
    expect(dash.title).toBe("Split code at the “-”, into two new columns");
    expect(dash.seed).toMatchObject({
      outputs: [
        { sep: "-", trim: true },
        { sep: "-", trim: true },
      ],
    });
  });

  it("changes case for a column or everything", () => {
    expect(first("make it uppercase").title).toBe("Make everything UPPERCASE");
    expect(first("uppercase city").title).toBe("Make city UPPERCASE");
    expect(first("make city Title Case").seed).toMatchObject({ mode: "case", op: "title", column: "city" });
  });

  it("finds a column by its beginning only from three characters", () => {
    expect(titles("tidy co")).toEqual(["Tidy every column"]);
    expect(titles("tidy cou")).toEqual(["Tidy country"]);
  });

  it("suggests a recipe named inside a longer sentence, and opens tables", () => {
    expect(titles("please run monthly clean on this")).toContain("Recipe “Monthly clean”");
    expect(first("open invoices")).toMatchObject({ title: "Open Invoices", openTable: "t3" });
    expect(first("sales")).toMatchObject({ openTable: "t1" });
    expect(first("compare with tidy test b")).toMatchObject({
      title: "Compare with Tidy_Test_B",
      seed: { tool: "compare", b: "t2" },
    });
  });

  it("looks up lists and reads the usual clean-ups", () => {
    expect(first("look up T-003, T-999 and T-1")).toMatchObject({
      title: "Look up 3 values in every table",
      detail: "T-003 · T-999 · T-1",
    });
    expect(first("remove duplicates").title).toBe("Remove duplicate rows");
    expect(first("the domain of each email").title).toBe("The domain from Email");
    expect(first("keep only the numbers in amount").title).toBe("Keep only the numbers in Amount");
  });

  it("falls back to exactly two lines, and shows seven at most", () => {
    expect(titles("zebra crossing")).toEqual([
      "Find “zebra crossing” in this table",
      "Look up “zebra crossing” in every table",
    ]);
    const many = parseCommand("tidy trim duplicates empty rows first name domain capitals mixed monthly clean", ctx);
    expect(many).toHaveLength(7);
    expect(many.map((s) => s.title)).not.toContain("Recipe “Monthly clean”"); // the eighth
  });

  it("keeps every keystroke cheap on a wide table", () => {
    const wide: CommandContext = {
      columns: Array.from({ length: 16384 }, (_, i) => `col_${i}`),
      tables: Array.from({ length: 2000 }, (_, i) => ({ id: `t${i}`, name: `Table ${i}` })),
      recipes: Array.from({ length: 100 }, (_, i) => `recipe ${i}`),
      here: null,
    };
    const sentence = "split col_16000 at dash";
    for (let i = 1; i <= sentence.length; i++) parseCommand(sentence.slice(0, i), wide);
    expect(first(sentence, wide).title).toBe("Split col_16000 at the “-”, into two new columns");
  });
});
