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
  activeState: ActiveTable;
  view: ViewParams;
  views: TableViews;
  wsState: WorkspaceState;
  ov: OverlayState;
  applyInfo: (info: DatasetInfo) => void;
  keymap: () => KeyMap;
  stagedMenu: (kind: "rows" | "cols", x: number, y: number) => void;
}

export function TableArea(p: Props): ReactElement {
  const { table: activeTable, tables, reloads, gridRef, view: activeView, views, applyInfo, keymap, stagedMenu } = p;
  const { fields, sensitive, marks, activeTotals, activeLocked, activeGuarded, layoutView, moveColumn, chooseTotal } = p.activeState;
  const { lockedRows, readLockedRows } = p.wsState;
  const { say, setPasting, askText, askYesNo } = p.ov;
  return (
    <Grid
      key={activeTable.id}
      ref={gridRef}
      table={activeTable}
      reload={reloads[activeTable.id] ?? 0}
      {...(fields ? { fields } : {})}
      sensitive={sensitive}
      {...(marks ? { teamMarks: marks } : {})}
      tableName={(id) => tables.find((t) => t.id === id)?.name ?? null}
      toast={say}
      applyInfo={applyInfo}
      onProgress={setPasting}
      prompt={askText}
      keymap={keymap}
      colMap={layoutView.colMap}
      frozen={layoutView.frozen}
      onColumnMove={moveColumn}
      selectedRids={views.selRows[activeTable.id] ?? []}
      onSelectedRows={(rids) => views.selectRows(activeTable.id, rids)}
      confirm={askYesNo}
      confirmDelete={confirmDeleteOn()}
      onRowMenu={(_rid, x, y) => stagedMenu("rows", x, y)}
      onHeaderMenu={(_col, x, y) => stagedMenu("cols", x, y)}
      view={activeView}
      onSort={(col) => views.sortBy(activeTable.id, col)}
      {...(activeTotals ? { totalChoices: activeTotals } : {})}
      onTotalChoice={chooseTotal}
      lockedCols={activeLocked}
      guarded={activeGuarded}
      lockedRows={lockedRows?.table === activeTable.id ? lockedRows.rids : []}
      onWindowRids={(rids) => readLockedRows(activeTable.id, rids)}
      sticky={stickyOn()}
      onRowsSelected={(n) => views.rowsSelected(activeTable.id, n)}
      onSums={(sums) => views.sumsShown(activeTable.id, sums)}
      onOpenRow={() => say("The row form isn't available yet.")}
    />
  );
}
