// Example rows a starter came with: what the grid settings keep, the banner, and clearing exactly the first n rows.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";

vi.mock("../../src/api/bridge", () => ({
  invoke: vi.fn(),
  shellCall: vi.fn(),
  SHELL: {},
  errorText: (e: unknown) => (e instanceof Error ? e.message : String(e)),
}));
vi.mock("../../src/api", () => ({ api: { queryPage: vi.fn(), deleteRows: vi.fn() } }));

import { api } from "../../src/api";
import type { DatasetInfo } from "../../src/base/table";
import { ExamplesBanner } from "../../src/templates/ExamplesBanner";
import { examplesOf, firstRids, withStarterPrefs, withoutExamples } from "../../src/templates/examples";
import { galleryDone } from "../../src/templates/galleryDone";
import { flush, mountEach } from "../support/mount";

const table = (sections: number): DatasetInfo => ({
  id: "ds7",
  name: "Tasks",
  kind: "data",
  rows: 9,
  columns: [{ name: "Task", type: "text", tag: "" }],
  segments: Array.from({ length: sections }, (_, i) => ({
    id: `s${i}`,
    ord: i,
    label: `S${i}`,
    color: "",
    group: null,
  })),
});

describe("examples in the grid settings", () => {
  it("writes the counts and totals beside what a table already keeps, and takes the count away again", () => {
    const before = { Tasks: { layout: { frozen: 1 }, totals: { Hours: "avg" as const } }, Other: { examples: 4 } };
    const after = withStarterPrefs(before, {
      Tasks: { examples: 8, totals: { Cost: "sum" } },
      Guests: { totals: { Brings: "sum" } },
    });
    expect(after).toEqual({
      Tasks: { layout: { frozen: 1 }, totals: { Hours: "avg", Cost: "sum" }, examples: 8 },
      Other: { examples: 4 },
      Guests: { totals: { Brings: "sum" } },
    });
    expect(withoutExamples(after, "Tasks").Tasks).toEqual({
      layout: { frozen: 1 },
      totals: { Hours: "avg", Cost: "sum" },
    });
    expect(withoutExamples(after, "Nope")).toBe(after);
    const counts: [unknown, number][] = [
      [8, 8],
      [0, 0],
      [-2, 0],
      ["3", 0],
      [undefined, 0],
      [2.7, 2],
    ];
    for (const [n, want] of counts) expect(examplesOf({ examples: n as number }), String(n)).toBe(want);
  });

  it("reads the first n rows in the table's order, passing over section bands", async () => {
    vi.mocked(api.queryPage).mockResolvedValue({
      rids: [0, 5, 6, 0, 7, 8],
      segs: [{ id: 1 }, null, null, { id: 2 }, null, null],
    });
    expect(await firstRids(api, table(2), 3)).toEqual([5, 6, 7]);
    expect(api.queryPage).toHaveBeenLastCalledWith({ id: "ds7", offset: 0, limit: 5 });
  });
});

describe("examples banner", () => {
  let host: HTMLDivElement;
  let root: Root;
  mountEach((h, r) => {
    host = h;
    root = r;
  });

  it("says how many came with the template; clearing deletes them, forgets the count and says undo brings them back", async () => {
    vi.mocked(api.queryPage).mockResolvedValue({ rids: [11, 12, 13], segs: [null, null, null] });
    const after = { ...table(0), rows: 6 };
    vi.mocked(api.deleteRows).mockResolvedValue(after);
    const applied: DatasetInfo[] = [];
    const said: string[] = [];
    const cleared = vi.fn();
    act(() =>
      root.render(
        createElement(ExamplesBanner, {
          table: table(0),
          n: 3,
          applyInfo: (i) => applied.push(i),
          say: (t) => said.push(t),
          cleared,
        }),
      ),
    );
    expect(host.textContent).toContain("3 rows here came with the template.");
    act(() => (host.querySelector("button") as HTMLButtonElement).click());
    await flush();
    expect(api.deleteRows).toHaveBeenCalledWith("ds7", [11, 12, 13]);
    expect(applied).toEqual([after]);
    expect(cleared).toHaveBeenCalledOnce();
    expect(said).toEqual(["3 example rows cleared — undo brings them back."]);
  });

  it("keeps the count when the delete fails, and shows why", async () => {
    vi.mocked(api.queryPage).mockResolvedValue({ rids: [11], segs: [null] });
    vi.mocked(api.deleteRows).mockRejectedValue(new Error("This row is locked."));
    const said: string[] = [];
    const cleared = vi.fn();
    act(() =>
      root.render(
        createElement(ExamplesBanner, {
          table: table(0),
          n: 1,
          applyInfo: () => {},
          say: (t) => said.push(t),
          cleared,
        }),
      ),
    );
    expect(host.textContent).toContain("1 row here came with the template.");
    act(() => (host.querySelector("button") as HTMLButtonElement).click());
    await flush();
    expect(cleared).not.toHaveBeenCalled();
    expect(said).toEqual(["This row is locked."]);
  });
});

describe("after a build", () => {
  it("adds what was made with the first table showing, and still says what failed when nothing was", () => {
    const joined: string[][] = [];
    const active: string[] = [];
    const said: string[] = [];
    let saved = 0;
    const deps = {
      join: (t: DatasetInfo[]) => joined.push(t.map((x) => x.id)),
      activate: (id: string) => active.push(id),
      savePrefs: () => saved++,
      loadRelationships: () => {},
      say: (t: string) => said.push(t),
    };
    const made = [
      { ...table(0), id: "ds1" },
      { ...table(0), id: "ds2" },
    ];
    galleryDone(
      { made, prefs: { Tasks: { examples: 8 } }, failures: [], toast: "Project tracker — 2 tables ready." },
      deps,
    );
    galleryDone(
      { made: [], prefs: {}, failures: ["People: No room."], toast: "Project tracker: People: No room." },
      deps,
    );
    expect(joined).toEqual([["ds1", "ds2"]]);
    expect(active).toEqual(["ds1"]);
    expect(saved).toBe(1);
    expect(said).toEqual(["Project tracker — 2 tables ready.", "Project tracker: People: No room."]);
  });
});
