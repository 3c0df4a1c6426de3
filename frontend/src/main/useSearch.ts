// The search field's text, the filter it settles into for the active table, and its match counts per table.
import { useCallback, useEffect, useState } from "react";

const FILTER_SETTLE_MS = 200;

/** Looked-up values a table was opened with: its label, and the filter they make (pieces joined by U+001F). */
export interface LookupChip {
  label: string;
  expr: string;
}

export function useSearch() {
  const [counts, setCounts] = useState<Record<string, number>>({});
  const [searchText, setText] = useState("");
  const [chip, setChip] = useState<LookupChip | null>(null);
  // The search text filters the active table; it settles first so a big table isn't recounted per keystroke.
  const [settled, setSettled] = useState("");
  useEffect(() => {
    if (searchText.trim() === "") {
      setSettled("");
      return;
    }
    const t = setTimeout(() => setSettled(searchText), FILTER_SETTLE_MS);
    return () => clearTimeout(t);
  }, [searchText]);
  // While the chip is set its expression filters the table in place of the search text.
  const gridFilter = chip ? chip.expr : settled;

  /** A new search text replaces the chip. */
  const setSearchText = useCallback((t: string) => {
    setChip(null);
    setText(t);
  }, []);

  /** Filters by looked-up values under their label, with the search field emptied. */
  const showLookup = useCallback((c: LookupChip) => {
    setText("");
    setChip(c);
  }, []);

  /** A new workspace starts with no search. */
  const clear = useCallback(() => {
    setText("");
    setChip(null);
    setCounts({});
  }, []);

  return { searchText, settled, setSearchText, gridFilter, counts, setCounts, clear, chip, showLookup, clearChip: useCallback(() => setChip(null), []) };
}

export type SearchState = ReturnType<typeof useSearch>;
