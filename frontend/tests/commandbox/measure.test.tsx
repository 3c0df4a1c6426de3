// The command box's measure: what each seeded tool reports, and when the box asks for it.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { mountEach } from "../support/mount";
import { CommandBox } from "../../src/commandbox/CommandBox";
import { measureSeed, tidyMeasure } from "../../src/commandbox/measure";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

const table = { id: "t1", columns: [{ name: "email" }, { name: "city" }] };
const fakeApi = () => ({
  previewReplace: vi.fn(async () => ({ cells: 1234, rows: 1000, shown: [] })),
  previewTransform: vi.fn(async () => ({ cells: 1, rows: 1, shown: [] })),
  tidyScan: vi.fn(async () => ({
    dupe_rows: 3,
    empty_rows: 0,
    trim: { cells: 1 },
    squeeze: { cells: 2 },
    case: { cells: 5 },
  })),
});

describe("measuring a seed", () => {
  it("asks the tool's preview for one sample row, on the seed's column or the whole table", async () => {
    const api = fakeApi();
    expect(
      await measureSeed(api, table, { tool: "find", mode: "replace", find: "@a", replace: "@b", column: "email" }),
    ).toBe("1,234 cells would change");
    expect(api.previewReplace).toHaveBeenCalledWith(
      expect.objectContaining({ id: "t1", col: 0, find: "@a", replace: "@b", regex: false }),
      1,
    );
    expect(await measureSeed(api, table, { tool: "find", mode: "case", op: "title", column: null })).toBe(
      "1 cell would change",
    );
    expect(api.previewTransform).toHaveBeenCalledWith(expect.objectContaining({ col: null, op: "title", text: "" }), 1);
    expect(await measureSeed(api, table, { tool: "tidy", column: "city", only: ["dupes"] })).toBe(
      "found 3 repeated rows",
    );
    expect(api.tidyScan).toHaveBeenCalledWith("t1", 1, 1);
    // An empty find, and tools without a measure, ask nothing.
    expect(
      await measureSeed(api, table, { tool: "find", mode: "replace", find: "", replace: "", column: null }),
    ).toBeNull();
    expect(await measureSeed(api, table, { tool: "compare", b: null })).toBeNull();
    expect(api.previewReplace).toHaveBeenCalledTimes(1);
  });

  it.each([
    [undefined, "found 3 repeated rows, 1 with end spaces, 2 with double spaces, 5 to match capitals"],
    [["trim", "squeeze"], "found 1 with end spaces, 2 with double spaces"],
    [["empty"], "none found here"],
  ])("tidy parts allowed by %j", (only, want) =>
    expect(
      tidyMeasure({ dupe_rows: 3, empty_rows: 0, trim: { cells: 1 }, squeeze: { cells: 2 }, case: { cells: 5 } }, only),
    ).toBe(want),
  );
});

describe("the box's measure", () => {
  const ctx = { columns: ["email", "city"], tables: [{ id: "t9", name: "Sales" }], recipes: [], here: null };
  const type = (v: string) =>
    act(() => {
      const input = host.querySelector("input")!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, v);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const firstDetail = () => host.querySelector(".suggestion small")?.textContent;

  it("waits 250 ms after the last keystroke, measures only the newest text and puts it before the detail", async () => {
    vi.useFakeTimers();
    try {
      const seen: string[] = [];
      const measure = vi.fn(async (s: { title: string }) => {
        seen.push(s.title);
        return "2 cells would change";
      });
      act(() => root.render(createElement(CommandBox, { ctx, pick: vi.fn(), measure })));
      act(() => host.querySelector("input")!.focus());
      type("find x");
      await act(async () => void vi.advanceTimersByTime(200));
      type("find xy");
      await act(async () => void vi.advanceTimersByTime(249));
      expect(measure).not.toHaveBeenCalled();
      await act(async () => void vi.advanceTimersByTime(1));
      expect(seen).toEqual(["Find “xy”"]);
      expect(firstDetail()).toBe(
        "2 cells would change · every match marked in the grid, with ‹ › to step through them",
      );
      // A new keystroke takes the old measure away at once.
      type("find xyz");
      expect(firstDetail()).toBe("every match marked in the grid, with ‹ › to step through them");
      // A table line has no seed: nothing is measured.
      measure.mockClear();
      type("open sales");
      await act(async () => void vi.advanceTimersByTime(300));
      expect(host.querySelector(".suggestion .title")?.textContent).toBe("Open Sales");
      expect(measure).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it("a failed or empty measure shows nothing extra", async () => {
    vi.useFakeTimers();
    try {
      const measure = vi.fn(async () => {
        throw new Error("no");
      });
      act(() => root.render(createElement(CommandBox, { ctx, pick: vi.fn(), measure })));
      act(() => host.querySelector("input")!.focus());
      type("remove duplicates");
      await act(async () => void vi.advanceTimersByTime(300));
      expect(measure).toHaveBeenCalledTimes(1);
      expect(firstDetail()).toBe("opens Tidy with only the repeated rows ticked — they're struck through in the grid");
    } finally {
      vi.useRealTimers();
    }
  });
});
