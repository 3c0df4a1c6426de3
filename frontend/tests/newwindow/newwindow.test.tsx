// The new-window dialog: the free colour, the name's limit, what it opens on, and the workspace choice.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";
import type { DatasetInfo } from "../../src/base/table";
import { NewWindowDialog, shownFor, windowsPerWorkspace } from "../../src/newwindow/NewWindowDialog";
import type { WindowEntry } from "../../src/windows/descriptors";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const t = (id: string, name: string): DatasetInfo => ({ id, name, columns: [], rows: 0, segments: [], kind: "data" });
const win = (color: string, workspace?: string) =>
  ({
    label: "x",
    visible: true,
    focused: false,
    screen: null,
    name: "",
    color,
    shown: null,
    tables: [],
    me: false,
    ...(workspace ? { workspace } : {}),
  }) as WindowEntry;
const wss = [
  { id: "w1", name: "Books", current: true },
  { id: "w2", name: "Shop", current: false },
  { id: "w3", name: "Spare", current: false },
];

function mount(over: Partial<Parameters<typeof NewWindowDialog>[0]> = {}) {
  const open = vi.fn(async () => "w-1");
  const props = {
    tables: [t("t1", "Sales"), t("t2", "Costs")],
    tabs: ["t1"],
    shownId: "t1",
    workspaces: wss,
    otherWorkspace: false,
    close: vi.fn(),
    flash: vi.fn(),
    open,
    list: async () => [win("blue")],
    ...over,
  };
  act(() => root.render(null));
  act(() => root.render(createElement(NewWindowDialog, props)));
  return { ...props, open };
}
const button = (label: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === label)!;

describe("the new-window dialog", () => {
  it("takes the first free colour, and blue when all six are used", async () => {
    mount({ list: async () => ["blue", "orange"].map((c) => win(c)) });
    await flush();
    expect(host.querySelector(".swatch.on")!.getAttribute("aria-label")).toBe("Purple");
    mount({ list: async () => ["blue", "orange", "purple", "green", "pink", "slate"].map((c) => win(c)) });
    await flush();
    expect(host.querySelector(".swatch.on")!.getAttribute("aria-label")).toBe("Blue");
  });

  it("cuts the name at 40 characters, and opens on the shown table", async () => {
    const p = mount();
    await flush();
    const input = host.querySelector<HTMLInputElement>("input[placeholder^='Invoice items']")!;
    expect(input.maxLength).toBe(40);
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "x".repeat(50));
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(input.value).toHaveLength(40);
    expect(host.textContent).not.toContain("The same tabs as this window"); // one tab only
    await act(async () => button("Open window").click());
    expect(p.open).toHaveBeenCalledWith(
      expect.objectContaining({
        name: "x".repeat(40),
        shown: ["t1"],
        tables: ["Sales"],
        workspace: "w1",
        wsName: "Books",
      }),
    );
    expect(p.close).toHaveBeenCalled();
  });

  it("counts other windows per workspace and opens another workspace as it was left", async () => {
    expect(windowsPerWorkspace([win("blue"), win("green", "w2"), win("pink", "w2")], "w1")).toEqual({ w1: 1, w2: 2 });
    expect(shownFor(true, "all", "t1", [])).toBeNull();
    expect(shownFor(false, "same", "t1", ["t1", "t2"])).toEqual(["t1", "t2"]);
    const p = mount({ otherWorkspace: true, list: async () => [win("blue"), win("green", "w2")] });
    await flush();
    expect(host.textContent).toContain("Books — this window's");
    expect(host.textContent).toContain("Shop — open in 1 window");
    expect(host.textContent).not.toContain("Spare — open"); // no other window: no count
    expect(host.textContent).toContain("It opens on — in Shop");
    await act(async () => button("Open window").click());
    expect(p.open).toHaveBeenCalledWith(expect.objectContaining({ shown: null, workspace: "w2", wsName: "Shop" }));
  });

  it("flashes a refused opening without “Error: ” and stays open", async () => {
    const p = mount({
      open: vi.fn(async () => Promise.reject(new Error("Error: A window labelled w-1 is already open."))),
    });
    await flush();
    await act(async () => button("Open window").click());
    expect(p.flash).toHaveBeenCalledWith("A window labelled w-1 is already open.");
    expect(p.close).not.toHaveBeenCalled();
  });
});
