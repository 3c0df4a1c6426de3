// How each table is viewed while the window is open: sort, conditions, grouping, mode, month, selected rows, the status line.
import { useCallback, useMemo, useState } from "react";
import type { FieldDef } from "../fields/kinds";
import type { Sums } from "../grid/sums";
import { type Cond, type DatasetInfo, PLAIN_VIEW, type ViewParams, isComparison } from "../base/table";
import type { TotalOp } from "../grid/totals";
import type { Mode } from "../views/savedViews";
import { type Sort, nextSort } from "./gridstate";

/** A table's grouping while the window is open: its folded groups clear when the grouping changes. */
export interface Grouping {
  column: string;
  by: string;
  folded: string[];
}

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
  const [conds, setCondsMap] = useState<Record<string, Cond[]>>({});
  const [groups, setGroups] = useState<Record<string, Grouping | null>>({});
  const [modes, setModes] = useState<Record<string, Mode>>({});
  const [months, setMonths] = useState<Record<string, string>>({});

  const setConds = useCallback((table: string, c: Cond[]) => setCondsMap((m) => ({ ...m, [table]: c })), []);
  const setGroup = useCallback(
    (table: string, g: { column: string; by: string } | null) =>
      setGroups((m) => ({ ...m, [table]: g ? { column: g.column, by: g.by, folded: [] } : null })),
    [],
  );
  const toggleFold = useCallback(
    (table: string, key: string) =>
      setGroups((m) => {
        const g = m[table];
        if (!g) return m;
        const folded = g.folded.includes(key) ? g.folded.filter((k) => k !== key) : [...g.folded, key];
        return { ...m, [table]: { ...g, folded } };
      }),
    [],
  );
  const setMode = useCallback((table: string, mode: Mode) => setModes((m) => ({ ...m, [table]: mode })), []);
  const setMonth = useCallback((table: string, month: string) => setMonths((m) => ({ ...m, [table]: month })), []);
  const setSort = useCallback((table: string, sort: Sort) => setSorts((m) => ({ ...m, [table]: sort })), []);

  const selectRows = useCallback((table: string, rids: number[]) => setSelRows((m) => ({ ...m, [table]: rids })), []);
  const sortBy = useCallback(
    (table: string, col: number) => setSorts((m) => ({ ...m, [table]: nextSort(m[table] ?? null, col) })),
    [],
  );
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
    setCondsMap({});
    setGroups({});
    setModes({});
    setMonths({});
  }, []);

  return {
    selRows,
    sorts,
    selStatus,
    conds,
    groups,
    modes,
    months,
    selectRows,
    sortBy,
    setSort,
    setConds,
    setGroup,
    toggleFold,
    setMode,
    setMonth,
    rowsSelected,
    sumsShown,
    clear,
  };
}

export type TableViews = ReturnType<typeof useTableViews>;

/**
 * The active table's view: the parameters its grid queries with, and its selection for the status line.
 * A hook of its own: useTableViews comes before useTables, which clears the views for a new workspace.
 */
export function useActiveView(
  views: TableViews,
  table: DatasetInfo | null,
  gridFilter: string,
  fields: Record<string, FieldDef> | undefined,
  totals: Record<string, TotalOp> | undefined,
) {
  const activeId = table?.id ?? null;
  const activeSort = activeId !== null ? (views.sorts[activeId] ?? null) : null;
  const conds = activeId !== null ? views.conds[activeId] : undefined;
  const grouping = activeId !== null ? views.groups[activeId] : undefined;
  const mode: Mode = activeId !== null && table && !isComparison(table) ? (views.modes[activeId] ?? "grid") : "grid";
  const activeView = useMemo<ViewParams>(() => {
    const cols = new Set((table?.columns ?? []).map((c) => c.name));
    const g = grouping && mode === "grid" && cols.has(grouping.column) ? grouping : null;
    return {
      ...PLAIN_VIEW,
      sort: activeSort,
      filter: gridFilter || null,
      conds: (conds ?? []).filter((c) => cols.has(c.column)),
      group: g ? groupOf(g, fields, totals) : null,
    };
  }, [activeSort, gridFilter, conds, grouping, mode, table, fields, totals]);
  const status = activeId !== null && views.selStatus?.table === activeId ? views.selStatus : null;
  return { activeView, status, mode };
}

/** What the grid reads a grouping with: a choice column's options give the order, the totals give the sums. */
export function groupOf(
  g: Grouping,
  fields: Record<string, FieldDef> | undefined,
  totals: Record<string, TotalOp> | undefined,
): ViewParams["group"] {
  const def = fields?.[g.column];
  const order = def && (def.kind ?? "").trim() === "choice" ? [...(def.options ?? [])] : [];
  const sums = Object.entries(totals ?? {})
    .filter(([, op]) => typeof op === "string" && op !== "none")
    .map(([column, op]) => ({ column, op: String(op) }));
  return { column: g.column, by: g.by, order, folded: [...g.folded], sums };
}
