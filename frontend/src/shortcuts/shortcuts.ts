// Key and mouse presses of the whole page → the action they are bound to.
import { GRID_LISTENED } from "./actions";
import { type Binding, type KeyMap, matchAction } from "./keymap";
import { isTab } from "../ui/keys";

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta"]);

// With Shift held most layouts report the shifted character ("+" for "="); the key
// tables name the unshifted one, so those keys are read from their position.
const SHIFTED_BY_CODE: Record<string, string> = {
  Equal: "=",
  Minus: "-",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Backslash: "\\",
  BracketLeft: "[",
  BracketRight: "]",
  Backquote: "`",
};

/** Mouse buttons held now: the middle button and 3 and above. */
export class HeldButtons {
  private held = new Set<number>();
  press(button: number): void {
    if (button === 1 || button >= 3) this.held.add(button);
  }
  release(button: number): void {
    this.held.delete(button);
  }
  clear(): void {
    this.held.clear();
  }
  list(except?: number): number[] {
    return [...this.held].filter((b) => b !== except).sort((a, b) => a - b);
  }
}

type KeyLike = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">;
type MouseLike = Pick<MouseEvent, "button" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">;

export function keyName(e: Pick<KeyboardEvent, "key" | "code" | "shiftKey">): string {
  if (isTab(e)) return "Tab";
  if (e.shiftKey && SHIFTED_BY_CODE[e.code]) return SHIFTED_BY_CODE[e.code]!;
  if (e.shiftKey && /^Digit\d$/.test(e.code)) return e.code.slice(5);
  return [...e.key].length === 1 ? e.key.toLowerCase() : e.key;
}

export function keyBinding(e: KeyLike, held: number[]): Binding {
  return { buttons: held, ctrl: e.ctrlKey || e.metaKey, alt: e.altKey, shift: e.shiftKey, key: keyName(e) };
}

export function mouseBinding(e: MouseLike, held: number[]): Binding {
  return { buttons: held, ctrl: e.ctrlKey || e.metaKey, alt: e.altKey, shift: e.shiftKey, key: `Mouse${e.button}` };
}

/** Inputs, text areas, choice lists and editable elements keep their keys. */
export function isTyping(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") return true;
  return (el as HTMLElement).isContentEditable || el.closest("[contenteditable=''],[contenteditable='true']") !== null;
}

/** What a key the map leaves free does, as in a spreadsheet: a grid action, or typing over the cell. */
export type FreeKey = string | { type: string };

/** Keys no action is bound to: Backspace clears, Enter moves down, Tab moves right, PgDn moves a page,
 *  Ctrl+X cuts, and a printable character starts an edit with itself. */
export function spreadsheetKey(e: KeyLike): FreeKey | null {
  const ctrl = e.ctrlKey || e.metaKey;
  if (ctrl && !e.altKey) return keyName(e) === "x" && !e.shiftKey ? "cutCells" : null;
  if (ctrl || e.altKey) return null;
  if (isTab(e)) return e.shiftKey ? "navLeft" : "navRight";
  switch (e.key) {
    case "Backspace":
      return e.shiftKey ? null : "deleteContents";
    case "Enter":
      return e.shiftKey ? "navUp" : "navDown";
    case "PageDown":
      return e.shiftKey ? "extPageDown" : "pageDown";
    case "PageUp":
      return e.shiftKey ? "extPageUp" : "pageUp";
  }
  // "/" is the main screen's own key: it opens the last tool's search.
  return [...e.key].length === 1 && e.key !== "/" ? { type: e.key } : null;
}

export interface ShortcutHost {
  keymap: () => KeyMap;
  run: (action: string) => void;
  /** A key no action took, with the focus on the page or the grid; true when it was used. */
  free?: (k: FreeKey) => boolean;
  /** The shortcut editor is open: nothing is matched. */
  paused: () => boolean;
  /** Whether an element lies inside the grid. */
  inGrid: (el: Element | null) => boolean;
}

/** Listens on the whole document, before other handlers; returns the function that stops it. */
export function installShortcuts(doc: Document, host: ShortcutHost): () => void {
  const held = new HeldButtons();
  let lastPressInGrid = false;

  const onKey = (e: KeyboardEvent) => {
    if (host.paused() || MODIFIER_KEYS.has(e.key)) return;
    const target = (e.target as Element | null) ?? doc.activeElement;
    if (isTyping(target) || isTyping(doc.activeElement)) return;
    if ((e.key === "Enter" || e.key === " ") && target?.closest("button,a,summary")) return;
    const ctrl = e.ctrlKey || e.metaKey;
    if (ctrl && !e.altKey && keyName(e) === "c") {
      const text = doc.getSelection()?.toString() ?? "";
      if (text !== "" && !lastPressInGrid) return;
    }
    const id = matchAction(host.keymap(), keyBinding(e, held.list()));
    if (!id) {
      const active = doc.activeElement;
      const onPage = !active || active === doc.body || active === doc.documentElement || host.inGrid(active);
      const k = onPage && held.list().length === 0 ? spreadsheetKey(e) : null;
      if (k !== null && host.free?.(k)) {
        e.preventDefault();
        e.stopPropagation();
      }
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    if (!GRID_LISTENED.has(id)) host.run(id);
  };

  const leftToElement = (el: Element | null) =>
    !!el?.closest("[data-row-num],[data-col-head],[data-section],[data-add-row],[data-tab]");

  const onDown = (e: MouseEvent) => {
    const target = e.target as Element | null;
    lastPressInGrid = host.inGrid(target);
    const others = held.list(e.button);
    held.press(e.button);
    if (e.button === 1 || e.button >= 3) e.preventDefault();
    if (host.paused() || isTyping(target)) return;
    if (e.button === 2 && leftToElement(target)) return;
    const id = matchAction(host.keymap(), mouseBinding(e, others));
    if (!id) return;
    e.preventDefault();
    if (!GRID_LISTENED.has(id)) host.run(id);
  };
  const onUp = (e: MouseEvent) => {
    held.release(e.button);
    // The back and forward buttons never navigate the page.
    if (e.button >= 3) e.preventDefault();
  };
  const onBlur = () => held.clear();
  const onMenu = (e: MouseEvent) => {
    if (!isTyping(e.target as Element | null)) e.preventDefault();
  };

  doc.addEventListener("keydown", onKey, true);
  doc.addEventListener("mousedown", onDown, true);
  doc.addEventListener("mouseup", onUp, true);
  doc.addEventListener("contextmenu", onMenu, true);
  doc.defaultView?.addEventListener("blur", onBlur);
  return () => {
    doc.removeEventListener("keydown", onKey, true);
    doc.removeEventListener("mousedown", onDown, true);
    doc.removeEventListener("mouseup", onUp, true);
    doc.removeEventListener("contextmenu", onMenu, true);
    doc.defaultView?.removeEventListener("blur", onBlur);
  };
}
