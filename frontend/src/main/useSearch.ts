// The search field's text, the filter it settles into for the active table, and its match counts per table.
import { useCallback, useEffect, useState } from "react";

const FILTER_SETTLE_MS = 200;

export function useSearch() {
  const [counts, setCounts] = useState<Record<string, number>>({});
  const [searchText, setSearchText] = useState("");
  // The search text filters the active table; it settles first so a big table isn't recounted per keystroke.
  const [gridFilter, setGridFilter] = useState("");
  useEffect(() => {
    if (searchText.trim() === "") {
      setGridFilter("");
      return;
    }
    const t = setTimeout(() => setGridFilter(searchText), FILTER_SETTLE_MS);
    return () => clearTimeout(t);
  }, [searchText]);

  /** A new workspace starts with no search. */
  const clear = useCallback(() => {
    setSearchText("");
    setCounts({});
  }, []);

  return { searchText, setSearchText, gridFilter, counts, setCounts, clear };
}

export type SearchState = ReturnType<typeof useSearch>;
