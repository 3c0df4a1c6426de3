// The Lookup tool in its Workbench place: the seed it takes, its foot, and a table opened with the values found in it.
import { act } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, keysQuestionAnswered, mountEach } from "../support/mount";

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
import type { DatasetInfo } from "../../src/base/table";
import { MainScreen } from "../../src/main/MainScreen";
import type { BulkLookupResult } from "../../src/workbench/lookup/valuelist";
import { Workbench } from "../../src/workbench/Workbench";
import type { ToolOps, ToolProps } from "../../src/workbench/types";

const invoke = vi.mocked(bridge.invoke);
let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => {
    localStorage.clear();
    keysQuestionAnswered();
    resetWrapperForTests();
    invoke.mockReset();
  },
);

const sales: DatasetInfo = {
  id: "t1",
  name: "Sales",
  columns: [{ name: "A", type: "text", tag: "" }],
  rows: 3,
  segments: [],
  kind: "data",
};
const costs: DatasetInfo = { ...sales, id: "t2", name: "Costs" };
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);
const paste = (el: HTMLTextAreaElement | HTMLInputElement, v: string) =>
  act(() => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value")!.set!.call(el, v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
const wait = (ms: number) => act(async () => void (await new Promise((r) => setTimeout(r, ms))));

describe("the Lookup in the Workbench", () => {
  it("takes a seed's values once and reports it used; its main button sits in the panel's foot", async () => {
    const ops: ToolOps = {
      preview: vi.fn(),
      jump: vi.fn(),
      changed: vi.fn(),
      record: vi.fn(),
      undo: vi.fn(async () => {}),
      open: vi.fn(),
      close: vi.fn(),
      flash: vi.fn(),
      seedUsed: vi.fn(),
    };
    const props: Omit<ToolProps, "foot"> = {
      table: sales,
      cursorCol: null,
      sensitive: new Set(),
      ops,
      viewKey: "",
      picked: async () => [],
      samples: async () => [],
      tables: [sales],
      runSteps: async () => "",
      log: [],
      setLog: vi.fn(),
      seed: { n: 7, tool: "bulk", col: null, seed: { tool: "bulk", text: "X1\nX2\nx1" } },
    };
    act(() => root.render(<Workbench tool="bulk" props={props} />));
    await flush();
    expect(host.querySelector("h3")!.textContent).toBe("Look up a list");
    expect(host.querySelector<HTMLTextAreaElement>(".wb-body .bulk-lookup textarea")!.value).toBe("X1\nX2\nx1");
    expect(ops.seedUsed).toHaveBeenCalledWith(7);
    expect(host.querySelector(".wb-foot .bulk-run button.primary")!.textContent).toBe("Look up 2 values");
    // The main screen forgets the seed; the text the user has stays.
    act(() => root.render(<Workbench tool="bulk" props={{ ...props, seed: null }} />));
    expect(host.querySelector<HTMLTextAreaElement>(".bulk-lookup textarea")!.value).toBe("X1\nX2\nx1");
    // The result outlives a change of table.
    invoke.mockImplementation(async (name: string) =>
      name === "bulk_lookup"
        ? { total_values: 2, found: 0, missing: 2, results: [], missing_values: ["X1", "X2"], cancelled: false }
        : null,
    );
    act(() => button("Look up 2 values")!.click());
    await flush();
    act(() => root.render(<Workbench tool="bulk" props={{ ...props, seed: null, table: costs }} />));
    expect(host.querySelector(".bulk-summary")?.textContent).toContain("0 of 2 found");
    // With a result the foot holds nothing, and hides.
    expect(host.querySelector(".wb-foot")!.childElementCount).toBe(0);
  });
});

describe("the main screen and the Lookup", () => {
  const answer: BulkLookupResult = {
    total_values: 3,
    found: 2,
    missing: 1,
    results: [
      {
        value: "A1",
        found: true,
        total: 1,
        hits: [{ workspace: "Books", workspace_id: "w1", dsid: "t2", table: "Costs", count: 1, columns: "A" }],
      },
      {
        value: "B2",
        found: true,
        total: 2,
        hits: [{ workspace: "Books", workspace_id: "w1", dsid: "t2", table: "Costs", count: 2, columns: "A" }],
      },
      { value: "C3", found: false, total: 0, hits: [] },
    ],
    missing_values: ["C3"],
    cancelled: false,
  };
  const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);
  const lastFilter = (id: string) =>
    (
      calls("query_page")
        .filter((c) => (c[1]!.req as { id: string }).id === id)
        .at(-1)?.[1]!.req as { filter: unknown } | undefined
    )?.filter;

  it("opens in the Workbench from its rail and the task bar; a table opened with its found values is filtered to them under a chip", async () => {
    invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
      const req = (args?.req ?? {}) as { offset?: number; limit?: number };
      switch (name) {
        case "list_datasets":
          return [sales, costs];
        case "workspace_list":
          return [{ id: "w1", name: "Books", current: true }];
        case "count_rows":
          return 3;
        case "search_other_workspaces":
          return [];
        case "bulk_lookup":
          return answer;
        case "query_page": {
          const ids = [1, 2, 3].slice(req.offset ?? 0, (req.offset ?? 0) + (req.limit ?? 3));
          return {
            rids: ids,
            rows: ids.map((i) => [`v${i}`]),
            segs: ids.map(() => null),
            status: [],
            tints: [],
            nums: ids,
          };
        }
        default:
          return null;
      }
    });
    act(() => root.render(<MainScreen />));
    await flush();
    await flush();
    // The Workbench opens on Find ("/" on the grid); its rail reaches the Lookup in the same panel.
    act(
      () =>
        void document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "/", bubbles: true, cancelable: true })),
    );
    await flush();
    act(() => host.querySelector<HTMLButtonElement>('.wb-tool[data-tool="bulk"]')!.click());
    await flush();
    expect(host.querySelectorAll("aside.side-panel").length).toBe(1);
    const area = host.querySelector<HTMLTextAreaElement>('aside.workbench[data-tool="bulk"] .bulk-lookup textarea')!;
    paste(area, "A1\nB2\nC3");
    act(() => host.querySelector<HTMLButtonElement>(".wb-foot .bulk-run button.primary")!.click());
    await flush();
    expect(calls("bulk_lookup").at(-1)![1]).toEqual({
      req: { values: ["A1", "B2", "C3"], contains: false, scope: "all", dsid: null },
    });
    expect([...host.querySelectorAll(".tab .count")].map((c) => c.textContent)).toEqual(["3"]);

    act(() => button("Costs Books · 2 values")!.click());
    await flush();
    await flush();
    // Here the tool closes, Costs shows, filtered by the values, and the chip names them.
    expect(host.querySelector("aside.workbench")).toBeNull();
    expect(host.querySelector(".tab.active")?.textContent).toContain("Costs");
    const chip = host.querySelector(".topbar .lookup-chip")!;
    expect(chip.textContent).toContain("2 of 3 values");
    expect(chip.getAttribute("title")).toBe("Showing all looked-up matches in this table");
    for (let i = 0; i < 60 && lastFilter("t2") !== "A1\u001fB2"; i++) await wait(50);
    expect(lastFilter("t2")).toBe("A1\u001fB2");
    expect(host.querySelector<HTMLInputElement>(".search-box")!.value).toBe("");

    // Its ✕ drops the chip and the filter.
    act(() => chip.querySelector("button")!.click());
    expect(host.querySelector(".lookup-chip")).toBeNull();
    for (let i = 0; i < 60 && lastFilter("t2") !== null; i++) await wait(50);
    expect(lastFilter("t2")).toBeNull();

    // The task bar's "Bulk Lookup" brings it back, marked, with its list (written as the panel closed); typing a search replaces the chip.
    const taskButton = () =>
      [...host.querySelectorAll(".taskbar button")].find((b) => b.textContent?.trim() === "Bulk Lookup")!;
    expect(taskButton().className).not.toContain("on");
    act(() => (taskButton() as HTMLButtonElement).click());
    await flush();
    expect(taskButton().className).toContain("on");
    act(() => host.querySelector<HTMLButtonElement>(".wb-foot .bulk-run button.primary")!.click());
    await flush();
    act(() => button("Costs Books · 2 values")!.click());
    await flush();
    await flush();
    expect(host.querySelector(".lookup-chip")?.textContent).toContain("2 of 3 values");
    paste(host.querySelector<HTMLInputElement>(".search-box")!, "v2");
    expect(host.querySelector(".lookup-chip")).toBeNull();
    for (let i = 0; i < 60 && lastFilter("t2") !== "v2"; i++) await wait(50);
    expect(lastFilter("t2")).toBe("v2");
  });
});
