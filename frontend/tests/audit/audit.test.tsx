// The audit log viewer: search, icons, day groups, who made a change, its cells, jumping and recovering.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(),
  shellCall: vi.fn(async () => null),
  listen: vi.fn(() => () => {}),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../../src/api/bridge";
import { resetWrapperForTests } from "../../src/api/wrapper";
import { actionIcon, asEntries, byDay, cellsLabel, matches, notListed, timeOfDay } from "../../src/audit/audit";
import { AuditPanel } from "../../src/audit/AuditPanel";
import type { DatasetInfo } from "../../src/base/table";

const invoke = vi.mocked(bridge.invoke);
let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);

const now = new Date(2026, 2, 10, 15, 0);
const at = (d: number, h = 10) => new Date(2026, 2, d, h).getTime() / 1000;
const raw = [
  {
    seq: 5,
    uid: "u5",
    ts: at(10),
    actor: "Ana",
    account: "ana@x.org",
    changes: [
      { col: "Paid", before: "", after: "yes" },
      { col: "Paid", before: "n", after: "no" },
      { col: "Total", before: "1", after: "2" },
    ],
    changed_total: 10,
    dsid: "t1",
    table: "Sales",
    action: "Renamed column",
    detail: "Paid → Paid on",
    rid: 7,
    col: 1,
    recoverable: false,
  },
  {
    seq: 4,
    uid: "u4",
    ts: at(9),
    actor: "Ben",
    account: "",
    changes: [{ col: "A", before: "x", after: "" }],
    changed_total: 1,
    dsid: "t2",
    table: "Old",
    action: "Deleted column",
    detail: "“Notes”",
    rid: null,
    col: null,
    recoverable: true,
  },
  {
    seq: 3,
    uid: "u3",
    ts: at(2, 9),
    actor: "Ana",
    account: "",
    changes: [],
    changed_total: 0,
    dsid: "",
    table: "(version)",
    action: "Saved version",
    detail: "",
    rid: null,
    col: null,
    recoverable: false,
  },
  {
    seq: 2,
    uid: "u2",
    ts: null,
    actor: "Ana",
    account: "",
    changes: [],
    changed_total: 0,
    dsid: "t1",
    table: "Sales",
    action: "Find and replace",
    detail: "",
    rid: null,
    col: null,
    recoverable: false,
  },
];

describe("reading the log", () => {
  const entries = asEntries(raw);

  it("gives each action its icon by the first rule that matches", () => {
    const cases: [string, string][] = [
      ["Renamed column", "✏️"],
      ["Find and replace", "🔁"],
      ["Locked 2 rows", "🔒"],
      ["Unlocked 2 rows", "🔓"],
      ["Deleted column", "🗑️"],
      ["Removed duplicate rows", "🧹"],
      ["Added columns", "➕"],
      ["Saved version", "🏷️"],
      ["Inserted section", "➕"],
      ["Recolored section", "🔖"],
      ["Something else", "•"],
    ];
    for (const [action, icon] of cases) expect(actionIcon(action), action).toBe(icon);
  });

  it("searches actions, people, tables and cell values without reloading", () => {
    expect(entries.filter((e) => matches(e, "  PAID ON ")).map((e) => e.seq)).toEqual([5]);
    expect(entries.filter((e) => matches(e, "ben")).map((e) => e.seq)).toEqual([4]);
    expect(entries.filter((e) => matches(e, "yes")).map((e) => e.seq)).toEqual([5]);
  });

  it("groups by day, newest first, with a group for entries without a time", () => {
    expect(byDay(entries, now, "en-US").map((g) => [g.day, g.entries.length])).toEqual([
      ["Today", 1],
      ["Yesterday", 1],
      ["Mon, Mar 2", 1],
      ["Unknown", 1],
    ]);
  });

  it("reads the time the log writes as text, and shows its hour and minutes", () => {
    const cases: [unknown, number | null][] = [
      [String(at(10)), at(10)],
      [` ${at(9)} `, at(9)],
      [at(2), at(2)],
      ["", null],
      ["soon", null],
      ["12.5", null],
      [null, null],
      [0, null],
    ];
    for (const [ts, want] of cases) expect(asEntries([{ ...raw[0], ts }])[0]!.ts, String(ts)).toBe(want);
    const texts = asEntries(raw.map((e) => ({ ...e, ts: e.ts === null ? null : String(e.ts) })));
    expect(byDay(texts, now, "en-US").map((g) => g.day)).toEqual(["Today", "Yesterday", "Mon, Mar 2", "Unknown"]);
    expect(timeOfDay(at(10, 9), "en-GB")).toBe("09:00");
    expect(timeOfDay(null)).toBe("");
  });

  it("says how many changed cells are listed and how many are only in the recovery bin", () => {
    expect(cellsLabel(entries[0]!)).toBe("3 cells of 10");
    expect(notListed(entries[0]!)).toBe("7 more not listed — the full copy is in the recovery bin.");
    expect(notListed(entries[1]!)).toBeNull();
  });
});

describe("the panel", () => {
  const tables = [{ id: "t1", name: "Sales", columns: [], rows: 9, segments: [], kind: "data" }] as DatasetInfo[];
  const mount = (over: Record<string, (a: Record<string, unknown>) => unknown> = {}) => {
    invoke.mockImplementation(async (name: string, args: Record<string, unknown> = {}) => {
      if (over[name]) return over[name]!(args);
      if (name === "audit_log") return raw;
      if (name === "audit_actors") return ["Ana", "Ben"];
      if (name === "recovery_get_days") return 14;
      if (name === "identity_get") return { name: "", resolved: "Ana" };
      return null;
    });
    const props = { tables, close: vi.fn(), say: vi.fn(), jump: vi.fn(), joined: vi.fn() };
    act(() => root.render(createElement(AuditPanel, props)));
    return props;
  };
  const button = (label: string, from: ParentNode = host) =>
    [...from.querySelectorAll("button")].find((b) => b.textContent === label);

  it("lists entries, jumps to an open table's row by its id, and leaves a closed table's entry without a jump", async () => {
    const p = mount();
    await flush();
    expect(host.textContent).toContain("Logging as Ana");
    expect(host.textContent).toContain("Activity (4)");
    const [renamed, deleted] = [...host.querySelectorAll(".audit-entry")];
    expect(renamed!.textContent).toContain("✏️Renamed column");
    expect(renamed!.textContent).toContain("ana@x.org");
    expect(deleted!.textContent).toContain("unverified");
    expect(button("↪ jump", deleted!)).toBeUndefined(); // its table is closed
    await act(async () => button("↪ jump", renamed!)!.click());
    await flush();
    // The row goes by its id: its place depends on the grid's view, which the main screen finds.
    expect(p.jump).toHaveBeenCalledWith("t1", 7, 1);
    expect(invoke).not.toHaveBeenCalledWith("row_index", expect.anything());
  });

  it("recovers removed data into a new tab, and filters by who with a reload", async () => {
    const recovered = { id: "t9", name: "Recovered", columns: [], rows: 3, segments: [], kind: "data" };
    const p = mount({ recovery_restore: () => recovered });
    await flush();
    await act(async () => button("♻ Recover data")!.click());
    await flush();
    expect(invoke).toHaveBeenCalledWith("recovery_restore", { uid: "u4" });
    expect(p.joined).toHaveBeenCalledWith(recovered);
    expect(p.say).toHaveBeenCalledWith("Recovered 3 rows into a new tab");

    const who = host.querySelector<HTMLSelectElement>('select[title="Filter by who"]')!;
    act(() => {
      who.value = "Ben";
      who.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await flush();
    expect(invoke).toHaveBeenLastCalledWith("audit_log", expect.objectContaining({ actor: "Ben" }));
  });

  it("says so when a search matches nothing", async () => {
    mount();
    await flush();
    const box = host.querySelector<HTMLInputElement>(".audit-search")!;
    act(() => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(box, "zzz");
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(host.textContent).toContain("No activity matches your search.");
  });
});
