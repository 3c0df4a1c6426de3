// The active table's own reads and what its grid is drawn with: fields, team marks, locks, column layout, totals.
import { useEffect, useMemo, useState } from "react";
import { api } from "../api";
import type { FieldDef } from "../fields/kinds";
import { columnView, movedOrder } from "../grid/layout";
import {
  type GridPrefs,
  type TablePrefs,
  tablePrefs,
  withDisplayPart,
  withLayout,
  withRenamedColumn,
  withTotal,
} from "../grid/prefs";
import type { TeamMarks } from "../grid/teammarks";
import type { TotalOp } from "../grid/totals";
import { guardedColumns, lockedColumns } from "./gridstate";
import { readTeamMarks } from "./team";
import { withoutExamples } from "../templates/examples";
import { asList } from "../base/types";
import type { DatasetInfo } from "../base/table";
import type { WorkspaceState } from "./useWorkspaceState";

interface Deps {
  activeTable: DatasetInfo | null;
  reloads: Record<string, number>;
  wsState: WorkspaceState;
  prefs: GridPrefs;
  savePrefs: (change: (p: GridPrefs) => GridPrefs) => void;
}

export function useActiveTable({ activeTable, reloads, wsState, prefs, savePrefs }: Deps) {
  const { team, locks, guarded, loadLocks } = wsState;
  const [fieldDefs, setFieldDefs] = useState<{ table: string; defs: Record<string, FieldDef> } | null>(null);
  const [teamMarks, setTeamMarks] = useState<{ table: string; marks: TeamMarks } | null>(null);

  // Field definitions of the table showing, by column; read again when the table changes.
  const activeName = activeTable?.name ?? null;
  const activeReload = activeTable ? (reloads[activeTable.id] ?? 0) : 0;
  useEffect(() => {
    if (activeName === null) return;
    let live = true;
    api.fieldsGet(activeName).then(
      (v: unknown) => {
        if (!live) return;
        const defs: Record<string, FieldDef> = {};
        for (const d of asList<FieldDef>(v)) if (d && typeof d.column === "string") defs[d.column] = d;
        setFieldDefs({ table: activeName, defs });
      },
      () => live && setFieldDefs({ table: activeName, defs: {} }),
    );
    return () => {
      live = false;
    };
  }, [activeName, activeReload]);
  const fields = fieldDefs && fieldDefs.table === activeName ? fieldDefs.defs : undefined;

  // Teammates' marks on the table showing, read again when it reloads.
  const activeId = activeTable?.id ?? null;
  useEffect(() => {
    if (activeId === null) return;
    let live = true;
    void readTeamMarks((id) => api.teamMarks(id), activeId, team).then(
      (marks) => live && setTeamMarks({ table: activeId, marks }),
    );
    return () => {
      live = false;
    };
  }, [activeId, activeReload, team]);
  const marks = teamMarks && teamMarks.table === activeId ? teamMarks.marks : undefined;

  // Locks may change with any command: read them for each table and at every reload.
  useEffect(() => {
    if (activeId !== null) loadLocks();
  }, [activeId, activeReload, loadLocks]);
  const sensitive = useMemo(
    () =>
      Object.values(fields ?? {})
        .filter((d) => d.kind === "sensitive")
        .map((d) => d.column),
    [fields],
  );

  const activeCols = useMemo(() => (activeTable?.columns ?? []).map((c) => c.name), [activeTable]);
  const activeLayout = activeTable ? tablePrefs(prefs, activeTable.name).layout : undefined;
  const activeTotals = activeTable ? tablePrefs(prefs, activeTable.name).totals : undefined;
  const activeLocked = useMemo(
    () => (activeName !== null ? lockedColumns(locks, activeName, activeCols) : []),
    [locks, activeName, activeCols],
  );
  const activeGuarded = useMemo(
    () => (activeName !== null ? guardedColumns(guarded, activeName) : []),
    [guarded, activeName],
  );
  const layoutView = useMemo(() => columnView(activeCols, activeLayout), [activeCols, activeLayout]);

  const moveColumn = (from: number, to: number) => {
    if (!activeTable) return;
    const order = movedOrder(activeCols, activeLayout, from, to);
    if (order) savePrefs((p) => withLayout(p, activeTable.name, { order }));
  };

  const chooseTotal = (column: string, op: TotalOp) => {
    if (activeTable) savePrefs((p) => withTotal(p, activeTable.name, column, op));
  };

  /** Every layout change is written into the grid settings at once. */
  const setLayout = (patch: { order?: string[]; hidden?: string[]; frozen?: number }) => {
    if (activeTable) savePrefs((p) => withLayout(p, activeTable.name, patch));
  };
  const setBoard = (board: NonNullable<TablePrefs["board"]>) => {
    if (activeTable) savePrefs((p) => withDisplayPart(p, activeTable.name, "board", board));
  };
  const setCalendar = (calendar: NonNullable<TablePrefs["calendar"]>) => {
    if (activeTable) savePrefs((p) => withDisplayPart(p, activeTable.name, "calendar", calendar));
  };
  const activePrefs: TablePrefs = activeTable ? tablePrefs(prefs, activeTable.name) : {};
  /** After a rename succeeded: the layout and totals follow the new name. */
  const columnRenamed = (from: string, to: string) => {
    if (activeTable) savePrefs((p) => withRenamedColumn(p, activeTable.name, from, to));
  };

  /** The examples banner of that table is done with. */
  const forgetExamples = (table: string) => savePrefs((p) => withoutExamples(p, table));

  return {
    fields,
    sensitive,
    marks,
    activeTotals,
    activeLocked,
    activeGuarded,
    layoutView,
    moveColumn,
    chooseTotal,
    activeLayout,
    activePrefs,
    setLayout,
    setBoard,
    setCalendar,
    columnRenamed,
    forgetExamples,
  };
}

export type ActiveTable = ReturnType<typeof useActiveTable>;
