// The active table's area: its grid, wired to the window's views, settings, locks and dialogs.
import type { ReactElement, RefObject } from "react";
import { Grid, type GridHandle } from "../grid/Grid";
import type { KeyMap } from "../grid/keymap";
import type { ViewParams } from "../grid/table";
import { stickyOn } from "./gridstate";
import type { DatasetInfo } from "./types";
import type { ActiveTable } from "./useActiveTable";
import type { OverlayState } from "./useOverlays";
import type { TableViews } from "./useTableViews";
import type { WorkspaceState } from "./useWorkspaceState";

/** Ask before deleting staged rows or columns: on unless the stored value is "0". */
function confirmDeleteOn(): boolean {
  try {
    return localStorage.getItem("kelvra_confirmdelete") !== "0";
  } catch {
    return true;
  }
}

interface Props {
  table: DatasetInfo;
  tables: DatasetInfo[];
  reloads: Record<string, number>;
  gridRef: RefObject<GridHandle | null>;
  at: ActiveTable;
  view: ViewParams;
  views: TableViews;
  wsState: WorkspaceState;
  ov: OverlayState;
  applyInfo: (info: DatasetInfo) => void;
  keymap: () => KeyMap;
  stagedMenu: (kind: "rows" | "cols", x: number, y: number) => void;
}

export function TableArea({ table, tables, reloads, gridRef, at, view, views, wsState, ov, applyInfo, keymap, stagedMenu }: Props): ReactElement {
  const { fields, marks, activeTotals } = at;
  const { lockedRows } = wsState;
  return (
    <Grid
      key={table.id}
      ref={gridRef}
      table={table}
      reload={reloads[table.id] ?? 0}
      {...(fields ? { fields } : {})}
      sensitive={at.sensitive}
      {...(marks ? { teamMarks: marks } : {})}
      tableName={(id) => tables.find((t) => t.id === id)?.name ?? null}
      toast={ov.say}
      applyInfo={applyInfo}
      onProgress={ov.setPasting}
      prompt={ov.askText}
      keymap={keymap}
      colMap={at.layoutView.colMap}
      frozen={at.layoutView.frozen}
      onColumnMove={at.moveColumn}
      selectedRids={views.selRows[table.id] ?? []}
      onSelectedRows={(rids) => views.selectRows(table.id, rids)}
      confirm={ov.askYesNo}
      confirmDelete={confirmDeleteOn()}
      onRowMenu={(_rid, x, y) => stagedMenu("rows", x, y)}
      onHeaderMenu={(_col, x, y) => stagedMenu("cols", x, y)}
      view={view}
      onSort={(col) => views.sortBy(table.id, col)}
      {...(activeTotals ? { totalChoices: activeTotals } : {})}
      onTotalChoice={at.chooseTotal}
      lockedCols={at.activeLocked}
      guarded={at.activeGuarded}
      lockedRows={lockedRows?.table === table.id ? lockedRows.rids : []}
      onWindowRids={(rids) => wsState.readLockedRows(table.id, rids)}
      sticky={stickyOn()}
      onRowsSelected={(n) => views.rowsSelected(table.id, n)}
      onSums={(sums) => views.sumsShown(table.id, sums)}
    />
  );
}
