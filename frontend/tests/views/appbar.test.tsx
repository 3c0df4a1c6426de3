// The business apps' filter bar: quick and saved views as switches, chips, saving by name, the filter pop-up, the sort list.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";
import type { FieldDef } from "../../src/fields/kinds";
import { AppFilterBar, type AppFilterBarProps, appOps, appValueBox, quickConds } from "../../src/views/AppFilterBar";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const fields: FieldDef[] = [
  { table: "People", column: "name", label: "Name" },
  { table: "People", column: "next_call", label: "Next call", kind: "date" },
  { table: "People", column: "stage", label: "Stage", kind: "choice", options: ["Lead", "Won"] },
];
const due = { label: "Due today", where: [{ column: "next_call", op: "is", value: "today" }] };
const props = (more: Partial<AppFilterBarProps> = {}): AppFilterBarProps => ({
  fields,
  quick: [due],
  saved: [],
  conds: [],
  sort: null,
  onConds: vi.fn(),
  onSort: vi.fn(),
  onSave: vi.fn(),
  onForget: vi.fn(),
  today: () => "2024-05-10",
  ...more,
});
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label)!;
const click = (el: Element) => act(() => void (el as HTMLElement).click());
const setValue = (el: HTMLInputElement | HTMLSelectElement, v: string) =>
  act(() => {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, v);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });

describe("the apps' filter bar", () => {
  it("turns a quick view on with today's date put in, and off again", () => {
    expect(quickConds(due, "2024-05-10")).toEqual([{ column: "next_call", op: "is", value: "2024-05-10" }]);
    const onConds = vi.fn();
    act(() => root.render(<AppFilterBar {...props({ onConds })} />));
    click(button("Due today"));
    expect(onConds).toHaveBeenLastCalledWith([{ column: "next_call", op: "is", value: "2024-05-10" }]);
    act(() =>
      root.render(
        <AppFilterBar {...props({ onConds, conds: [{ column: "next_call", op: "is", value: "2024-05-10" }] })} />,
      ),
    );
    expect(button("Due today").getAttribute("aria-pressed")).toBe("true");
    click(button("Due today"));
    expect(onConds).toHaveBeenLastCalledWith([]);
    expect(host.textContent).toContain("Next call on 2024-05-10");
  });

  it("forgets a saved view by its labelled cross, and saves the conditions under a typed name on Enter", () => {
    const onForget = vi.fn();
    const onSave = vi.fn();
    const saved = [
      {
        table: "People",
        name: "Won",
        conds: [{ column: "stage", op: "is", value: "Won" }],
        sort_column: "",
        sort_dir: "",
        show_retired: false,
        scope: "crm",
        group: null,
        layout: null,
        display: null,
      },
    ];
    act(() =>
      root.render(
        <AppFilterBar {...props({ saved, onForget, onSave, conds: [{ column: "stage", op: "is", value: "Lead" }] })} />,
      ),
    );
    click(host.querySelector('[aria-label="Forget the view “Won”"]')!);
    expect(onForget).toHaveBeenCalledWith("Won");
    click(button("Save this as a view"));
    const box = host.querySelector('input[placeholder="Call it something"]') as HTMLInputElement;
    setValue(box, " Leads ");
    act(() => void box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(onSave).toHaveBeenCalledWith("Leads");
  });

  it("offers each field's own operations and value box, and the sort list both ways", () => {
    expect(appOps(fields[1]).map((o) => o.op)).toEqual([
      "before",
      "after",
      "is",
      "within_days",
      "older_than_days",
      "blank",
      "filled",
    ]);
    expect(appValueBox(fields[2], "is")).toBe("pick");
    expect(appValueBox({ table: "T", column: "t", kind: "datetime" }, "before")).toBe("date");
    expect(appValueBox(fields[1], "within_days")).toBe("days");
    const onConds = vi.fn();
    act(() => root.render(<AppFilterBar {...props({ onConds })} />));
    click(button("Filter"));
    setValue(host.querySelector(".filter-pop select") as HTMLSelectElement, "next_call");
    setValue(host.querySelector('.filter-pop select[aria-label="Operation"]') as HTMLSelectElement, "within_days");
    click(button("Add"));
    expect(onConds).not.toHaveBeenCalled();
    setValue(host.querySelector('.filter-pop input[aria-label="Value"]') as HTMLInputElement, "1x4");
    click(button("Add"));
    expect(onConds).toHaveBeenCalledWith([{ column: "next_call", op: "within_days", value: "14" }]);
    const sorts = [...host.querySelectorAll('select[aria-label="Sort"] option')].map((o) => o.textContent);
    expect(sorts).toEqual([
      "In the order they were added",
      "Name ↑",
      "Next call ↑",
      "Stage ↑",
      "Name ↓",
      "Next call ↓",
      "Stage ↓",
    ]);
  });
});
