// The tables tour: the shortcuts sentence from the key map, how it ends, and stops without a spot left out.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";
import { defaultMap, type KeyMap, parseBinding } from "../../src/shortcuts/keymap";
import { Tour } from "../../src/tours/Tour";
import { outcome, shortcutsSentence, tablesTour } from "../../src/tours/tour";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));

describe("the tables tour", () => {
  it("writes the shortcuts sentence from the keys that are assigned", () => {
    const only: KeyMap = { open: parseBinding("Ctrl + O")!, undo: parseBinding("Ctrl + Z")! };
    expect(shortcutsSentence(only)).toBe("Ctrl + O opens a file and Ctrl + Z undoes. ");
    expect(shortcutsSentence({})).toBe("");
    const stops = tablesTour({});
    expect(stops.find((s) => s.mark === "search")!.body).toMatch(/^This box searches every table/);
    expect(tablesTour(defaultMap()).find((s) => s.mark === "search")!.body).toMatch(/^Ctrl \+ F or this box/);
  });

  it("ends as skipped, stopped at a stop, or finished", () => {
    expect(outcome(null, 5)).toBe("skipped");
    expect(outcome(2, 5)).toBe("stopped:3");
    expect(outcome(5, 5)).toBe("finished");
  });

  const spots = (marks: string[]) => {
    for (const m of marks) {
      const el = document.createElement("div");
      el.dataset.tour = m;
      el.getBoundingClientRect = () => ({
        left: 10,
        top: 10,
        width: 100,
        height: 30,
        right: 110,
        bottom: 40,
        x: 10,
        y: 10,
        toJSON: () => ({}),
      });
      document.body.appendChild(el);
    }
  };
  const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label)!;

  it("“Not now” ends as skipped; skipping at the third shown stop records stopped:3", async () => {
    const end = vi.fn();
    act(() =>
      root.render(createElement(Tour, { stops: tablesTour(defaultMap()), empty: false, prepare: async () => {}, end })),
    );
    act(() => button("Not now").click());
    expect(end).toHaveBeenCalledWith("skipped");

    end.mockClear();
    act(() => root.render(null));
    spots(["tabs", "grid", "search", "account"]); // no "data", "shortcuts" or "plugins" on this screen
    act(() =>
      root.render(createElement(Tour, { stops: tablesTour(defaultMap()), empty: false, prepare: async () => {}, end })),
    );
    await act(async () => button("Show me around").click());
    // The first stop's spot ("data") is not on this screen: two seconds of looking for it first
    // (waited for, not slept: a busy machine runs the timers late).
    for (let i = 0; i < 300 && !document.querySelector(".tour-card"); i++)
      await act(async () => void (await new Promise((r) => setTimeout(r, 50))));
    await flush();
    expect(document.querySelector(".tour-card")!.textContent).toContain("1 of 4");
    act(() => button("Next").click());
    act(() => button("Next").click());
    expect(document.querySelector(".tour-card h4")!.textContent).toBe("Find anything");
    act(() => button("Skip the tour").click());
    expect(end).toHaveBeenCalledWith("stopped:3");
    document.querySelectorAll("[data-tour]").forEach((e) => e.remove());
  }, 30000);
});
