// The top bar's compact state: measured when drawn and when a size changes, not after every render of the main screen.
import { act, createElement, useRef, type ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";
import { useCompact } from "../../src/main/useCompact";

let host: HTMLDivElement;
let root: import("react-dom/client").Root;
mountEach((h, r) => ((host = h), (root = r)));

/** The bar's width and each child's, by its text; what the observer watches, and its report. */
let barW = 0;
const kidW: Record<string, number> = {};
let observed: Element[] = [];
let report: () => void = () => undefined;
let measured = 0;

beforeEach(() => {
  barW = 300;
  for (const k of Object.keys(kidW)) delete kidW[k];
  observed = [];
  measured = 0;
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(f: () => void) {
        report = f;
      }
      observe(e: Element) {
        observed.push(e);
      }
      disconnect() {
        observed = [];
      }
    },
  );
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("bar") ? barW : 0;
  });
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    measured++;
    return { width: kidW[this.textContent ?? ""] ?? 0 } as DOMRect;
  });
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function Bar({ kids, tick }: { kids: string[]; tick: number }): ReactElement {
  const bar = useRef<HTMLDivElement>(null);
  const compact = useCompact(bar);
  return createElement(
    "div",
    { className: compact ? "bar is-compact" : "bar", ref: bar, "data-tick": tick },
    kids.map((k) => createElement("span", { key: k }, k)),
  );
}
const draw = (kids: string[], tick = 0) => act(() => root.render(createElement(Bar, { kids, tick })));
const compact = () => host.querySelector(".bar")!.classList.contains("is-compact");

describe("the top bar's compact state", () => {
  it("is measured when drawn, follows reported sizes, and sits out renders that change no size", async () => {
    Object.assign(kidW, { Search: 200, Save: 80 });
    draw(["Search", "Save"]);
    expect(compact()).toBe(false);
    const after = measured;
    // The main screen drawn again, nothing in the bar changed.
    draw(["Search", "Save"], 1);
    draw(["Search", "Save"], 2);
    expect(measured).toBe(after);
    // A child drawn later is watched, and the bar goes compact when its size comes in.
    kidW["Team"] = 60;
    draw(["Search", "Save", "Team"], 3);
    await flush();
    expect(observed.map((e) => e.textContent)).toContain("Team");
    expect(compact()).toBe(false);
    act(() => report());
    expect(compact()).toBe(true);
    // Wider than the content was at full size: labels come back.
    barW = 400;
    act(() => report());
    expect(compact()).toBe(false);
  });

  it("is compact from the first drawing when the content is already too wide", () => {
    Object.assign(kidW, { Search: 250, Save: 80 });
    draw(["Search", "Save"]);
    expect(compact()).toBe(true);
  });
});
