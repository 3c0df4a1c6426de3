// The totals row's figures: each column's total choice, and the column statistics read 250 ms after the last change.
import { type Dispatch, type SetStateAction, useEffect, useMemo, useState } from "react";
import type { Api } from "../api";
import { type FieldDef, type FieldKind, kindOf } from "../fields/kinds";
import { type ColStats, type TotalOp, totalFor } from "./totals";
import type { ColumnInfo, ViewParams } from "../base/table";

/** The menu of total choices, open under an underlying column. */
export type TotalMenu = { col: number; x: number; y: number } | null;

export interface Totals {
  /** Field kinds by column name. */
  kinds: Record<string, FieldKind>;
  /** The total of each underlying column; "none" for no total. */
  totalOps: TotalOp[];
  /** Statistics by underlying column; null while being read. */
  stats: Map<number, ColStats> | null;
  showTotals: boolean;
  totalMenu: TotalMenu;
  setTotalMenu: Dispatch<SetStateAction<TotalMenu>>;
}

export function useTotals(a: {
  api: Api;
  tableId: string;
  view: ViewParams;
  reload: number;
  comparison: boolean;
  cols: readonly ColumnInfo[];
  fields: Record<string, FieldDef>;
  kinds: Record<string, FieldKind> | undefined;
  totalChoices: Record<string, unknown> | undefined;
  /** The view's count is in: its statistics are asked after the first page, which the count lets go first. */
  counted?: boolean;
}): Totals {
  const { api, tableId, view, reload, comparison, cols, fields, totalChoices } = a;
  const counted = a.counted ?? true;
  const kinds = useMemo(() => {
    if (a.kinds) return a.kinds;
    const k: Record<string, FieldKind> = {};
    for (const [name, d] of Object.entries(fields)) k[name] = kindOf(d);
    return k;
  }, [a.kinds, fields]);
  const totalOps = useMemo(
    () => cols.map((col) => totalFor(totalChoices?.[col.name], kinds[col.name] ?? null, col.type)),
    [cols, kinds, totalChoices],
  );
  const [stats, setStats] = useState<Map<number, ColStats> | null>(null);
  const [totalMenu, setTotalMenu] = useState<TotalMenu>(null);
  const wantedTotals = totalOps.flatMap((op, i) => (op === "none" ? [] : [i]));
  const totalsKey = JSON.stringify([tableId, wantedTotals, view.filter, view.conds, reload]);
  useEffect(() => {
    if (comparison || wantedTotals.length === 0) return;
    let live = true;
    setStats(null);
    if (!counted) return;
    const t = setTimeout(() => {
      api
        .columnStats({
          id: tableId,
          cols: wantedTotals,
          filter: (view.filter ?? "").trim() ? view.filter : null,
          conds: view.conds,
        })
        .then(
          (ans: unknown) => {
            if (!live) return;
            const m = new Map<number, ColStats>();
            for (const s of Array.isArray(ans) ? (ans as ColStats[]) : []) m.set(s.col, s);
            setStats(m);
          },
          () => live && setStats(new Map()),
        );
    }, 250);
    return () => {
      live = false;
      clearTimeout(t);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; api, comparison, tableId, view.conds, view.filter, wantedTotals read as they stand then
  }, [totalsKey, counted]);
  const showTotals = !comparison && wantedTotals.length > 0 && stats?.size !== 0;
  return { kinds, totalOps, stats, showTotals, totalMenu, setTotalMenu };
}
