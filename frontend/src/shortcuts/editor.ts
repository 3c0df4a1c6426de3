// What the shortcut editor decides: taking a recorded binding, layouts and saved sets, the offer of a usual key, search.
import { ACTIONS, LAYOUTS, type LayoutId } from "./actions";
import {
  type Binding,
  bindingText,
  defaultMap,
  type KeyMap,
  type KeysState,
  layoutMap,
  removeClashes,
  sameBinding,
  sameKeyMap,
} from "./keymap";

const label = (id: string) => ACTIONS.find((a) => a.id === id)?.label ?? id;
const bound = (b: Binding | undefined): b is Binding => !!b && b.key !== "";

export const TOO_MANY = "Use at most 2 modifiers — try again";

/** Held buttons and modifiers together may be at most two. */
export function tooManyModifiers(b: Binding): boolean {
  return b.buttons.length + (b.ctrl ? 1 : 0) + (b.alt ? 1 : 0) + (b.shift ? 1 : 0) > 2;
}

/** The action takes the binding; every other action holding it loses it. */
export function assign(map: KeyMap, id: string, b: Binding): { map: KeyMap; note: string } {
  const out: KeyMap = {};
  const lost: string[] = [];
  for (const [k, v] of Object.entries(map)) {
    if (k !== id && bound(v) && sameBinding(v, b)) lost.push(k);
    else out[k] = v;
  }
  out[id] = b;
  const order = ACTIONS.map((a) => a.id);
  lost.sort((x, y) => order.indexOf(x) - order.indexOf(y));
  return { map: out, note: lost.length ? `“${bindingText(b)}” reassigned from: ${lost.map(label).join(", ")}` : "" };
}

export type Current = { kind: "layout"; id: LayoutId } | { kind: "set"; name: string } | null;

export function currentOf(map: KeyMap, state: KeysState): Current {
  const l = LAYOUTS.find((x) => sameKeyMap(removeClashes(layoutMap(x.id)), map));
  if (l) return { kind: "layout", id: l.id };
  const s = Object.entries(state.sets).find(([, m]) => sameKeyMap(m, map));
  return s ? { kind: "set", name: s[0] } : null;
}

export const WHERE_I_WAS = "Where I was";

/** Puts a layout or a saved set in use; a map that matched neither is kept as "Where I was" first. */
export function switchTo(
  map: KeyMap,
  state: KeysState,
  target: Current & {},
): { map: KeyMap; state: KeysState; note: string } {
  const next = removeClashes(target.kind === "layout" ? layoutMap(target.id) : { ...(state.sets[target.name] ?? {}) });
  let sets = state.sets;
  let kept = false;
  if (currentOf(map, state) === null) {
    sets = { ...sets, [WHERE_I_WAS]: map };
    kept = true;
  }
  const preset = target.kind === "layout" ? target.id : (target.name as LayoutId);
  const name = target.kind === "layout" ? LAYOUTS.find((l) => l.id === target.id)!.name : target.name;
  const note =
    target.kind === "layout"
      ? `${name} keys are on.${kept ? ` The keys you had are saved as “${WHERE_I_WAS}”.` : ""}`
      : `“${name}” is back on.`;
  return { map: next, state: { ...state, sets, preset, asked: true }, note };
}

/** "My keys", then "My keys 2", "My keys 3"… the first not taken. */
export function nextSetName(sets: Record<string, unknown>): string {
  if (!Object.prototype.hasOwnProperty.call(sets, "My keys")) return "My keys";
  for (let n = 2; ; n++) if (!Object.prototype.hasOwnProperty.call(sets, `My keys ${n}`)) return `My keys ${n}`;
}

export function saveSet(map: KeyMap, state: KeysState, name: string): { state: KeysState; note: string } {
  return {
    state: { ...state, sets: { ...state.sets, [name]: map }, preset: name as LayoutId, asked: true },
    note: `Saved as “${name}”. Try a preset whenever you like — this comes back with one press.`,
  };
}

export function forgetSet(state: KeysState, name: string): KeysState {
  const sets = { ...state.sets };
  delete sets[name];
  return { ...state, sets, preset: (state.preset as string) === name ? "" : state.preset };
}

export interface Offer {
  id: string;
  other: string;
  key: Binding;
  text: string;
  button: string;
}

/** The first action without a key whose usual key another action now holds. */
export function offerOf(map: KeyMap): Offer | null {
  const defaults = defaultMap();
  for (const a of ACTIONS) {
    const d = defaults[a.id];
    if (bound(map[a.id]) || !bound(d)) continue;
    const other = ACTIONS.find((o) => o.id !== a.id && bound(map[o.id]) && sameBinding(map[o.id], d));
    if (!other) continue;
    const key = bindingText(d);
    return {
      id: a.id,
      other: other.id,
      key: d,
      text: `${a.label} is new and has no key. ${key} would be its usual one, but you have it on “${other.label}”.`,
      button: `Give it ${key}`,
    };
  }
  return null;
}

export function giveOffer(map: KeyMap, o: Offer): { map: KeyMap; note: string } {
  const out: KeyMap = { ...map, [o.id]: o.key };
  delete out[o.other];
  const own = defaultMap()[o.other];
  const free = bound(own) && !Object.values(out).some((b) => bound(b) && sameBinding(b, own));
  if (free) out[o.other] = own;
  const tail = free ? `moved to ${bindingText(own)}` : "has no key now — press Set to give it one";
  return { map: out, note: `“${label(o.id)}” is on ${bindingText(o.key)}. “${label(o.other)}” ${tail}.` };
}

/** The actions the search and the pill let through, in table order. */
export function shownActions(map: KeyMap, search: string, unassignedOnly: boolean) {
  const q = search.trim().toLowerCase();
  return ACTIONS.filter((a) => {
    if (unassignedOnly && bound(map[a.id])) return false;
    if (!q) return true;
    return [a.label, a.hint ?? "", a.group, bindingText(map[a.id])].join("\n").toLowerCase().includes(q);
  });
}

export function nothingMatches(search: string, unassignedOnly: boolean): string {
  return `Nothing matches “${search.trim()}”${unassignedOnly ? " that is still unassigned" : ""}. Try a word from the action, or the keys themselves.`;
}

export function footer(c: Current): [string, string] {
  if (c?.kind === "layout") {
    const l = LAYOUTS.find((x) => x.id === c.id)!;
    return [`${l.name} keys.`, l.blurb];
  }
  const tail = "Save it under a name and you can always come back to it.";
  return c?.kind === "set" ? [`“${c.name}” — your own saved keys.`, tail] : ["Your own mix.", tail];
}
