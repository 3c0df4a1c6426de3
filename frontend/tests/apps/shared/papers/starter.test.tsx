// Starter product lists: prices, what ticking adds, and the screen that appends the rows.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../../../support/mount";

const api = vi.hoisted(() => ({
  queryPage: vi.fn(async () => ({ rids: [1], rows: [["P-1", "  consulting   HOUR", "150"]], segs: [null] }) as unknown),
  nextKey: vi.fn(async () => "P-2"),
  appendRows: vi.fn(async () => null as unknown),
}));
vi.mock("../../../../src/api", () => ({ api }));

import { StarterProducts } from "../../../../src/apps/shared/papers/StarterProducts";
import {
  nameKey,
  picksFor,
  planSummary,
  STARTER_KINDS,
  starterPlan,
  starterPrice,
} from "../../../../src/apps/shared/papers/starter";
import type { DatasetInfo } from "../../../../src/base/table";

describe("starter prices", () => {
  it.each([
    ["", ""],
    ["  ", ""],
    ["$1,250", "1250.00"],
    ["0.7", "0.70"],
    ["12.345", "12.35"],
    ["-5", null],
    ["five", null],
    ["1.2.3", null],
    ["1e3", null],
  ])("%j → %j", (text, want) => expect(starterPrice(text)).toBe(want));
});

describe("starter plan", () => {
  const kind = (id: string) => STARTER_KINDS.find((k) => k.id === id)!;
  it("ticks the usual items the table lacks, and adds an item ticked under two kinds once", () => {
    const have = new Set([nameKey("  consulting   HOUR")]);
    const it = picksFor(kind("it"), have);
    expect(it["Consulting hour"]!.ticked).toBe(false);
    expect(it["Remote support"]!.ticked).toBe(true);
    expect(it["Network assessment"]!.ticked).toBe(false);
    const picks = { trades: picksFor(kind("trades"), have), general: picksFor(kind("general"), have) };
    const plan = starterPlan(["trades", "general"], picks, have);
    expect(plan.add.filter((r) => r.name === "Materials (at cost)")).toEqual([
      { name: "Materials (at cost)", price: "", unit: "each", category: "Materials" },
    ]);
    expect(plan.twice).toBe(true);
    expect(planSummary(plan, "Products")).toBe(`${plan.ticked} ticked · an item ticked under two kinds is added once`);
  });
  it("lists ticked names already there and refuses a bad price", () => {
    const have = new Set([nameKey("Consulting hour"), nameKey("Remote support")]);
    const picks = { it: { ...picksFor(kind("it"), new Set()), "On-site visit": { ticked: true, price: "-5" } } };
    const plan = starterPlan(["it"], picks, have);
    expect(plan.already).toEqual(["Consulting hour", "Remote support"]);
    expect(plan.bad).toEqual(["On-site visit"]);
    expect(planSummary(plan, "Products")).toContain(
      "Consulting hour and Remote support are already in Products, so they won't be added twice",
    );
    expect(planSummary(starterPlan([], {}, have), "Products")).toBe("Nothing ticked yet.");
  });
});

const PRODUCTS: DatasetInfo = {
  id: "d1",
  name: "Products",
  columns: [
    { name: "sku" },
    { name: "product_name" },
    { name: "unit_price" },
    { name: "category" },
    { name: "unit" },
    { name: "active" },
  ],
} as unknown as DatasetInfo;

describe("the starter screen", () => {
  let host: HTMLDivElement;
  let root: Root;
  mountEach((h, r) => ((host = h), (root = r)));
  beforeEach(() => {
    api.appendRows.mockClear();
    api.nextKey.mockClear();
  });
  const button = (text: string) =>
    [...host.querySelectorAll("button")].find((b) => b.textContent?.includes(text)) as HTMLButtonElement;
  const cols = {
    key: "sku",
    name: "product_name",
    price: "unit_price",
    category: "category",
    unit: "unit",
    active: ["active", "Yes"] as [string, string],
  };

  it("adds the ticked items as rows and hands back the names already there", async () => {
    const done = vi.fn();
    await act(async () =>
      root.render(
        createElement(StarterProducts, {
          table: PRODUCTS,
          columns: cols,
          trail: ["Products"],
          done,
          cancel: () => undefined,
        }),
      ),
    );
    await flush();
    expect(host.textContent).toContain("Pick a kind of business above to see what it usually sells.");
    await act(async () => button("IT services").click());
    expect(host.textContent).toContain("already in Products");
    expect(button("Add 5 products")).toBeTruthy();
    const tick = host.querySelector('input[aria-label="Add Consulting hour"]') as HTMLInputElement;
    await act(async () => tick.click());
    expect(host.textContent).toContain("Consulting hour is already in Products, so it won't be added twice");
    await act(async () => button("Add 5 products").click());
    await flush();
    expect(api.appendRows).toHaveBeenCalledTimes(5);
    expect(api.appendRows.mock.calls[0]).toEqual([
      { id: "d1", rows: [["P-2", "Remote support", "125.00", "Services", "hour", "Yes"]] },
    ]);
    expect(done).toHaveBeenCalledWith(5, ["Consulting hour"]);
  });

  it("stops at the first failure, saying how many went in", async () => {
    api.appendRows.mockResolvedValueOnce(null).mockRejectedValueOnce(new Error("disk full"));
    const done = vi.fn();
    await act(async () =>
      root.render(
        createElement(StarterProducts, { table: PRODUCTS, columns: cols, trail: [], done, cancel: () => undefined }),
      ),
    );
    await flush();
    await act(async () => button("Cleaning").click());
    await act(async () => button("Add 3 products").click());
    await flush();
    expect(host.textContent).toContain("Added 1, then stopped: disk full");
    expect(done).not.toHaveBeenCalled();
  });
});
