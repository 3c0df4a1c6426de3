// Search results: matching tables grouped by workspace, and the summary line.
import { describe, expect, it } from "vitest";
import { resultGroups, summary } from "../src/main/search";

const tables = [
  { id: "ds1", name: "Invoices", columns: [], rows: 10 },
  { id: "ds2", name: "Customers", columns: [], rows: 5 },
  { id: "ds3", name: "Notes", columns: [], rows: 1 },
];
const others = [
  {
    id: "ws2",
    name: "Stock",
    tables: [
      { dsid: "ds1", name: "Parts", hits: 1 },
      { dsid: "ds4", name: "Empty", hits: 0 },
    ],
  },
  { id: "ws3", name: "Old", tables: [{ dsid: "ds1", name: "Gone", hits: 0 }] },
];

describe("search results", () => {
  it("lists this workspace's matching tables by most matches, then other workspaces with hits", () => {
    const g = resultGroups(null, tables, { ds1: 2, ds2: 7, ds3: 0 }, others);
    expect(g.map((x) => [x.title, x.total, x.rows.map((r) => r.name)])).toEqual([
      ["This workspace", 9, ["Customers", "Invoices"]],
      ["Stock", 1, ["Parts"]],
    ]);
  });

  it.each([
    [{ ds1: 1 }, [], false, "1 match for “inv” in 1 workspace"],
    [{ ds1: 1200 }, others, true, `${(1201).toLocaleString()} matches for “inv” in 2 workspaces · still looking…`],
    [{}, [], true, "Searching…"],
    [{ ds1: 0 }, [], false, "Nothing matches “inv” in any workspace."],
  ])("summary %#", (counts, other, searching, want) => {
    expect(summary("inv", resultGroups("Books", tables, counts, other), searching)).toBe(want);
  });
});
