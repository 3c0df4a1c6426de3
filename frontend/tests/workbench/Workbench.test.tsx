// The Workbench frame and the Find tool in it: the rail, previews that wait and drop stale replies, applying and the step recorded.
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
import type { DatasetInfo } from "../../src/base/table";
import { Workbench } from "../../src/workbench/Workbench";
import { resolveSeed } from "../../src/workbench/tools";
import type { ToolId, ToolOps, ToolProps } from "../../src/workbench/types";

const invoke = vi.mocked(bridge.invoke);
let host: HTMLDivElement;
let root: Root;
mountEach(
  (h, r) => ((host = h), (root = r)),
  () => resetWrapperForTests(),
);

const table: DatasetInfo = {
  id: "ds1",
  name: "People",
  columns: [
    { name: "Name", type: "text", tag: "" },
    { name: "City", type: "text", tag: "" },
  ],
  rows: 3,
  segments: [],
  kind: "table",
};
const sleep = (ms: number) => act(async () => void (await new Promise((r) => setTimeout(r, ms))));

function mount(tool: ToolId, over: Partial<Omit<ToolProps, "foot">> = {}) {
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
    table,
    cursorCol: 1,
    sensitive: new Set(),
    seed: null,
    ops,
    viewKey: "",
    picked: async () => [],
    samples: async () => [],
    tables: [table],
    runSteps: async () => "",
    log: [],
    setLog: vi.fn(),
    ...over,
  };
  act(() => root.render(<Workbench tool={tool} props={props} />));
  return { ops, props };
}
const typeIn = (el: HTMLInputElement, v: string) =>
  act(() => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(el, v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
const input = (name: string) => host.querySelector<HTMLInputElement>(`input[name="${name}"]`)!;
const status = () => host.querySelector("[data-status]")?.textContent ?? "";
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);

describe("the frame", () => {
  it("shows every tool on a table, only Compare and Lookup on a comparison", () => {
    const { ops } = mount("fr");
    const rail = () => [...host.querySelectorAll<HTMLButtonElement>(".wb-tool")].map((b) => b.textContent);
    expect(rail()).toEqual(["Tidy", "Find", "Reshape", "Compare", "Lookup", "Steps"]);
    expect(host.querySelector("h3")!.textContent).toBe("Find & change text");
    act(() => host.querySelector<HTMLButtonElement>('[data-tool="tidy"].wb-tool')!.click());
    expect(ops.open).toHaveBeenCalledWith("tidy");
    mount("compare", { table: { ...table, kind: "comparison" } });
    expect(rail()).toEqual(["Compare", "Lookup"]);
    expect(host.textContent).toContain("isn't available yet");
  });

  it("turns a seed's column name into a position; Reshape drops a seed without a column", () => {
    expect(resolveSeed({ tool: "fr", col: "City" }, ["Name", "City"])).toEqual({ col: 1 });
    expect(resolveSeed({ tool: "tidy", col: "Nope" }, ["Name"])).toEqual({ col: null });
    expect(resolveSeed({ tool: "split", col: "Nope" }, ["Name"])).toBeNull();
  });
});

describe("Find", () => {
  it("waits, drops a stale reply, applies with Enter and records the step", async () => {
    let answer = 0;
    invoke.mockImplementation(async (name: string, args: Record<string, unknown> = {}) => {
      if (name === "preview_replace") {
        const find = (args.req as { find: string }).find;
        const n = ++answer;
        // The first request answers last: it must not win.
        await new Promise((r) => setTimeout(r, n === 1 ? 120 : 0));
        return { cells: find.length, rows: find.length, shown: [{ rid: 1, col: 1, before: "x", after: "y" }] };
      }
      if (name === "find_replace") return table;
      throw new Error(name);
    });
    const { ops } = mount("fr");
    typeIn(input("find"), "ab");
    await sleep(200);
    typeIn(input("find"), "abc");
    await sleep(400);
    expect(calls("preview_replace")).toHaveLength(2);
    expect(status()).toBe("3 cells change in 3 rows — the grid shows the first 1");
    expect(calls("preview_replace")[1]![1]).toEqual({
      req: {
        id: "ds1",
        col: 1,
        find: "abc",
        replace: "",
        match_case: false,
        whole_cell: false,
        regex: false,
        scope: null,
      },
      limit: 2000,
    });
    expect(ops.preview).toHaveBeenLastCalledWith(expect.objectContaining({ scopeCols: new Set([1]) }));
    await act(async () => input("find").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await flush();
    expect(calls("find_replace")).toHaveLength(1);
    expect(ops.record).toHaveBeenCalledWith({
      op: "findReplace",
      col: "City",
      find: "abc",
      replace: "",
      matchCase: false,
      wholeCell: false,
      regex: false,
    });
    expect(host.querySelector("[data-done]")!.textContent).toContain("Replaced in 3 cells. Nothing else matches now.");
  });

  it("picked cells with nothing picked say so without a native call", async () => {
    invoke.mockImplementation(async () => ({ cells: 0, rows: 0, shown: [] }));
    mount("fr");
    typeIn(input("find"), "a");
    act(() => [...host.querySelectorAll("button")].find((b) => b.textContent === "Picked cells")!.click());
    await sleep(300);
    expect(status()).toBe("Nothing in the cells you picked would change.");
    expect(calls("preview_replace")).toHaveLength(0);
  });

  it("shows the native error of a bad pattern", async () => {
    invoke.mockImplementation(async () => {
      throw new Error("Error: invalid repetition size");
    });
    mount("fr");
    typeIn(input("find"), "a{99999}");
    await sleep(300);
    expect(host.querySelector("[role=alert]")!.textContent).toBe("invalid repetition size");
  });
});

describe("Tidy", () => {
  const none = { cells: 0, rows: 0, shown: [] };
  const scan = {
    rows: 3,
    blank_cells: 0,
    trim: { cells: 1, rows: 1, shown: [{ rid: 1, col: 1, before: " a", after: "a" }] },
    squeeze: none,
    case: none,
    empty_rows: 1,
    empty: [3],
    dupe_rows: 1,
    dupes: [2],
  };

  it("a table with no mess shows five fine rows and nothing to press", async () => {
    invoke.mockImplementation(async () => ({ ...scan, trim: none, empty_rows: 0, empty: [], dupe_rows: 0, dupes: [] }));
    mount("tidy");
    await sleep(250);
    expect(host.querySelectorAll(".wb-check.fine")).toHaveLength(5);
    const b = host.querySelector<HTMLButtonElement>(".wb-foot [data-apply]")!;
    expect([b.textContent, b.disabled]).toEqual(["Nothing ticked to tidy", true]);
  });

  it("a seed with only dupes leaves the rest unticked; the row phrase counts the rows the table lost", async () => {
    invoke.mockImplementation(async (name: string) => {
      if (name === "tidy_scan") return scan;
      if (name === "dedupe") return { ...table, rows: 1 };
      throw new Error(name);
    });
    const { ops } = mount("tidy", { seed: { n: 7, tool: "tidy", col: null, seed: { tool: "tidy", only: ["dupes"] } } });
    await sleep(250);
    expect(ops.seedUsed).toHaveBeenCalledWith(7);
    expect(host.querySelector(".wb-foot [data-apply]")!.textContent).toBe("Tidy 1 thing");
    await act(async () => host.querySelector<HTMLButtonElement>(".wb-foot [data-apply]")!.click());
    await flush();
    expect(calls("dedupe")).toHaveLength(1);
    expect(calls("transform")).toHaveLength(0);
    expect(ops.record).toHaveBeenCalledWith({ op: "dedupe" });
    expect(host.querySelector("[data-done]")!.textContent).toContain("Tidied. 2 repeated rows removed.");
  });
});
