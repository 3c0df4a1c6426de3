// The shortcut editor and the first-run keys question: recording, clashes, layouts and sets, the offer of a usual key.
import { act, createElement } from "react";
import type { Root } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, mountEach } from "../support/mount";
import {
  type Binding,
  defaultMap,
  type KeysState,
  layoutMap,
  parseBinding,
  readKeysState,
  removeClashes,
} from "../../src/shortcuts/keymap";
import {
  assign,
  giveOffer,
  nextSetName,
  offerOf,
  switchTo,
  tooManyModifiers,
  WHERE_I_WAS,
} from "../../src/shortcuts/editor";
import { KeysQuestion, ShortcutEditor } from "../../src/shortcuts/ShortcutEditor";

let host: HTMLDivElement;
let root: Root;
mountEach((h, r) => ((host = h), (root = r)));
beforeEach(() => localStorage.clear());

const b = (text: string) => parseBinding(text)!;
const none: KeysState = { preset: "", sets: {}, asked: true };

describe("what the editor decides", () => {
  it("allows two modifiers at most, held mouse buttons counted", () => {
    expect(tooManyModifiers(b("Ctrl + Shift + Alt + K"))).toBe(true);
    expect(tooManyModifiers(b("Ctrl + Shift + K"))).toBe(false);
    expect(tooManyModifiers({ ...b("Ctrl + Shift + K"), buttons: [3] })).toBe(true);
  });

  it("takes a key from the action that had it and names that action", () => {
    const r = assign(defaultMap(), "redo", b("Ctrl + Z"));
    expect(r.note).toBe("“Ctrl + Z” reassigned from: Undo");
    expect(r.map["undo"]).toBeUndefined();
    expect(r.map["redo"]).toEqual(b("Ctrl + Z"));
    expect(assign(defaultMap(), "redo", b("Ctrl + Shift + Q")).note).toBe("");
  });

  it("keeps a mixed map as “Where I was” when switching to a layout, and says so on the way back", () => {
    const mixed = assign(defaultMap(), "insertCol", b("Ctrl + K")).map;
    const toExcel = switchTo(mixed, none, { kind: "layout", id: "excel" });
    expect(toExcel.note).toBe(`Excel keys are on. The keys you had are saved as “${WHERE_I_WAS}”.`);
    expect(toExcel.state.sets[WHERE_I_WAS]).toEqual(mixed);
    expect(toExcel.map).toEqual(removeClashes(layoutMap("excel")));
    expect(toExcel.state).toMatchObject({ preset: "excel", asked: true });
    const back = switchTo(toExcel.map, toExcel.state, { kind: "set", name: WHERE_I_WAS });
    expect(back.note).toBe(`“${WHERE_I_WAS}” is back on.`);
    expect(back.map).toEqual(mixed);
    // From a layout nothing needs keeping.
    expect(switchTo(toExcel.map, toExcel.state, { kind: "layout", id: "sheets" }).note).toBe(
      "Google Sheets keys are on.",
    );
  });

  it("suggests the first free set name", () => {
    expect(nextSetName({})).toBe("My keys");
    expect(nextSetName({ "My keys": {}, "My keys 2": {} })).toBe("My keys 3");
  });

  it("offers a key-less action its usual key and moves the other action back to its own", () => {
    // Search lost Ctrl + F to Undo; Undo's own Ctrl + Z is free again.
    let map = assign(defaultMap(), "undo", b("Ctrl + F")).map;
    const offer = offerOf(map)!;
    expect(offer.text).toBe(
      "Search this table is new and has no key. Ctrl + F would be its usual one, but you have it on “Undo”.",
    );
    expect(offer.button).toBe("Give it Ctrl + F");
    const r = giveOffer(map, offer);
    expect(r.note).toBe("“Search this table” is on Ctrl + F. “Undo” moved to Ctrl + Z.");
    map = r.map;
    expect(map["search"]).toEqual(b("Ctrl + F"));
    expect(map["undo"]).toEqual(b("Ctrl + Z"));
  });
});

describe("the editor on screen", () => {
  it("records a key, refusing three modifiers, and stores the map", async () => {
    let map = defaultMap();
    const replace = vi.fn((m) => (map = m));
    act(() =>
      root.render(
        createElement(ShortcutEditor, { keymap: () => map, replace, close: vi.fn(), askText: vi.fn(async () => null) }),
      ),
    );
    const line = host.querySelector('[data-action="insertCol"]')!;
    act(() => [...line.querySelectorAll("button")].find((x) => x.textContent === "Set")!.click());
    expect(line.textContent).toContain("Press it now…");
    const press = (init: KeyboardEventInit) =>
      act(
        () =>
          void document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })),
      );
    press({ key: "K", code: "KeyK", ctrlKey: true, shiftKey: true, altKey: true });
    expect(line.textContent).toContain("Use at most 2 modifiers — try again");
    press({ key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    await flush();
    expect(replace).toHaveBeenCalled();
    expect(map["insertCol"]).toEqual<Binding>({ buttons: [], ctrl: true, alt: false, shift: true, key: "k" });
    expect(line.textContent).toContain("Ctrl + Shift + K");
  });

  it("saves the map under a name it suggests", async () => {
    localStorage.setItem(
      "kelvra_keys_v2",
      JSON.stringify({ preset: "", sets: { "My keys": {}, "My keys 2": {} }, asked: true }),
    );
    const askText = vi.fn(async () => "Mine");
    act(() =>
      root.render(createElement(ShortcutEditor, { keymap: defaultMap, replace: vi.fn(), close: vi.fn(), askText })),
    );
    await act(async () =>
      [...host.querySelectorAll("button")].find((x) => x.textContent === "+ Save these as mine")!.click(),
    );
    expect(askText).toHaveBeenCalledWith("Save these keys as", "Save", "My keys 3");
    expect(host.textContent).toContain("Saved as “Mine”.");
    expect(Object.keys(readKeysState(localStorage).sets)).toContain("Mine");
  });
});

describe("the first-run keys question", () => {
  it("a layout puts its keys in use; deciding later keeps the map and stops asking", () => {
    const replace = vi.fn();
    const close = vi.fn();
    act(() => root.render(createElement(KeysQuestion, { replace, close })));
    expect(host.textContent).toContain("Which keys should Kelvra use?");
    act(() => [...host.querySelectorAll("button")].find((x) => x.textContent?.startsWith("Excel"))!.click());
    expect(replace).toHaveBeenCalledWith(removeClashes(layoutMap("excel")));
    expect(readKeysState(localStorage)).toMatchObject({ preset: "excel", asked: true });

    localStorage.clear();
    replace.mockClear();
    act(() => root.render(createElement(KeysQuestion, { replace, close: vi.fn() })));
    act(() => [...host.querySelectorAll("button")].find((x) => x.textContent === "Decide later")!.click());
    expect(replace).not.toHaveBeenCalled();
    expect(readKeysState(localStorage)).toMatchObject({ preset: "airtable", asked: true });
  });
});
