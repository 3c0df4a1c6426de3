// The filter bar, board and calendar against a stand-in native side: counts, views, reads, drops and their notes.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";

vi.mock("../../src/api/bridge", async (orig) => ({
  ...(await orig<typeof import("../../src/api/bridge")>()),
  invoke: vi.fn(),
  shellCall: vi.fn(async () => null),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(() => () => {}),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../../src/api/bridge";
import { resetWrapperForTests } from "../../src/api/wrapper";
import type { FieldDef } from "../../src/fields/kinds";
import type { DatasetInfo } from "../../src/base/table";
import { Board } from "../../src/views/Board";
import type { ViewProps } from "../../src/views/types";
import { Calendar } from "../../src/views/Calendar";
import { DragTool } from "../../src/views/dragTool";
import { FilterBar, type FilterBarProps } from "../../src/views/FilterBar";

const invoke = vi.mocked(bridge.invoke);
let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);

const table = (rows: number, segments: DatasetInfo["segments"] = []): DatasetInfo => ({
  id: "t1",
  name: "Work",
  columns: ["name", "status", "due", "amount"].map((name) => ({ name, type: "text", tag: "" })),
  rows,
  segments,
  kind: "data",
});
const defs: Record<string, FieldDef> = {
  status: { table: "Work", column: "status", kind: "choice", options: ["Open", "Done"] },
  due: { table: "Work", column: "due", kind: "datetime" },
  amount: { table: "Work", column: "amount", kind: "money" },
};
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);
const text = () => host.textContent ?? "";
const click = (el: Element) =>
  act(() => void el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true })));
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label)!;

/** A page of n rows, with section bands interleaved in front when given. */
const page = (rows: string[][], bands = 0) => {
  const lead = Array.from({ length: bands }, (_, i) => ({ id: `s${i}`, ord: i, label: "S", color: "" }));
  return {
    rids: [...lead.map(() => null), ...rows.map((_, i) => i + 1)],
    rows: [...lead.map(() => []), ...rows],
    segs: [...lead, ...rows.map(() => null)],
    status: [],
    tints: [],
    nums: [],
  };
};

function viewProps(t: DatasetInfo, more: Partial<ViewProps> = {}): ViewProps {
  return {
    table: t,
    fields: defs,
    filter: null,
    conds: [],
    prefs: { board: { stack: "status" }, calendar: { date: "due" } },
    totals: { amount: "sum" },
    reload: 0,
    readOnlyApp: null,
    applyInfo: vi.fn(),
    openRow: vi.fn(),
    say: vi.fn(),
    toggleMenu: vi.fn(),
    ...more,
  };
}

describe("the filter bar", () => {
  const props = (more: Partial<FilterBarProps> = {}): FilterBarProps => ({
    table: table(1000),
    fields: defs,
    state: { conds: [], sort: null, group: null, mode: "grid" },
    layout: undefined,
    display: { mode: "grid" },
    reload: 0,
    selected: 0,
    onConds: vi.fn(),
    onGroup: vi.fn(),
    onLayout: vi.fn(),
    onMode: vi.fn(),
    onApply: vi.fn(),
    toggleMenu: vi.fn(),
    askText: vi.fn(async () => null),
    say: vi.fn(),
    ...more,
  });

  it("counts with the conditions, then with nothing, and drops an answer that came too late", async () => {
    let release: (n: number) => void = () => {};
    invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === "views_get") return [];
      if (name === "count_rows") {
        const conds = ((args?.req as { conds?: unknown[] }).conds ?? []) as { value: string }[];
        if (conds[0]?.value === "Open") return new Promise<number>((r) => (release = r));
        return conds.length ? 250 : 1000;
      }
      throw new Error(name);
    });
    const p = props({
      state: { conds: [{ column: "status", op: "is", value: "Open" }], sort: null, group: null, mode: "grid" },
    });
    act(() => root.render(<FilterBar {...p} />));
    await flush();
    act(() =>
      root.render(<FilterBar {...p} state={{ ...p.state, conds: [{ column: "status", op: "is", value: "Done" }] }} />),
    );
    await flush();
    release(1);
    await flush();
    expect(text()).toContain("250 of 1,000 rows");
    expect(text()).toContain("Status is Done");
    expect(calls("count_rows").map((c) => (c[1]!.req as { conds?: unknown[] }).conds ?? [])).toEqual([
      [{ column: "status", op: "is", value: "Open" }],
      [{ column: "status", op: "is", value: "Done" }],
      [],
    ]);
  });

  it("adds a filter from the pop-up, and a day count needs its number", async () => {
    invoke.mockImplementation(async (name: string) => (name === "views_get" ? [] : 0));
    const onConds = vi.fn();
    act(() =>
      root.render(
        <FilterBar {...props({ onConds, fields: { ...defs, due: { table: "Work", column: "due", kind: "date" } } })} />,
      ),
    );
    await flush();
    click(button("Filter"));
    const pick = host.querySelector(".filter-pop select") as HTMLSelectElement;
    expect(button("Add filter").disabled).toBe(true);
    const choose = (el: HTMLSelectElement, v: string) =>
      act(() => {
        const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!;
        set.call(el, v);
        el.dispatchEvent(new Event("change", { bubbles: true }));
      });
    choose(pick, "due");
    choose(host.querySelectorAll(".filter-pop select")[1] as HTMLSelectElement, "within_days");
    click(button("Add filter"));
    expect(onConds).not.toHaveBeenCalled();
    const days = host.querySelector(".filter-pop input") as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(days, "7");
      days.dispatchEvent(new Event("input", { bubbles: true }));
    });
    click(button("Add filter"));
    expect(onConds).toHaveBeenCalledWith([{ column: "due", op: "within_days", value: "7" }]);
  });

  it("saves, applies and deletes a view with the sentences the user reads", async () => {
    const stored: unknown[] = [];
    invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name === "views_get") return stored;
      if (name === "view_save") return (stored.push(args!.view), stored);
      if (name === "view_forget") return (stored.splice(0), stored);
      return 1;
    });
    const say = vi.fn();
    const menus: { entries: { label?: string; run?: () => unknown }[] }[] = [];
    const toggleMenu = vi.fn((m) => menus.push(m));
    const cond = { column: "status", op: "is", value: "Done" };
    const p = props({
      say,
      toggleMenu,
      askText: vi.fn(async () => "Done work"),
      state: { conds: [cond], sort: { column: "name", dir: "desc" }, group: null, mode: "grid" },
      layout: { hidden: ["due"] },
    });
    act(() => root.render(<FilterBar {...p} />));
    await flush();
    expect(text()).toContain("View: Unsaved view");
    click(host.querySelector(".filter-bar .pill")!);
    await act(async () => void (await menus.at(-1)!.entries.find((e) => e.label === "Save as a view…")!.run!()));
    await flush();
    expect(say).toHaveBeenLastCalledWith("Saved the view “Done work”");
    expect(calls("view_save")[0]![1]!.view).toMatchObject({
      table: "Work",
      name: "Done work",
      conds: [cond],
      sort_column: "name",
      sort_dir: "desc",
      layout: { order: [], hidden: ["due"], frozen: 0 },
      display: null,
    });
    expect(text()).toContain("View: Done work");
    click(host.querySelector(".filter-bar .pill")!);
    await act(
      async () => void (await menus.at(-1)!.entries.find((e) => e.label === "Delete the view “Done work”")!.run!()),
    );
    expect(say).toHaveBeenLastCalledWith("Deleted the view “Done work”. The rows are untouched.");

    // Only a sort: nothing to save.
    act(() =>
      root.render(
        <FilterBar {...p} state={{ conds: [], sort: { column: "name", dir: "asc" }, group: null, mode: "grid" }} />,
      ),
    );
    click(host.querySelector(".filter-bar .pill")!);
    await act(async () => void (await menus.at(-1)!.entries.find((e) => e.label === "Save as a view…")!.run!()));
    expect(say).toHaveBeenLastCalledWith("Add a filter or a grouping first — a view is a saved set of them.");
  });
});

describe("the board", () => {
  it("shows 2,000 cards and the note, asking past the section bands a plain table counts in the limit", async () => {
    const rows = Array.from({ length: 2500 }, (_, i) => [`Item ${i}`, i % 2 ? "Done" : "Open", "", "1.10"]);
    invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      if (name !== "query_page") throw new Error(name);
      const req = args!.req as { limit: number };
      // Five bands first, then rows up to the limit.
      return page(rows.slice(0, req.limit - 5), 5);
    });
    const t = table(
      2500,
      Array.from({ length: 5 }, (_, i) => ({ id: `s${i}`, ord: i, label: "S", color: "" })),
    );
    act(() => root.render(<Board {...viewProps(t)} chooseStack={vi.fn()} />));
    await flush();
    expect((calls("query_page")[0]![1]!.req as { limit: number }).limit).toBe(2006);
    expect(host.querySelectorAll(".card")).toHaveLength(2000);
    expect(text()).toContain("Showing the first 2,000 rows — filter the board to see the rest.");
    // Stacks: both options, then the blank one; each sums its money to the cent.
    const heads = [...host.querySelectorAll(".stack header")].map((h) => h.textContent);
    expect(heads).toEqual(["Open1,000 · 1,100.00", "Done1,000 · 1,100.00", "(no status)0"]);
  });

  it("shows every row of a table under 2,000 rows with its bands, and no note", async () => {
    const rows = Array.from({ length: 1996 }, (_, i) => [`Item ${i}`, "Open", "", ""]);
    invoke.mockImplementation(async (_name: string, args?: Record<string, unknown>) =>
      page(rows.slice(0, (args!.req as { limit: number }).limit - 5), 5),
    );
    const t = table(
      1996,
      Array.from({ length: 5 }, (_, i) => ({ id: `s${i}`, ord: i, label: "S", color: "" })),
    );
    act(() => root.render(<Board {...viewProps(t)} chooseStack={vi.fn()} />));
    await flush();
    expect(host.querySelectorAll(".card")).toHaveLength(1996);
    expect(text()).not.toContain("Showing the first");
  });

  it("asks for a stacking column, or says how to make one", async () => {
    act(() => root.render(<Board {...viewProps(table(1), { fields: {} })} chooseStack={vi.fn()} />));
    expect(text()).toContain("This table has no One choice or Yes/No column yet.");
    act(() => root.render(<Board {...viewProps(table(1), { prefs: {} })} chooseStack={vi.fn()} />));
    expect(text()).toContain("A board has a stack for each choice in a One choice or Yes/No column.");
  });
});

describe("the calendar", () => {
  it("shows four entries a day and '+n more', counts the undated rows past the tray's read", async () => {
    const day = Array.from({ length: 6 }, (_, i) => [`Job ${i}`, "Open", "2024-05-10 09:00", ""]);
    invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      const conds = ((args?.req as { conds?: { op: string }[] }).conds ?? []) as { op: string }[];
      if (name === "count_rows") return 500;
      if (conds.some((c) => c.op === "blank"))
        return page(Array.from({ length: 200 }, (_, i) => [`Undated ${i}`, "Open", "", ""]));
      return page(day);
    });
    act(() =>
      root.render(<Calendar {...viewProps(table(700))} month="2024-05" setMonth={vi.fn()} chooseDate={vi.fn()} />),
    );
    await flush();
    await flush();
    const cell = host.querySelector('[data-day="2024-05-10"]')!;
    expect(cell.querySelectorAll(".entry")).toHaveLength(4);
    expect(cell.textContent).toContain("+2 more on May 10");
    // 500 undated in all, 30 shown.
    expect(text()).toContain("and 470 more");
    expect(text()).toContain("Drag onto a day to give it one.");
  });

  it("won't move rows of an automatic date column and says why", async () => {
    invoke.mockImplementation(async () => page([]));
    const fields = { ...defs, due: { table: "Work", column: "due", kind: "created_on", label: "Added" } };
    act(() =>
      root.render(
        <Calendar {...viewProps(table(0), { fields })} month="2024-05" setMonth={vi.fn()} chooseDate={vi.fn()} />,
      ),
    );
    await flush();
    expect(text()).toContain("“Added” is filled in by Kelvra, so rows can't be moved here.");
    expect(text()).not.toContain("Drag onto a day");
  });
});

describe("the drag tool", () => {
  const setup = () => {
    const dropped: [string, string][] = [];
    const shown: unknown[] = [];
    const tool = new DragTool<string>(
      (item, key) => dropped.push([item, key]),
      (s) => shown.push(s),
    );
    const target = document.createElement("div");
    target.setAttribute("data-drop", "B");
    const inner = document.createElement("span");
    target.appendChild(inner);
    return { tool, dropped, shown, target, inner };
  };

  it("starts after 6 px, puts its label 12/10 px off the pointer, drops on the key under it and swallows the click", () => {
    const { tool, dropped, shown, inner } = setup();
    expect(tool.down("A", "Alpha", 100, 100, 0, null)).toBe(true);
    tool.move(104, 100, null);
    expect(shown).toEqual([]);
    tool.move(106, 100, inner);
    expect(shown.at(-1)).toEqual({ label: "Alpha", x: 118, y: 110, over: "B" });
    tool.up(inner);
    expect(dropped).toEqual([["A", "B"]]);
    expect(tool.takeClick()).toBe(true);
    expect(tool.takeClick()).toBe(false);
  });

  it("ignores presses on a button inside the item, other buttons, Escape and a tool switched off", () => {
    const { tool, dropped, inner } = setup();
    const item = document.createElement("li");
    const btn = document.createElement("button");
    item.appendChild(btn);
    expect(tool.down("A", "A", 0, 0, 0, btn, item)).toBe(false);
    expect(tool.down("A", "A", 0, 0, 2, item, item)).toBe(false);
    tool.down("A", "A", 0, 0, 0, item, item);
    tool.move(50, 0, inner);
    tool.cancel();
    tool.up(inner);
    tool.enabled = false;
    expect(tool.down("A", "A", 0, 0, 0, item, item)).toBe(false);
    expect(dropped).toEqual([]);
    // A press too short to be a drag is an ordinary click.
    tool.enabled = true;
    tool.down("A", "A", 0, 0, 0, item, item);
    tool.up(inner);
    expect(tool.takeClick()).toBe(false);
  });
});
