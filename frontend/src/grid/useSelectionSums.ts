// The sums of the selection for the status line, 200 ms after it last changed; an older answer is dropped.
import { useEffect } from "react";
import type { Api } from "../api";
import type { Page } from "../base/page";
import { type Selection, allRanges, rowsCovered } from "./selection";
import { type Sums, selectionSums } from "./sums";
import { type ColumnInfo, type ViewParams, pageReq } from "../base/table";

export function useSelectionSums(a: {
  api: Api;
  tableId: string;
  view: ViewParams;
  reload: number;
  sel: Selection;
  cols: readonly ColumnInfo[];
  shown: readonly number[];
  sensitive: readonly string[] | undefined;
  onSums: ((s: Sums | null) => void) | undefined;
  onRowsSelected: ((n: number) => void) | undefined;
}): void {
  const { api, tableId, view, reload, sel, cols, shown, sensitive, onSums, onRowsSelected } = a;
  const selKey = JSON.stringify([allRanges(sel), tableId, reload]);
  useEffect(() => {
    onRowsSelected?.(rowsCovered(sel));
    if (!onSums) return;
    let live = true;
    const t = setTimeout(() => {
      selectionSums(
        allRanges(sel),
        (from, n) => api.queryPage(pageReq(tableId, view, from, n)) as Promise<Page>,
        (c) => (sensitive ?? []).includes(cols[shown[c] ?? -1]?.name ?? ""),
      ).then(
        (s) => live && onSums?.(s),
        () => live && onSums?.(null),
      );
    }, 200);
    return () => {
      live = false;
      clearTimeout(t);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; api, cols, onRowsSelected, onSums, sel, sensitive, shown, tableId, view read as they stand then
  }, [selKey]);
}
