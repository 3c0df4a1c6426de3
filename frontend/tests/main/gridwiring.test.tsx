import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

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
import { MainScreen } from "../../src/main/MainScreen";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const invoke = vi.mocked(bridge.invoke);

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  localStorage.clear();
  resetWrapperForTests();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});
const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const mouse = (el: EventTarget, type: string, button: number, x: number, y: number) =>
  act(() => void el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button, clientX: x, clientY: y })));

const sales = {
  id: "t1",
  name: "Sales",
  columns: ["A", "B", "C", "D"].map((name) => ({ name, type: "text", tag: "" })),
  rows: 3,
  segments: [],
  kind: "data",
};

function native(prefs: string | null) {
  invoke.mockImplementation(async (name: string, args?: Record<string, unknown>) => {
    const req = (args?.req ?? {}) as { offset?: number; limit?: number };
    switch (name) {
      case "list_datasets":
        return [sales];
      case "grid_prefs_get":
        return prefs;
      case "grid_prefs_set":
      case "can_undo":
        return null;
      case "count_rows":
        return 3;
      case "query_page": {
        const ids = [1, 2, 3].slice(req.offset ?? 0, (req.offset ?? 0) + (req.limit ?? 3));
        return { rids: ids, rows: ids.map((i) => ["a", "b", "c", "d"].map((x) => `${x}${i}`)), segs: ids.map(() => null), status: [], tints: [], nums: ids };
      }
      case "delete_rows":
        return { ...sales, rows: 1 };
      default:
        throw new Error(`Unknown command: ${name}`);
    }
  });
}

const heads = () => [...host.querySelectorAll(".g-colhead .name")].map((e) => e.textContent);
const calls = (name: string) => invoke.mock.calls.filter((c) => c[0] === name);

describe("the main screen's grid", () => {
  it("shows the stored column order and stores a dragged header's new place", async () => {
    native('{"Sales":{"layout":{"order":["C","A"],"hidden":["B"]},"totals":{"A":"sum"}}}');
    act(() => root.render(<MainScreen />));
    await flush();
    await flush();
    // B is hidden; D follows C, its nearest earlier listed column.
    expect(heads()).toEqual(["C", "D", "A"]);
    const el = host.querySelectorAll(".g-colhead");
    mouse(el[0]!, "mousedown", 0, 150, 17);
    mouse(document, "mousemove", 0, 700, 17);
    mouse(document, "mouseup", 0, 700, 17);
    await flush();
    expect(heads()).toEqual(["D", "A", "C"]);
    const saved = JSON.parse(calls("grid_prefs_set").at(-1)![1]!.json as string);
    expect(saved).toEqual({ Sales: { layout: { order: ["D", "A", "C", "B"], hidden: ["B"] }, totals: { A: "sum" } } });
  });

  it("while rows are staged the row menu offers only deleting or clearing them, and deleting asks by default", async () => {
    native(null);
    act(() => root.render(<MainScreen />));
    await flush();
    await flush();
    const nums = host.querySelectorAll("[data-row-num]");
    mouse(nums[0]!, "mousedown", 2, 20, 49);
    mouse(document, "mousemove", 2, 20, 55);
    mouse(document, "mouseup", 2, 20, 55);
    // The menu that follows the staging drag is swallowed; the next right-click opens it.
    mouse(nums[1]!, "contextmenu", 2, 20, 79);
    await flush();
    expect(host.querySelector(".menu")).toBeNull();
    mouse(nums[1]!, "contextmenu", 2, 20, 79);
    await flush();
    const items = [...host.querySelectorAll(".menu .item")].map((b) => b.textContent?.trim());
    expect(items).toEqual(["Delete staged rows", "Clear staging"]);
    await act(async () => (host.querySelector(".menu .item.danger") as HTMLButtonElement).click());
    await flush();
    expect(host.querySelector(".dialog h3")?.textContent).toBe("Delete 1 row?");
    const ok = [...host.querySelectorAll(".dialog button")].find((b) => b.textContent === "Delete row") as HTMLButtonElement;
    await act(async () => ok.click());
    await flush();
    expect(calls("delete_rows")).toEqual([["delete_rows", { id: "t1", rids: [1] }]]);
  });
});
