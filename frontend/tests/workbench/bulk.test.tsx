// The Lookup panel: the values it sends, the summary, groups and hits it shows, and a stopped search.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

const invoke = vi.fn();
vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: (...a: unknown[]) => invoke(...a),
  shellCall: vi.fn(async () => null),
}));

import { BulkLookup } from "../../src/workbench/lookup/BulkLookup";
import type { BulkLookupResult } from "../../src/workbench/lookup/valuelist";

let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => localStorage.clear(),
);

const hit = (dsid: string, table: string, count: number) => ({
  workspace: "Books",
  workspace_id: "w1",
  dsid,
  table,
  count,
  columns: "name",
});
const answer = (cancelled: boolean): BulkLookupResult => ({
  total_values: 3,
  found: 2,
  missing: 1,
  results: [
    { value: "A1", found: true, total: 3, hits: [hit("d1", "Clients", 2), hit("d2", "Leads", 1)] },
    { value: "B2", found: true, total: 1, hits: [hit("d1", "Clients", 1)] },
    { value: "C3", found: false, total: 0, hits: [] },
  ],
  missing_values: ["C3"],
  cancelled,
});
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label)!;

describe("the Lookup panel", () => {
  it("looks up the distinct values and shows what was found where", async () => {
    invoke.mockImplementation(async (name: string) => (name === "bulk_lookup" ? answer(false) : null));
    const sums = vi.fn();
    const openHit = vi.fn();
    const openValues = vi.fn();
    const say = vi.fn();
    act(() => root.render(createElement(BulkLookup, { table: null, say, hitSums: sums, openHit, openValues })));
    const area = host.querySelector("textarea")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, "A1\na1 \nB2\n\nC3");
      area.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(host.querySelector(".bulk-count")?.textContent).toContain("3 values · 1 repeat skipped");
    act(() => button("Look up 3 values").click());
    await flush();
    expect(invoke).toHaveBeenCalledWith("bulk_lookup", {
      req: { values: ["A1", "a1", "B2", "C3"], contains: false, scope: "all", dsid: null },
    });
    expect(host.querySelector(".bulk-summary")?.textContent).toContain(
      "2 of 3 found · 1 not anywhere in every workspace",
    );
    expect(sums).toHaveBeenLastCalledWith(
      new Map([
        ["d1", 3],
        ["d2", 1],
      ]),
    );
    // Groups, most values first; each opens its table showing its values.
    const groups = [...host.querySelectorAll(".bulk-groups button")];
    expect(groups.map((g) => g.textContent)).toEqual(["Clients Books · 2 values", "Leads Books · 1 value"]);
    act(() => (groups[0] as HTMLButtonElement).click());
    expect(openValues).toHaveBeenCalledWith("w1", "d1", ["A1", "B2"], "2 of 3 values");
    const hits = [...host.querySelectorAll(".bulk-each button.hit")];
    expect(hits.map((h) => h.textContent)).toEqual([
      "Books › Clients — 2 times · in name",
      "Books › Leads — 1 time · in name",
      "Books › Clients — 1 time · in name",
    ]);
    act(() => (hits[1] as HTMLButtonElement).click());
    expect(openHit).toHaveBeenCalledWith("w1", "d2", "A1");
    act(() => button("Missing").click());
    expect([...host.querySelectorAll(".bulk-each li .v")].map((v) => v.textContent)).toEqual(["C3"]);
    expect(say).not.toHaveBeenCalled();
    // Editing the list drops the result and the badges.
    act(() => button("Edit the list").click());
    expect(sums).toHaveBeenLastCalledWith(new Map());
    expect(host.querySelector(".bulk-summary")).toBeNull();
  });

  it("says so when the search was stopped, keeping what it found", async () => {
    invoke.mockImplementation(async (name: string) => (name === "bulk_lookup" ? answer(true) : null));
    localStorage.setItem("kelvra.bulklookup", JSON.stringify({ text: "A1\nB2\nC3", contains: true, scope: "table" }));
    const say = vi.fn();
    act(() => root.render(createElement(BulkLookup, { table: null, say })));
    act(() => button("Look up 3 values").click());
    await flush();
    // A stored "This table" without a shown table searches everywhere.
    expect(invoke).toHaveBeenCalledWith("bulk_lookup", {
      req: { values: ["A1", "B2", "C3"], contains: true, scope: "all", dsid: null },
    });
    expect(say).toHaveBeenCalledWith("Search stopped — these are the results so far.");
    expect(host.querySelector(".bulk-summary")?.textContent).toContain("2 of 3 found");
  });

  it("takes values handed over by the command box in place of the text", () => {
    localStorage.setItem("kelvra.bulklookup", JSON.stringify({ text: "old", contains: false, scope: "all" }));
    const props = { table: null, say: vi.fn() };
    act(() => root.render(createElement(BulkLookup, props)));
    expect(host.querySelector("textarea")!.value).toBe("old");
    act(() => root.render(createElement(BulkLookup, { ...props, seed: { n: 1, text: "X1\nX2" } })));
    expect(host.querySelector("textarea")!.value).toBe("X1\nX2");
    expect(host.querySelector(".bulk-count")?.textContent).toContain("2 values");
  });
});
