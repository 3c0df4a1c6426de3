// The tab bar's runs and bands, abbreviations, and the group entries of a tab's menu.
import { describe, expect, it, vi } from "vitest";
import { abbreviation, groupEntries, neighbourOf, tabRuns, type TabGroup } from "../../src/tabs/runs";

const t = (id: string) => ({ id, name: id });
const g = (id: string, tables: string[]): TabGroup => ({
  id,
  name: id.toUpperCase(),
  tables,
  collapsed: false,
  color: "#3b6ef5",
});

describe("runs", () => {
  it("gathers a group's shown tables at its first shown one, in the group's order", () => {
    const runs = tabRuns([t("a"), t("b"), t("c"), t("d")], [g("g1", ["d", "b", "x"])]);
    expect(runs.map((r) => [r.group?.id ?? null, r.tables.map((x) => x.id)])).toEqual([
      [null, ["a"]],
      ["g1", ["d", "b"]],
      [null, ["c"]],
    ]);
  });

  it("makes a banded run of one when the group's other tables aren't shown here", () => {
    const runs = tabRuns([t("a"), t("b")], [g("g1", ["b", "z", "y"])]);
    expect(runs[1]!.group?.id).toBe("g1");
    expect(runs[1]!.tables.map((x) => x.id)).toEqual(["b"]);
  });

  it("places a table named by two stored groups once, in the first", () => {
    const runs = tabRuns([t("a")], [g("g1", ["a"]), g("g2", ["a"])]);
    expect(runs).toHaveLength(1);
    expect(runs[0]!.group?.id).toBe("g1");
  });
});

describe("abbreviation", () => {
  it.each([
    ["monthly sales report 2024", "MSR"],
    ["Invoices", "Inv"],
    ["   ", "?"],
    ["", "?"],
    ["a  b", "AB"],
    ["Ünits", "Üni"],
  ])("%j → %s", (name, abbr) => expect(abbreviation(name)).toBe(abbr));
});

describe("group entries", () => {
  const groups = [g("g1", ["a", "b", "c"]), g("g2", [])];
  const labels = (id: string) =>
    groupEntries(id, groups, { move: () => {}, create: () => {} }).flatMap((e) =>
      e.kind === "action" ? [e.label] : [],
    );

  it("offers Move earlier and later only where the table can go", () => {
    expect(labels("a")).toEqual(["G2", "New group…", "Move later", "Take out of G1"]);
    expect(labels("b")).toEqual(["G2", "New group…", "Move earlier", "Move later", "Take out of G1"]);
    expect(labels("c")).toEqual(["G2", "New group…", "Move earlier", "Take out of G1"]);
    expect(labels("z")).toEqual(["G1", "G2", "New group…"]);
  });

  it("moves one place before or after, and out with no group", () => {
    const move = vi.fn();
    const entries = groupEntries("b", groups, { move, create: () => {} });
    const run = (label: string) => entries.forEach((e) => e.kind === "action" && e.label === label && e.run());
    run("Move earlier");
    run("Move later");
    run("Take out of G1");
    run("G2");
    expect(move.mock.calls).toEqual([["g1", 0], ["g1", 2], [null], ["g2"]]);
  });
});

describe("closing a tab", () => {
  it("hands over to the next tab along the bar, else the one before", () => {
    const shown = [t("a"), t("b"), t("c"), t("d")];
    const groups = [g("g1", ["d", "b"])];
    // The bar reads a | d b | c.
    const cases: [string, string | null][] = [
      ["a", "d"],
      ["d", "b"],
      ["b", "c"],
      ["c", "b"],
      ["x", null],
    ];
    for (const [id, next] of cases) expect(neighbourOf(shown, groups, id), id).toBe(next);
    expect(neighbourOf([t("a")], [], "a")).toBeNull();
  });
});
