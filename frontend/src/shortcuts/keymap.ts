// Bindings, key maps and what is stored of them. A binding is one key or mouse
// button with its modifiers and any mouse buttons already held.
import { ACTIONS, GIVEN_LATER, type LayoutId } from "./actions";

export interface Binding {
  /** Mouse buttons already held, ascending; only 1 and 3 and above are counted. */
  buttons: number[];
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  /** Key name as the page reports it (one character in lower case), "Mouse{n}" or "Wheel"; "" is unassigned. */
  key: string;
}

export type KeyMap = Record<string, Binding>;

export const KEYMAP_KEY = "kelvra_keymap_v1";
export const KEYS_STATE_KEY = "kelvra_keys_v2";
export const KEYS_GIVEN_KEY = "kelvra_keys_given";

export interface KeysState {
  preset: LayoutId | "";
  sets: Record<string, KeyMap>;
  asked: boolean;
}

const PEOPLE_KEY: Record<string, string> = {
  "Mouse wheel": "Wheel",
  "Left-click": "Mouse0",
  "Middle-click": "Mouse1",
  "Right-click": "Mouse2",
  "Mouse-Back": "Mouse3",
  "Mouse-Fwd": "Mouse4",
  Space: " ",
};

/** Reads "Ctrl + Shift + ArrowUp" as the table writes it; "" is no binding. */
export function parseBinding(text: string): Binding | null {
  if (text === "") return null;
  const parts = text.split(" + ");
  const b: Binding = { buttons: [], ctrl: false, alt: false, shift: false, key: "" };
  const last = parts.pop()!;
  for (const p of parts) {
    if (p === "Ctrl") b.ctrl = true;
    else if (p === "Alt") b.alt = true;
    else if (p === "Shift") b.shift = true;
    else throw new Error(`unknown modifier ${p}`);
  }
  b.key = PEOPLE_KEY[last] ?? (last.length === 1 ? last.toLowerCase() : last);
  return b;
}

export function sameBinding(a: Binding | undefined, b: Binding | undefined): boolean {
  if (!a || !b) return a === b;
  return (
    a.key === b.key &&
    a.ctrl === b.ctrl &&
    a.alt === b.alt &&
    a.shift === b.shift &&
    a.buttons.length === b.buttons.length &&
    a.buttons.every((x, i) => x === b.buttons[i])
  );
}

function assigned(b: Binding | undefined): b is Binding {
  return !!b && b.key !== "";
}

/** Same when every action bound in either is bound equally in both. */
export function sameKeyMap(a: KeyMap, b: KeyMap): boolean {
  const ids = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const id of ids) {
    const x = a[id];
    const y = b[id];
    if (!assigned(x) && !assigned(y)) continue;
    if (!sameBinding(x, y)) return false;
  }
  return true;
}

function mapOf(pick: (keys: (typeof ACTIONS)[number]["keys"]) => string): KeyMap {
  const m: KeyMap = {};
  for (const a of ACTIONS) {
    const b = parseBinding(pick(a.keys));
    if (b) m[a.id] = b;
  }
  return m;
}

export function layoutMap(id: LayoutId): KeyMap {
  return mapOf((k) => k[id]);
}

export function defaultMap(): KeyMap {
  return mapOf((k) => k.base);
}

function mouseName(n: number): string {
  return ["Left-click", "Middle-click", "Right-click", "Mouse-Back", "Mouse-Fwd"][n] ?? `Mouse-Btn${n}`;
}

function heldName(n: number): string {
  return n === 1 ? "Middle-click" : n === 3 ? "Mouse-Back" : n === 4 ? "Mouse-Fwd" : `Mouse-Btn${n}`;
}

/** A binding written for people. */
export function bindingText(b: Binding | undefined | null): string {
  if (!b || b.key === "") return "Unassigned";
  const parts = b.buttons.map(heldName);
  if (b.ctrl) parts.push("Ctrl");
  if (b.alt) parts.push("Alt");
  if (b.shift) parts.push("Shift");
  let key = b.key;
  if (key === "Wheel") key = "Mouse wheel";
  else if (/^Mouse\d+$/.test(key)) key = mouseName(Number(key.slice(5)));
  else if (key === " ") key = "Space";
  else if ([...key].length === 1) key = key.toUpperCase();
  parts.push(key);
  return parts.join(" + ");
}

/** The key an action has in the map, as a menu's hint shows it; none when it has no key. */
export function keyHint(map: KeyMap, id: string): string | undefined {
  const b = map[id];
  return b && b.key !== "" ? bindingText(b) : undefined;
}

/** A stored binding, strictly: anything else is dropped. */
function readBinding(v: unknown): Binding | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o["key"] !== "string") return null;
  const buttons = Array.isArray(o["buttons"]) ? o["buttons"].filter((x): x is number => Number.isInteger(x)) : [];
  return {
    buttons: [...buttons].sort((x, y) => x - y),
    ctrl: o["ctrl"] === true,
    alt: o["alt"] === true,
    shift: o["shift"] === true,
    key: o["key"],
  };
}

/** An action whose binding equals one met earlier in table order loses it. */
export function removeClashes(map: KeyMap): KeyMap {
  const out: KeyMap = { ...map };
  const seen: Binding[] = [];
  for (const a of ACTIONS) {
    const b = out[a.id];
    if (!assigned(b)) continue;
    if (seen.some((s) => sameBinding(s, b))) delete out[a.id];
    else seen.push(b);
  }
  return out;
}

function readJson(storage: Storage, key: string): unknown {
  const text = storage.getItem(key);
  return text === null ? undefined : JSON.parse(text);
}

export function readKeysState(storage: Storage): KeysState {
  const state: KeysState = { preset: "", sets: {}, asked: false };
  try {
    const raw = readJson(storage, KEYS_STATE_KEY);
    if (raw === undefined) {
      state.asked = storage.getItem(KEYMAP_KEY) !== null;
      return state;
    }
    if (raw && typeof raw === "object") {
      const o = raw as Record<string, unknown>;
      if (o["preset"] === "airtable" || o["preset"] === "excel" || o["preset"] === "sheets") state.preset = o["preset"];
      if (o["sets"] && typeof o["sets"] === "object") state.sets = o["sets"] as Record<string, KeyMap>;
      state.asked = o["asked"] === true;
    }
  } catch {
    /* unreadable: the defaults stand */
  }
  return state;
}

/** The key map in use, as the main screen loads it at start. */
export function loadKeyMap(storage: Storage): KeyMap {
  let map = defaultMap();
  try {
    const raw = readJson(storage, KEYMAP_KEY);
    const stored = raw && typeof raw === "object" && !Array.isArray(raw) ? (raw as Record<string, unknown>) : null;
    const known = new Set(ACTIONS.map((a) => a.id));
    if (stored) {
      for (const [id, v] of Object.entries(stored)) {
        const b = readBinding(v);
        if (known.has(id) && b) map[id] = b;
      }
    }
    const givenRaw = readJson(storage, KEYS_GIVEN_KEY);
    const given: string[] = Array.isArray(givenRaw) ? givenRaw.filter((x): x is string => typeof x === "string") : [];
    const preset = readKeysState(storage).preset;
    for (const id of GIVEN_LATER) {
      if (given.includes(id) || !stored || !preset) continue;
      const b = layoutMap(preset)[id];
      if (!b || Object.prototype.hasOwnProperty.call(stored, id)) continue;
      if (Object.entries(map).some(([other, ob]) => other !== id && sameBinding(ob, b))) continue;
      map[id] = b;
    }
    map = removeClashes(map);
    const grown = [...given, ...GIVEN_LATER.filter((id) => !given.includes(id))];
    storage.setItem(KEYS_GIVEN_KEY, JSON.stringify(grown));
  } catch {
    /* what was built so far stands */
  }
  return removeClashes(map);
}

export function saveKeyMap(storage: Storage, map: KeyMap): void {
  try {
    storage.setItem(KEYMAP_KEY, JSON.stringify(map));
  } catch {
    /* storage refused: the map stays for this session */
  }
}

export function saveKeysState(storage: Storage, state: KeysState): void {
  try {
    storage.setItem(KEYS_STATE_KEY, JSON.stringify(state));
  } catch {
    /* storage refused */
  }
}

/** The first action, in table order, bound to this binding. */
export function matchAction(map: KeyMap, b: Binding): string | null {
  for (const a of ACTIONS) {
    const x = map[a.id];
    if (assigned(x) && sameBinding(x, b)) return a.id;
  }
  return null;
}
