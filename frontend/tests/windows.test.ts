// Windows: stored descriptors, opening and pruning side windows, the primary window, titles and chips.
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../src/api/bridge", () => ({
  invoke: vi.fn(),
  emit: vi.fn(() => Promise.resolve()),
  listen: vi.fn(),
  currentLabel: vi.fn(() => "main"),
}));

import * as bridge from "../src/api/bridge";
import { resetWrapperForTests, windowWorkspace } from "../src/api/wrapper";
import {
  amPrimary,
  chipText,
  choosePrimary,
  listWindows,
  myDescriptor,
  nextColour,
  openSideWindow,
  pruneDescriptors,
  readDescriptors,
  readNames,
  rememberName,
  setThisWorkspace,
  shownTables,
  startActive,
  titleFor,
  withDefaults,
} from "../src/windows/descriptors";

const invoke = vi.mocked(bridge.invoke);
const as = (label: string) => {
  vi.mocked(bridge.currentLabel).mockReturnValue(label);
  resetWrapperForTests();
};

beforeEach(() => {
  localStorage.clear();
  invoke.mockReset();
  as("main");
});

describe("descriptors", () => {
  it("reads defaults over unreadable storage, and the main window always shows everything", () => {
    localStorage.setItem("kelvra.windows", "{not json");
    expect(readDescriptors()).toEqual({});
    expect(myDescriptor()).toEqual({ name: "", color: "green", shown: null, tables: [] });
    localStorage.setItem(
      "kelvra.windows",
      JSON.stringify({ main: { name: "Books", shown: ["ds1"] }, "w-1": { shown: ["ds2"] } }),
    );
    expect(myDescriptor()).toMatchObject({ name: "Books", shown: null });
    expect(withDefaults("w-1", readDescriptors()["w-1"])).toEqual({
      name: "",
      color: "blue",
      shown: ["ds2"],
      tables: [],
    });
  });

  it("setting the workspace records it for change events and in this window's descriptor only", () => {
    localStorage.setItem("kelvra.windows", JSON.stringify({ "w-x": { name: "Other", workspace: "ws1" } }));
    setThisWorkspace("ws3", "Books");
    expect(windowWorkspace()).toBe("ws3");
    expect(readDescriptors()).toEqual({
      "w-x": { name: "Other", workspace: "ws1" },
      main: { name: "", color: "green", shown: null, tables: [], workspace: "ws3", wsName: "Books" },
    });
  });

  it("opening a side window writes its descriptor first and removes it when opening fails", async () => {
    invoke.mockRejectedValueOnce(new Error("The window didn't open: no display"));
    await expect(
      openSideWindow({
        name: " Invoices ",
        color: "orange",
        shown: ["ds2"],
        tables: ["Inv"],
        workspace: "ws1",
        wsName: "A",
      }),
    ).rejects.toThrow("no display");
    expect(readDescriptors()).toEqual({});

    invoke.mockResolvedValueOnce(null);
    const label = await openSideWindow({
      name: " Invoices ",
      color: "orange",
      shown: ["ds2"],
      tables: ["Inv"],
      workspace: "ws1",
      wsName: "A",
    });
    expect(label).toMatch(/^w-[0-9a-z]+$/);
    expect(invoke).toHaveBeenLastCalledWith("window_open", { label, title: "Invoices — Kelvra", workspace: "ws1" });
    expect(readDescriptors()[label]).toEqual({
      name: "Invoices",
      color: "orange",
      shown: ["ds2"],
      tables: ["Inv"],
      active: "ds2",
      workspace: "ws1",
      wsName: "A",
    });
  });

  it("pruning keeps only open windows and leaves storage alone when the list fails", async () => {
    const stored = { main: { name: "" }, "w-a": { name: "A" }, "w-gone": { name: "G" } };
    localStorage.setItem("kelvra.windows", JSON.stringify(stored));
    invoke.mockRejectedValueOnce(new Error("x"));
    await pruneDescriptors();
    expect(readDescriptors()).toEqual(stored);
    invoke.mockResolvedValueOnce([{ label: "main" }, { label: "w-a" }]);
    await pruneDescriptors();
    expect(Object.keys(readDescriptors())).toEqual(["main", "w-a"]);
  });

  it("lists visible windows and this one, joined with descriptors", async () => {
    as("w-b");
    localStorage.setItem("kelvra.windows", JSON.stringify({ "w-b": { name: "Mine", color: "pink", shown: ["ds1"] } }));
    invoke.mockResolvedValueOnce([
      { label: "main", visible: true, focused: false, screen: 0 },
      { label: "w-a", visible: false, focused: false, screen: 0 },
      { label: "w-b", visible: false, focused: true, screen: 0 },
    ]);
    const list = await listWindows();
    expect(list.map((w) => [w.label, w.name, w.color, w.shown, w.me])).toEqual([
      ["main", "", "green", null, false],
      ["w-b", "Mine", "pink", ["ds1"], true],
    ]);
  });

  it("remembers at most six recent names, newest first, one per spelling", () => {
    for (const n of ["a", "b", "c", "d", "e", "f", "Invoices"]) rememberName(n);
    rememberName("  ");
    rememberName(" invoices ");
    expect(readNames()).toEqual(["invoices", "f", "e", "d", "c", "b"]);
  });
});

describe("primary window", () => {
  const d = {
    "w-b": { workspace: "ws2" },
    "w-a": { workspace: "ws2" },
    main: { workspace: "ws1" },
    "w-c": { workspace: "ws3" },
  };
  it.each([
    ["main is always primary", "main", "ws9", ["main"], true],
    ["the side window that sorts first", "w-a", "ws2", ["main", "w-a", "w-b"], true],
    ["a side window that sorts later", "w-b", "ws2", ["main", "w-a", "w-b"], false],
    ["alone on its workspace", "w-c", "ws3", ["main", "w-c"], true],
    ["workspace not known yet", "w-c", "", ["main", "w-c"], false],
  ])("%s", (_why, me, ws, open, primary) => {
    expect(choosePrimary(me, ws, open, d)).toBe(primary);
  });

  it("no side window is primary once main shows the workspace, nor when the list fails", async () => {
    expect(choosePrimary("w-a", "ws2", ["main", "w-a", "w-b"], { ...d, main: { workspace: "ws2" } })).toBe(false);
    as("w-a");
    invoke.mockRejectedValueOnce(new Error("x"));
    expect(await amPrimary("ws2")).toBe(false);
    as("main");
    expect(await amPrimary("ws2")).toBe(true);
  });
});

describe("title, colour, shown and active tables", () => {
  it.each([
    ["", "Kelvra"],
    ["   ", "Kelvra"],
    ["  Invoices ", "Invoices — Kelvra"],
  ])("title of %j is %j", (name, title) => expect(titleFor(name)).toBe(title));

  it("next colour is the first unused, blue when all are used", () => {
    expect(nextColour(["blue", "orange", "purple"])).toBe("green");
    expect(nextColour(["blue", "orange", "purple", "green", "pink", "slate"])).toBe("blue");
  });

  const open = [{ id: "ds1" }, { id: "ds2" }, { id: "ds3" }];
  it("side windows show their list that is still open; a missing list shows nothing", () => {
    expect(shownTables(open, ["ds3", "ds9", "ds1"], false).map((t) => t.id)).toEqual(["ds3", "ds1"]);
    expect(shownTables(open, undefined, false)).toEqual([]);
    expect(shownTables(open, null, false)).toHaveLength(3);
    expect(shownTables(open, ["ds1"], true)).toHaveLength(3);
  });

  it.each([
    ["main: the last open table", true, { shown: ["ds1"], active: "ds1" }, "ds3"],
    ["side: its active table", false, { shown: ["ds1", "ds2"], active: "ds2" }, "ds2"],
    ["side: active gone, its first shown", false, { shown: ["ds1"], active: "ds9" }, "ds1"],
    ["side: nothing chosen", false, { shown: [] }, null],
    ["side with shown null: the last", false, { shown: null }, "ds3"],
  ])("%s", (_why, main, d, want) => {
    expect(startActive(open, { name: "", color: "blue", tables: [], ...d }, main)).toBe(want);
  });

  it.each([
    [{ name: " Q3 " }, true, undefined, "Q3"],
    [{ name: "" }, true, "Inv", "Kelvra"],
    [{ name: "" }, false, "Inv", "Inv"],
    [{ name: "" }, false, undefined, "Another window"],
  ])("chip text %#", (d, main, first, want) => {
    expect(chipText({ color: "blue", shown: null, tables: [], ...d }, main, first)).toBe(want);
  });
});
