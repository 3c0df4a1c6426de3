// The page's key dispatcher, what it leaves alone, and the pan and sideways-wheel steps.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultMap } from "../../src/shortcuts/keymap";
import { type FreeKey, installShortcuts, spreadsheetKey } from "../../src/shortcuts/shortcuts";
import { panStep, wheelSideways } from "../../src/grid/motion";

let stop: () => void;
let run: ReturnType<typeof vi.fn>;
let grid: HTMLDivElement;
let dialog: HTMLDivElement;
let paused = false;

beforeEach(() => {
  document.body.innerHTML =
    '<div data-grid=""><span id="cell">cell</span></div><div id="dlg"><p id="txt">some text</p><input id="in"><button id="btn">b</button></div>';
  grid = document.querySelector("[data-grid]")!;
  dialog = document.querySelector("#dlg")!;
  run = vi.fn();
  paused = false;
  stop = installShortcuts(document, {
    keymap: defaultMap,
    run,
    paused: () => paused,
    inGrid: (el) => !!el?.closest("[data-grid]"),
  });
});
afterEach(() => stop());

const keydown = (target: Element, key: string, mods: KeyboardEventInit = {}) => {
  const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
  target.dispatchEvent(e);
  return e;
};
const press = (target: Element, button = 0, mods: MouseEventInit = {}) =>
  target.dispatchEvent(new MouseEvent("mousedown", { button, bubbles: true, cancelable: true, ...mods }));

describe("the key dispatcher", () => {
  it("runs the first matching action and stops the press", () => {
    const e = keydown(document.body, "d", { ctrlKey: true });
    expect(run).toHaveBeenCalledWith("fillColDown");
    expect(e.defaultPrevented).toBe(true);
    keydown(document.body, "a", { ctrlKey: true });
    expect(run).toHaveBeenCalledTimes(1);
  });

  it("leaves typing, modifier keys, buttons and the open shortcut editor alone", () => {
    keydown(document.querySelector("#in")!, "Delete");
    keydown(document.body, "Control", { ctrlKey: true });
    keydown(document.querySelector("#btn")!, "Enter");
    paused = true;
    keydown(document.body, "Delete");
    expect(run).not.toHaveBeenCalled();
  });

  it("Ctrl+C copies selected text after a press outside the grid, cells after a press inside", () => {
    const range = document.createRange();
    range.selectNodeContents(document.querySelector("#txt")!);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    press(dialog);
    keydown(document.body, "c", { ctrlKey: true });
    expect(run).not.toHaveBeenCalled();
    press(grid.querySelector("#cell")!);
    keydown(document.body, "c", { ctrlKey: true });
    expect(run).toHaveBeenCalledWith("copyCells");
  });

  it("mouse bindings count buttons already held; pan and wheel are left to the grid", () => {
    press(grid, 1);
    expect(run).not.toHaveBeenCalled();
    // Right press on a row number is that element's own.
    grid.setAttribute("data-row-num", "");
    press(grid, 2);
    expect(run).not.toHaveBeenCalled();
  });
});

describe("keys the map leaves free", () => {
  it("act as in a spreadsheet", () => {
    const k = (key: string, mods: KeyboardEventInit = {}) =>
      spreadsheetKey(new KeyboardEvent("keydown", { key, ...mods }));
    const cases: [string, KeyboardEventInit, FreeKey | null][] = [
      ["Backspace", {}, "deleteContents"],
      ["Enter", {}, "navDown"],
      ["Tab", {}, "navRight"],
      ["Tab", { shiftKey: true }, "navLeft"],
      // Shift+Tab as the desktop may name it: the key unnamed, the code still Tab.
      ["Unidentified", { code: "Tab", shiftKey: true }, "navLeft"],
      ["PageDown", {}, "pageDown"],
      ["PageUp", { shiftKey: true }, "extPageUp"],
      ["x", { ctrlKey: true }, "cutCells"],
      ["a", {}, { type: "a" }],
      ["A", { shiftKey: true }, { type: "A" }],
      ["é", {}, { type: "é" }],
      ["a", { altKey: true }, null],
      ["q", { ctrlKey: true }, null],
      ["F5", {}, null],
      ["/", {}, null],
    ];
    for (const [key, mods, want] of cases) expect(k(key, mods), `${key} ${JSON.stringify(mods)}`).toEqual(want);
  });

  it("reach the grid only from the page or the grid, after the map had its turn", () => {
    stop();
    const free = vi.fn((_k: FreeKey) => true);
    stop = installShortcuts(document, {
      keymap: defaultMap,
      run,
      paused: () => false,
      inGrid: (el) => !!el?.closest("[data-grid]"),
      free,
    });
    const typed = keydown(document.body, "k");
    expect(free).toHaveBeenLastCalledWith({ type: "k" });
    expect(typed.defaultPrevented).toBe(true);
    // Delete is bound: the map runs it and the grid is not asked again.
    keydown(document.body, "Delete");
    expect(run).toHaveBeenLastCalledWith("deleteContents");
    expect(free).toHaveBeenCalledTimes(1);
    // A button in focus keeps Tab; a field keeps its typing.
    const btn = document.querySelector<HTMLButtonElement>("#btn")!;
    btn.focus();
    expect(keydown(btn, "Tab").defaultPrevented).toBe(false);
    document.querySelector<HTMLInputElement>("#in")!.focus();
    keydown(document.querySelector("#in")!, "k");
    expect(free).toHaveBeenCalledTimes(1);
    // When the grid has nothing to do with it, the key goes on as usual.
    free.mockReturnValueOnce(false);
    btn.blur();
    (document.activeElement as HTMLElement | null)?.blur();
    expect(keydown(document.body, "Tab").defaultPrevented).toBe(false);
    expect(free).toHaveBeenLastCalledWith("navRight");
  });
});

describe("pan and sideways wheel", () => {
  it.each([
    [0, 0],
    [10, 0],
    [-10, 0],
    [60, 9],
    [-110, -18],
  ])("pointer %d px from the press moves %d px a frame", (d, out) => expect(panStep(d)).toBeCloseTo(out, 9));

  it.each([
    [{ deltaX: 0, deltaY: 3, deltaMode: 1 }, 120],
    [{ deltaX: 0, deltaY: -1, deltaMode: 2 }, -800],
    [{ deltaX: 25, deltaY: 4, deltaMode: 0 }, 25],
    [{ deltaX: 0, deltaY: 53, deltaMode: 0 }, 53],
  ])("wheel %j → %d px sideways", (e, px) => expect(wheelSideways(e, 800)).toBe(px));
});
