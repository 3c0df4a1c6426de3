// The Lookup tool's value files, counts and result texts.
import { describe, expect, it } from "vitest";
import {
  columnChoices,
  columnValues,
  countValues,
  groupByTable,
  parseValueFile,
  resultsCsv,
  resultsText,
  tooManyValues,
  valuesOf,
  type BulkLookupResult,
} from "../../src/workbench/lookup/valuelist";

const result: BulkLookupResult = {
  total_values: 2,
  found: 1,
  missing: 1,
  results: [
    {
      value: "Smith, J",
      found: true,
      total: 3,
      hits: [
        { workspace: "Books", workspace_id: "w1", dsid: "ds1", table: "Clients", count: 2, columns: "name" },
        { workspace: "Books", workspace_id: "w1", dsid: "ds2", table: 'The "old"', count: 1, columns: "" },
      ],
    },
    { value: "Nobody", found: false, total: 0, hits: [] },
  ],
  missing_values: ["Nobody"],
  cancelled: false,
};

describe("value lists", () => {
  it("counts distinct values without regard to case and reports repeats", () => {
    expect(countValues(valuesOf("A1\na1 \n\n  \nA1\n")).line).toBe("1 value · 2 repeats skipped");
    expect(countValues(valuesOf("x\r\ny")).line).toBe("2 values");
  });

  it("reads files: BOM, the separator guess, quoting and line ends", () => {
    const rows = parseValueFile('\uFEFFname;city,state;x\r\n"a;""b""";c\r\nd;"e\nf"\r\n');
    expect(rows).toEqual([
      ["name", "city,state", "x"],
      ['a;"b"', "c"],
      ["d", "e\nf"],
    ]);
    expect(columnValues(rows, 0, true)).toEqual(['a;"b"', "d"]);
    expect(parseValueFile("one\ntwo\n")).toEqual([["one"], ["two"]]);
    expect(parseValueFile("a,b,c\tx")).toEqual([["a", "b", "c\tx"]]);
    // The column chooser: headings where the first row is one and the cell isn't blank, an example cut at 32.
    expect(
      columnChoices(
        [
          ["name", " ", "c"],
          ["x".repeat(40), "v"],
        ],
        true,
      ),
    ).toEqual([`name — e.g. ${"x".repeat(32)}`, "Column 2 — e.g. v", "c — e.g. "]);
    expect(columnChoices([["a", "b"]], false)).toEqual(["Column 1 — e.g. a", "Column 2 — e.g. b"]);
  });

  it("writes results as tab text and as CSV quoted where needed", () => {
    expect(resultsText(result).split("\n")[1]).toBe("Smith, J\tfound\tBooks\tClients\t2");
    const csv = resultsCsv(result);
    expect(csv.split("\r\n")).toEqual([
      "value,status,workspace,table,rows",
      '"Smith, J",found,Books,Clients,2',
      '"Smith, J",found,Books,"The ""old""",1',
      "Nobody,not found,,,",
    ]);
    expect(groupByTable(result).map((g) => g.table)).toEqual(["Clients", 'The "old"']);
  });
});

describe("lookup list size", () => {
  it.each([
    [100_000, null],
    [100_001, "That list has 100,001 values; a lookup takes at most 100,000."],
  ])("%d values → %s", (n, want) => expect(tooManyValues(n)).toBe(want));
});
