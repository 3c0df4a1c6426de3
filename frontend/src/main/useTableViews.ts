// How each table is viewed while the window is open: its sort, its selected rows, the selection on the status line.
import { useCallback, useMemo, useState } from "react";
import type { Sums } from "../grid/sums";
import { PLAIN_VIEW, type ViewParams } from "../grid/table";
import { type Sort, nextSort } from "./gridstate";

interface SelStatus {
  table: string;
  rows: number;
  sums: Sums | null;
}

// Per table while the window is open; what the grid reports is tagged with its table.
export function useTableViews() {
  const [selRows, setSelRows] = useState<Record<string, number[]>>({});
  const [sorts, setSorts] = useState<Record<string, Sort>>({});
  const [selStatus, setSelStatus] = useState<SelStatus | null>(null);

  const selectRows = useCallback((table: string, rids: number[]) => setSelRows((m) => ({ ...m, [table]: rids })), []);
  const sortBy = useCallback((table: string, col: number) => setSorts((m) => ({ ...m, [table]: nextSort(m[table] ?? null, col) })), []);
  const rowsSelected = useCallback(
    (table: string, n: number) => setSelStatus((s) => ({ table, rows: n, sums: s?.table === table ? s.sums : null })),
    [],
  );
  const sumsShown = useCallback(
    (table: string, sums: Sums | null) => setSelStatus((s) => ({ table, rows: s?.table === table ? s.rows : 0, sums })),
    [],
  );

  /** A new workspace starts every table afresh. */
  const clear = useCallback(() => {
    setSelRows({});
    setSorts({});
    setSelStatus(null);
  }, []);

  return { selRows, sorts, selStatus, selectRows, sortBy, rowsSelected, sumsShown, clear };
}

export type TableViews = ReturnType<typeof useTableViews>;

/**
 * The active table's view: the parameters its grid queries with, and its selection for the status line.
 * A hook of its own: useTableViews comes before useTables, which clears the views for a new workspace.
 */
export function useActiveView(views: TableViews, activeId: string | null, gridFilter: string) {
  const activeSort = activeId !== null ? (views.sorts[activeId] ?? null) : null;
  const activeView = useMemo<ViewParams>(() => ({ ...PLAIN_VIEW, sort: activeSort, filter: gridFilter || null }), [activeSort, gridFilter]);
  const status = activeId !== null && views.selStatus?.table === activeId ? views.selStatus : null;
  return { activeView, status };
}
