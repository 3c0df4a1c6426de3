// The main screen's key and mouse dispatcher: the key map is loaded once and kept in
// memory; matched actions go to the runner it is given.
import { useEffect, useRef } from "react";
import { type KeyMap, loadKeyMap, saveKeyMap } from "./keymap";
import { type FreeKey, installShortcuts } from "./shortcuts";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function useShortcuts(
  run: (action: string) => void,
  paused: () => boolean = () => false,
  free?: (k: FreeKey) => boolean,
) {
  const map = useRef<KeyMap | null>(null);
  if (map.current === null) {
    const s = storage();
    map.current = s ? loadKeyMap(s) : loadKeyMap(new MemoryStorage());
  }
  const runRef = useRef(run);
  runRef.current = run;
  const pausedRef = useRef(paused);
  pausedRef.current = paused;
  const freeRef = useRef(free);
  freeRef.current = free;
  useEffect(
    () =>
      installShortcuts(document, {
        keymap: () => map.current!,
        run: (id) => runRef.current(id),
        paused: () => pausedRef.current(),
        free: (k) => freeRef.current?.(k) ?? false,
        inGrid: (el) => !!el?.closest("[data-grid]"),
      }),
    [],
  );
  return {
    keymap: () => map.current!,
    /** The shortcut editor's new map: used at once and saved. */
    replace(m: KeyMap) {
      map.current = m;
      const s = storage();
      if (s) saveKeyMap(s, m);
    },
  };
}

/** Stands in when the page may not use local storage. */
class MemoryStorage implements Storage {
  private m = new Map<string, string>();
  get length() {
    return this.m.size;
  }
  clear() {
    this.m.clear();
  }
  getItem(k: string) {
    return this.m.get(k) ?? null;
  }
  key(i: number) {
    return [...this.m.keys()][i] ?? null;
  }
  removeItem(k: string) {
    this.m.delete(k);
  }
  setItem(k: string, v: string) {
    this.m.set(k, v);
  }
}
