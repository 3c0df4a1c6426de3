// The search field's text, the filter it settles into for the active table, and its match counts per table.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";

const FILTER_SETTLE_MS = 200;

/** Looked-up values a table was opened with: its label, and the filter they make (pieces joined by U+001F). */
export interface LookupChip {
  label: string;
  expr: string;
}

/**
 * The text as typed. Only the field itself follows it key by key: drawing the whole screen again on every key
 * made typing lag on a big table.
 */
export class TypedText {
  private text = "";
  private readonly seen = new Set<() => void>();
  get = (): string => this.text;
  subscribe = (f: () => void): (() => void) => {
    this.seen.add(f);
    return () => this.seen.delete(f);
  };
  set(t: string): void {
    if (t === this.text) return;
    this.text = t;
    for (const f of [...this.seen]) f();
  }
}

/** The typed text, drawn again on each key. */
export function useTyped(typed: TypedText): string {
  return useSyncExternalStore(typed.subscribe, typed.get);
}

export function useSearch() {
  const [counts, setCounts] = useState<Record<string, number>>({});
  const [typed] = useState(() => new TypedText());
  const [chip, setChip] = useState<LookupChip | null>(null);
  const hasChip = useRef(false);
  hasChip.current = chip !== null;
  // The search text filters the active table; it settles first so a big table isn't recounted per keystroke.
  const [settled, setSettled] = useState("");
  const settle = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const setText = useCallback(
    (t: string) => {
      typed.set(t);
      clearTimeout(settle.current);
      if (t.trim() === "") setSettled("");
      else settle.current = setTimeout(() => setSettled(t), FILTER_SETTLE_MS);
    },
    [typed],
  );
  useEffect(() => () => clearTimeout(settle.current), []);
  // While the chip is set its expression filters the table in place of the search text.
  const gridFilter = chip ? chip.expr : settled;

  /** A new search text replaces the chip. */
  const setSearchText = useCallback(
    (t: string) => {
      if (hasChip.current) setChip(null);
      setText(t);
    },
    [setText],
  );

  /** Filters by looked-up values under their label, with the search field emptied. */
  const showLookup = useCallback(
    (c: LookupChip) => {
      setText("");
      setChip(c);
    },
    [setText],
  );

  /** A new workspace starts with no search. */
  const clear = useCallback(() => {
    setText("");
    setChip(null);
    setCounts({});
  }, [setText]);

  return {
    typed,
    settled,
    setSearchText,
    gridFilter,
    counts,
    setCounts,
    clear,
    chip,
    showLookup,
    clearChip: useCallback(() => setChip(null), []),
  };
}

export type SearchState = ReturnType<typeof useSearch>;
