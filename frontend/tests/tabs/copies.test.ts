// A tab's "Team" menu: the teammates' copies listed with their ages, a failure leading to Sync, and a copy opened as a comparison.
import { describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ ghTableVersions: vi.fn(), ghOpenTableVersion: vi.fn(), compare: vi.fn() }));
vi.mock("../../src/api", () => ({ api }));

import type { DatasetInfo } from "../../src/base/table";
import type { OverlayState } from "../../src/ui/useOverlays";
import { copyAge, copyKey, openCopies } from "../../src/tabs/copies";
import type { MenuEntry, MenuSpec } from "../../src/ui/overlays";

const NOW = 1_800_000_000;
const table = (id: string, cols: string[]) =>
  ({ id, name: "Orders", kind: "data", rows: 3, columns: cols.map((name) => ({ name })) }) as unknown as DatasetInfo;
const mine = table("ds1", ["id", "item", "qty"]);

function harness() {
  let menu: MenuSpec | null = null;
  const ov = {
    setMenu: (m: MenuSpec | null | ((o: MenuSpec | null) => MenuSpec | null)) =>
      (menu = typeof m === "function" ? m(menu) : m),
    say: vi.fn(),
  } as unknown as OverlayState;
  const d = { ov, join: vi.fn(), openSync: vi.fn(), now: () => NOW };
  const labels = () =>
    (menu?.entries ?? []).map((e: MenuEntry) =>
      "label" in e ? e.label + ("hint" in e && e.hint ? ` (${e.hint})` : "") : "—",
    );
  const run = (label: string) => {
    const e = menu!.entries.find((x) => "label" in x && x.label === label) as { run: () => void };
    e.run();
  };
  return { d, labels, run, menu: () => menu, close: () => (menu = null) };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

describe("a copy's age", () => {
  it.each([
    [30, "just now"],
    [60, "1 min ago"],
    [59 * 60, "59 min ago"],
    [3600, "1 hour ago"],
    [5.4 * 3600, "5 hours ago"],
    [86400, "1 day ago"],
    [29 * 86400, "29 days ago"],
  ])("%s seconds: %s", (d, want) => expect(copyAge(NOW - d, NOW)).toBe(want));

  it("is the date after 30 days", () =>
    expect(copyAge(NOW - 40 * 86400, NOW)).toBe(new Date((NOW - 40 * 86400) * 1000).toLocaleDateString()));
});

describe("the copies menu", () => {
  it("lists everyone's copy but the user's, and says which lack the table", async () => {
    api.ghTableVersions.mockResolvedValue([
      { branch: "anna", who: "anna", when: String(NOW - 10), is_mine: true, has_table: true },
      { branch: "main", who: "", when: String(NOW - 7200), is_shared: true, has_table: true },
      { branch: "ben", who: "ben", when: String(NOW - 120), has_table: false },
    ]);
    const h = harness();
    openCopies(mine, { x: 5, y: 6 }, h.d);
    expect(h.labels()).toEqual(["Loading your team's copies…"]);
    await settle();
    expect(h.labels()).toEqual([
      "Copies of “Orders”",
      "The shared version (2 hours ago)",
      "ben's copy (no such table · 2 min ago)",
    ]);
    expect(api.ghTableVersions).toHaveBeenCalledWith("Orders");
  });

  it("says so when nobody else has a copy, and leaves a menu closed meanwhile closed", async () => {
    api.ghTableVersions.mockResolvedValue([{ branch: "anna", who: "anna", when: NOW, is_mine: true, has_table: true }]);
    const h = harness();
    openCopies(mine, { x: 0, y: 0 }, h.d);
    await settle();
    expect(h.labels()).toEqual(["Copies of “Orders”", "No one else has a copy yet"]);
    openCopies(mine, { x: 0, y: 0 }, h.d);
    h.close();
    await settle();
    expect(h.menu()).toBeNull();
  });

  it("shows a failure with the way to Sync", async () => {
    api.ghTableVersions.mockRejectedValue(new Error("Error: This workspace isn't kept anywhere yet."));
    const h = harness();
    openCopies(mine, { x: 0, y: 0 }, h.d);
    await settle();
    expect(h.labels()).toEqual([
      "Team",
      "This workspace isn't kept anywhere yet.",
      "—",
      "Open Sync — GitHub and your own server…",
    ]);
    h.run("Open Sync — GitHub and your own server…");
    expect(h.d.openSync).toHaveBeenCalled();
  });
});

describe("opening a copy", () => {
  const pick = async (copy: DatasetInfo, compare: () => Promise<unknown>) => {
    api.ghTableVersions.mockResolvedValue([{ branch: "ben", who: "ben", when: NOW, has_table: true }]);
    api.ghOpenTableVersion.mockResolvedValue(copy);
    api.compare.mockImplementation(compare);
    const h = harness();
    openCopies(mine, { x: 0, y: 0 }, h.d);
    await settle();
    h.run("ben's copy");
    await settle();
    return h.d;
  };

  it("compares it with the user's table on the first column both have", async () => {
    const copy = table("ds9", ["item", "qty"]);
    const cmp = { id: "c1" };
    const d = await pick(copy, async () => cmp);
    expect(api.ghOpenTableVersion).toHaveBeenCalledWith("Orders", "ben");
    expect(api.compare).toHaveBeenCalledWith({
      mode: "reconcile",
      id_a: "ds1",
      id_b: "ds9",
      key_a: "item",
      key_b: "item",
    });
    expect(d.join).toHaveBeenCalledWith([copy, cmp]);
    expect(d.ov.say).toHaveBeenLastCalledWith("Showing what ben changed");
  });

  it("opens the copy alone when the comparison fails", async () => {
    const copy = table("ds9", ["x"]);
    const d = await pick(copy, async () => Promise.reject(new Error("Key column 'id' isn't in Orders (ben)")));
    expect(d.join).toHaveBeenCalledWith([copy]);
    expect(d.ov.say).toHaveBeenLastCalledWith("Opened ben's copy — compare it from the Compare button");
  });

  it.each([
    ["the first column the copy also has", ["id", "item"], ["qty", "item"], "item"],
    ["the user's first column when none is shared", ["id"], ["x"], "id"],
    ["none without columns", [], ["x"], null],
  ])("keys on %s", (_, a, b, want) => expect(copyKey(table("a", a), table("b", b))).toBe(want));
});
