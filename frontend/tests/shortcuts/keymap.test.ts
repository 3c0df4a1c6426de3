// Key maps: the action table, matching presses, loading a stored map, and bindings written for people.
import { beforeEach, describe, expect, it } from "vitest";
import { ACTIONS } from "../../src/shortcuts/actions";
import {
  type Binding,
  KEYMAP_KEY,
  KEYS_GIVEN_KEY,
  KEYS_STATE_KEY,
  bindingText,
  defaultMap,
  keyHint,
  layoutMap,
  loadKeyMap,
  matchAction,
  parseBinding,
  readKeysState,
  sameKeyMap,
} from "../../src/shortcuts/keymap";
import { keyBinding } from "../../src/shortcuts/shortcuts";

const b = (text: string): Binding => parseBinding(text)!;
const press = (key: string, mods: { ctrl?: boolean; alt?: boolean; shift?: boolean; code?: string } = {}) =>
  keyBinding(
    { key, code: mods.code ?? "", ctrlKey: !!mods.ctrl, metaKey: false, altKey: !!mods.alt, shiftKey: !!mods.shift },
    [],
  );

beforeEach(() => localStorage.clear());

describe("the action table", () => {
  it("has 87 actions with unique ids and no clashes in any layout", () => {
    expect(ACTIONS).toHaveLength(87);
    expect(new Set(ACTIONS.map((a) => a.id)).size).toBe(87);
    for (const m of [defaultMap(), layoutMap("airtable"), layoutMap("excel"), layoutMap("sheets")]) {
      const texts = Object.values(m).map(bindingText);
      expect(new Set(texts).size).toBe(texts.length);
    }
  });

  it("the default map is Airtable's without the actions layouts add, Shift+wheel kept", () => {
    const airtable = layoutMap("airtable");
    const later = [
      "edgeUp",
      "edgeDown",
      "edgeLeft",
      "edgeRight",
      "extEdgeUp",
      "extEdgeDown",
      "extEdgeLeft",
      "extEdgeRight",
      "dateToday",
      "prevTab",
      "nextTab",
      "screenLeft",
      "screenRight",
      "selectAll",
      "fillRowRight",
      "wheelSideways",
    ];
    const derived = Object.fromEntries(Object.entries(airtable).filter(([id]) => !later.includes(id)));
    derived["wheelSideways"] = b("Shift + Mouse wheel");
    expect(sameKeyMap(derived, defaultMap())).toBe(true);
  });
});

describe("matching with nothing stored", () => {
  const map = () => loadKeyMap(localStorage);
  it.each<[string, Binding, string | null]>([
    ["Ctrl+A does nothing", press("a", { ctrl: true }), null],
    ["Ctrl+Shift+A copies every cell", press("A", { ctrl: true, shift: true }), "copyAll"],
    ["Ctrl+Arrow has no binding", press("ArrowDown", { ctrl: true }), null],
    ["Shift+Space selects the row", press(" ", { shift: true }), "selectRow"],
    ["Space opens the row", press(" "), "openRow"],
    ["Ctrl+G goes to a row", press("g", { ctrl: true }), "gotoRow"],
    [
      "Shift+wheel scrolls sideways",
      { buttons: [], ctrl: false, alt: false, shift: true, key: "Wheel" },
      "wheelSideways",
    ],
    ["the middle button pans", { buttons: [], ctrl: false, alt: false, shift: false, key: "Mouse1" }, "panScroll"],
  ])("%s", (_, binding, action) => {
    expect(matchAction(map(), binding)).toBe(action);
  });

  it("a shifted symbol is read by its key position", () => {
    const m = layoutMap("excel");
    expect(matchAction(m, press("+", { ctrl: true, shift: true, code: "Equal" }))).toBe("insertRow");
  });
});

describe("loading a stored key map", () => {
  it("keeps only the earlier of two actions bound to the same key", () => {
    localStorage.setItem(KEYMAP_KEY, JSON.stringify({ search: b("Ctrl + K"), navUp: b("Ctrl + K") }));
    const m = loadKeyMap(localStorage);
    expect(bindingText(m["navUp"])).toBe("Ctrl + K");
    expect(m["search"]).toBeUndefined();
  });

  it("gives an action added later its layout key once, unless that key is taken", () => {
    localStorage.setItem(KEYMAP_KEY, JSON.stringify({ navUp: b("ArrowUp") }));
    localStorage.setItem(KEYS_STATE_KEY, JSON.stringify({ preset: "excel", sets: {}, asked: true }));
    let m = loadKeyMap(localStorage);
    expect(bindingText(m["screenLeft"])).toBe("Alt + PageUp");
    expect(JSON.parse(localStorage.getItem(KEYS_GIVEN_KEY)!)).toEqual(["wheelSideways", "screenLeft", "screenRight"]);

    localStorage.clear();
    localStorage.setItem(KEYMAP_KEY, JSON.stringify({ search: b("Alt + PageUp") }));
    localStorage.setItem(KEYS_STATE_KEY, JSON.stringify({ preset: "excel" }));
    m = loadKeyMap(localStorage);
    expect(m["screenLeft"]).toBeUndefined();
    expect(bindingText(m["search"])).toBe("Alt + PageUp");
    expect(bindingText(m["wheelSideways"])).toBe("Ctrl + Shift + Mouse wheel");
  });

  it("gives nothing to a user without a stored map, and never twice", () => {
    let m = loadKeyMap(localStorage);
    expect(m["screenLeft"]).toBeUndefined();
    expect(localStorage.getItem(KEYS_GIVEN_KEY)).toBe('["wheelSideways","screenLeft","screenRight"]');
    localStorage.setItem(KEYMAP_KEY, "{}");
    localStorage.setItem(KEYS_STATE_KEY, JSON.stringify({ preset: "airtable" }));
    m = loadKeyMap(localStorage);
    expect(m["screenLeft"]).toBeUndefined();
  });

  it("an unassigned stored binding stays unassigned; unreadable JSON leaves the defaults", () => {
    localStorage.setItem(
      KEYMAP_KEY,
      JSON.stringify({ copyCells: { buttons: [], ctrl: false, alt: false, shift: false, key: "" } }),
    );
    expect(matchAction(loadKeyMap(localStorage), press("c", { ctrl: true }))).toBeNull();
    localStorage.setItem(KEYMAP_KEY, "{oops");
    expect(sameKeyMap(loadKeyMap(localStorage), defaultMap())).toBe(true);
  });

  it("reads the layout state with its defaults", () => {
    expect(readKeysState(localStorage)).toEqual({ preset: "", sets: {}, asked: false });
    localStorage.setItem(KEYMAP_KEY, "{}");
    expect(readKeysState(localStorage).asked).toBe(true);
    localStorage.setItem(KEYS_STATE_KEY, JSON.stringify({ preset: "lotus" }));
    expect(readKeysState(localStorage)).toEqual({ preset: "", sets: {}, asked: false });
  });
});

describe("bindings written for people", () => {
  it.each<[Binding | undefined, string]>([
    [{ buttons: [], ctrl: false, alt: false, shift: true, key: "Mouse1" }, "Shift + Middle-click"],
    [{ buttons: [], ctrl: false, alt: false, shift: false, key: " " }, "Space"],
    [undefined, "Unassigned"],
    [
      { buttons: [1, 4], ctrl: true, alt: true, shift: false, key: "Mouse7" },
      "Middle-click + Mouse-Fwd + Ctrl + Alt + Mouse-Btn7",
    ],
    [{ buttons: [], ctrl: true, alt: false, shift: false, key: ";" }, "Ctrl + ;"],
    [{ buttons: [], ctrl: true, alt: false, shift: true, key: "Wheel" }, "Ctrl + Shift + Mouse wheel"],
  ])("%j → %s", (binding, text) => {
    expect(bindingText(binding)).toBe(text);
  });
});

describe("menu hints", () => {
  it("show the key of the shortcut in force, or none when it has no key", () => {
    const cases: [string, ReturnType<typeof defaultMap>, string | undefined][] = [
      ["airtable", layoutMap("airtable"), "Space"],
      ["excel", layoutMap("excel"), "Ctrl + Enter"],
      ["sheets", layoutMap("sheets"), "Ctrl + Enter"],
      ["moved by the user", { ...layoutMap("airtable"), openRow: b("Alt + O") }, "Alt + O"],
      [
        "unassigned",
        { ...layoutMap("excel"), openRow: { buttons: [], ctrl: false, alt: false, shift: false, key: "" } },
        undefined,
      ],
    ];
    for (const [what, map, want] of cases) expect(keyHint(map, "openRow"), what).toBe(want);
  });
});
