// The search text: typed key by key into the field alone, settled into the grid's filter, replaced by a lookup chip.
import { act, type ReactElement } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type SearchState, type TypedText, useSearch, useTyped } from "../../src/main/useSearch";
import { mountEach } from "../support/mount";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

let screenDrawn = 0;
let s: SearchState;
function Field({ typed }: { typed: TypedText }): ReactElement {
  return <i>{useTyped(typed)}</i>;
}
// Stands for the main screen: everything under it but the field is drawn again when it is.
function Screen(): ReactElement {
  screenDrawn++;
  s = useSearch();
  return <Field typed={s.typed} />;
}

describe("the search text", () => {
  it("reaches only the field on each key, and the screen once typing pauses", () => {
    act(() => root.render(<Screen />));
    const before = screenDrawn;
    for (const t of ["I", "It", "Ite", "Item"]) {
      act(() => s.setSearchText(t));
      act(() => void vi.advanceTimersByTime(50));
    }
    expect(host.textContent).toBe("Item");
    expect(screenDrawn).toBe(before);
    expect(s.gridFilter).toBe("");
    act(() => void vi.advanceTimersByTime(200));
    expect(screenDrawn).toBe(before + 1);
    expect([s.settled, s.gridFilter]).toEqual(["Item", "Item"]);
    // Emptied, it filters nothing at once.
    act(() => s.setSearchText(""));
    expect([host.textContent, s.settled]).toEqual(["", ""]);
  });

  it("a lookup chip filters in place of the text, and typing replaces it", () => {
    act(() => root.render(<Screen />));
    act(() => s.setSearchText("Ann"));
    act(() => s.showLookup({ label: "3 looked-up values", expr: "a\u001fb" }));
    act(() => void vi.advanceTimersByTime(500));
    expect([host.textContent, s.gridFilter]).toEqual(["", "a\u001fb"]);
    act(() => s.setSearchText("Bo"));
    act(() => void vi.advanceTimersByTime(200));
    expect([s.chip, s.gridFilter]).toEqual([null, "Bo"]);
    act(() => s.clear());
    expect([host.textContent, s.gridFilter, s.counts]).toEqual(["", "", {}]);
  });
});
