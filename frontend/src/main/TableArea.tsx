// The active table's area: its grid, wired to the window's views, settings, locks and dialogs.
import { useEffect, useState, type ReactElement, type ReactNode, type RefObject } from "react";
import { api } from "../api";
import { kindInfo, kindOf } from "../fields/kinds";
import { TypeDialog } from "../typedialog/TypeDialog";
import { Grid } from "../grid/Grid";
import type { GridHandle } from "../grid/types";
import type { ToolPreview } from "../grid/preview";
import { type KeyMap, keyHint } from "../shortcuts/keymap";
import { type DatasetInfo, isComparison, type ViewParams } from "../base/table";
import { useTableMenus } from "../menus/useTableMenus";
import { type MenuEntry, menuUnder } from "../ui/overlays";
import { RowForm } from "../rowform/RowForm";
import { useRelationScreens } from "../relations/useRelationScreens";
import { Board, BoardPills, stackEntries } from "../views/Board";
import type { ViewProps } from "../views/types";
import { Calendar, CalendarPills, dateEntries } from "../views/Calendar";
import { FilterBar } from "../views/FilterBar";
import { ONLY_ONE_SHOWING, freezeEntry, hideColumn } from "../views/columnList";
import type { Mode } from "../views/savedViews";
import { captionOf } from "../grid/totals";
import { TotalsBar } from "../templates/TotalsBar";
import { ExamplesBanner } from "../templates/ExamplesBanner";
import { examplesOf } from "../templates/examples";
import { stickyOn } from "./gridstate";
import type { ActiveTable } from "./useActiveTable";
import type { OverlayState } from "../ui/useOverlays";
import type { TableViews } from "./useTableViews";
import { useTableOwner } from "./useTableOwner";
import { appNameOf } from "./apps";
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
  mode: Mode;
  views: TableViews;
  wsState: WorkspaceState;
  ov: OverlayState;
  applyInfo: (info: DatasetInfo) => void;
  /** A cell edit the grid saved itself changed what undo can take back. */
  undoChanged?: (id: string) => void;
  keymap: () => KeyMap;
  stagedMenu: (kind: "rows" | "cols", x: number, y: number) => void;
  /** What an open tool would change, drawn over the grid. */
  preview?: ToolPreview | null;
  onCursorCol?: (col: number | null) => void;
  /** Tables a form made or changed, added to the list without leaving this one. */
  added?: (infos: DatasetInfo[]) => void;
  clearSearch?: () => void;
  /** Entries other screens add to the column menu. */
  columnExtras?: (col: number) => MenuEntry[];
  /** Shows an open table (by name) searched for a value; false when it isn't open. */
  openIn?: (table: string, value: string) => boolean;
  /** Pills at the end of the filter bar (the automations pill). */
  endPills?: ReactNode;
  /** Opens an app on a screen (the row form's "Open {App}"). */
  openPlugin?: (app: string, screen: string) => void;
}

export function TableArea(p: Props): ReactElement {
  const {
    table: activeTable,
    tables,
    reloads,
    gridRef,
    view: activeView,
    views,
    applyInfo,
    keymap,
    stagedMenu,
    mode,
  } = p;
  const { fields, sensitive, marks, activeTotals, activeLocked, activeGuarded, layoutView, moveColumn, chooseTotal } =
    p.activeState;
  const { activeLayout, activePrefs, setLayout, setBoard, setCalendar } = p.activeState;
  const { lockedRows, readLockedRows } = p.wsState;
  const { say, setPasting, askText, askYesNo } = p.ov;
  const id = activeTable.id;
  const columns = activeTable.columns.map((c) => c.name);
  const reload = reloads[id] ?? 0;
  const sortCol = activeView.sort ? columns[activeView.sort.col] : undefined;
  const state = {
    conds: views.conds[id] ?? [],
    sort: activeView.sort && sortCol !== undefined ? { column: sortCol, dir: activeView.sort.dir } : null,
    group: views.groups[id] ? { column: views.groups[id]!.column, by: views.groups[id]!.by } : null,
    mode,
  };
  const bound = useTableOwner(activeTable.name, reload);
  const owner = bound?.app ?? null;
  const ownerName = owner === null ? null : appNameOf(owner);
  // The row shown as a form beside the grid (data tables only), with its place in the grid's view when known.
  type Place = { index: number; total: number } | null;
  const [formRow, setFormRow] = useState<{ table: string; name: string; rid: number; place: Place } | null>(null);
  // A table brought back from a version has a new id but the same name and rows: its form stays open.
  const activeName = activeTable?.name ?? "";
  useEffect(
    () => setFormRow((f) => (!f || f.table === id ? f : f.name === activeName && id ? { ...f, table: id } : null)),
    [id, activeName],
  );
  const openRow = (rid: number) => {
    if (!isComparison(activeTable))
      setFormRow({ table: id, name: activeName, rid, place: gridRef.current?.rowPlace(rid) ?? null });
  };
  // After a reload the row may stand elsewhere; the grid tells once its window holds it again.
  useEffect(() => {
    if (!formRow) return;
    const t = setTimeout(() => {
      const place = gridRef.current?.rowPlace(formRow.rid);
      if (place) setFormRow((f) => (f && f.rid === formRow.rid && f.table === formRow.table ? { ...f, place } : f));
    }, 300);
    return () => clearTimeout(t);
  }, [reload]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: formRow, gridRef are read as they stand then
  const stepRow = (dir: "before" | "after") => {
    const from = formRow;
    if (!from?.place) return;
    void gridRef.current?.stepRow(from.place.index, dir).then((n) => {
      if (!n) return;
      setFormRow((f) => (f === from ? { ...from, rid: n.rid, place: { index: n.index, total: n.total } } : f));
      gridRef.current?.gotoCell(n.index, layoutView.colMap?.[0] ?? 0);
    });
  };
  const viewProps: ViewProps = {
    table: activeTable,
    fields,
    filter: activeView.filter,
    conds: activeView.conds,
    prefs: activePrefs,
    totals: activeTotals,
    reload,
    readOnlyApp: ownerName,
    applyInfo,
    openRow,
    say,
    toggleMenu: p.ov.toggleMenu,
  };

  const [typeFor, setTypeFor] = useState<{ table: string; col: number } | null>(null);
  const rs = useRelationScreens({
    table: activeTable,
    tables,
    fields,
    rel: p.wsState.rel,
    loadRel: p.wsState.loadRelationships,
    say,
    applyInfo,
    setMenu: p.ov.setMenu,
    openIn: p.openIn ?? (() => false),
  });
  const menus = useTableMenus({
    table: activeTable,
    say,
    applyInfo,
    askText,
    askYesNo,
    setMenu: p.ov.setMenu,
    selected: views.selRows[id] ?? [],
    select: (rids) => views.selectRows(id, rids),
    clearSortAndSearch: () => {
      views.setSort(id, null);
      p.clearSearch?.();
    },
    locks: p.wsState.locks,
    lockedCols: activeLocked,
    guarded: activeGuarded,
    loadLocks: p.wsState.loadLocks,
    readLockedRows,
    renamed: p.activeState.columnRenamed,
    columnExtras: (col) => [...rs.columnExtras(col), ...(p.columnExtras?.(col) ?? [])],
    rowExtras: (rid) =>
      isComparison(activeTable)
        ? []
        : [{ kind: "action", label: "Open as a form", hint: keyHint(keymap(), "openRow"), run: () => openRow(rid) }],
    openType: (col) => setTypeFor({ table: id, col }),
    typeHint: (col) =>
      rs.linkOf(columns[col] ?? "") ? "Link to a table" : kindInfo(kindOf(fields?.[columns[col] ?? ""])).label,
  });
  const rowMenu = (rid: number, x: number, y: number) => {
    if (gridRef.current?.stagedKind() === "rows") return stagedMenu("rows", x, y);
    menus.rowMenu(rid, x, y);
  };

  // The column menu, with the layout entries when nothing is staged: hide, freeze up to here or unfreeze.
  const columnMenu = (col: number, x: number, y: number) => {
    if (gridRef.current?.stagedKind() === "cols") return stagedMenu("cols", x, y);
    if (isComparison(activeTable)) return;
    rs.menuAt.current = { x, y };
    const name = columns[col];
    if (name === undefined) return;
    const only = "message" in hideColumn(columns, activeLayout, name);
    const entries: MenuEntry[] = [
      {
        kind: "action",
        label: "Hide this column",
        hint: only ? "it's the only one showing" : "only in this grid — the data stays",
        run: () => {
          const h = hideColumn(columns, activeLayout, name);
          if ("message" in h) say(ONLY_ONE_SHOWING);
          else setLayout({ hidden: h.hidden });
        },
      },
    ];
    const f = freezeEntry(columns, activeLayout, col);
    if (f)
      entries.push({
        kind: "action",
        label: f.label,
        ...(f.hint ? { hint: f.hint } : {}),
        run: () => setLayout({ frozen: f.frozen }),
      });
    const total = gridRef.current?.totalOf(col);
    entries.push({
      kind: "action",
      label: "Total under this column…",
      ...(total !== undefined ? { hint: captionOf(total).toLowerCase() } : {}),
      run: () => gridRef.current?.openTotals(col, x, y),
    });
    menus.columnMenu(col, x, y, entries);
  };

  const applyState = (a: {
    state: typeof state;
    layout: { order: string[]; hidden: string[]; frozen: number } | null;
    display: { mode: Mode; stack?: string; fields?: string[]; date?: string } | null;
  }) => {
    views.setConds(id, a.state.conds);
    views.setGroup(id, a.state.group);
    if (a.layout) setLayout(a.layout);
    views.setMode(id, isComparison(activeTable) ? "grid" : a.state.mode);
    if (a.display?.mode === "board")
      setBoard({
        ...(a.display.stack !== undefined ? { stack: a.display.stack } : {}),
        ...(a.display.fields ? { fields: a.display.fields } : {}),
      });
    if (a.display?.mode === "calendar" && a.display.date !== undefined) setCalendar({ date: a.display.date });
    const sc = a.state.sort ? columns.indexOf(a.state.sort.column) : -1;
    views.setSort(id, sc >= 0 && a.state.sort ? { col: sc, dir: a.state.sort.dir } : null);
  };

  const display = {
    mode,
    ...(activePrefs.board?.stack !== undefined ? { stack: activePrefs.board.stack } : {}),
    ...(activePrefs.board?.fields ? { fields: activePrefs.board.fields } : {}),
    ...(activePrefs.calendar?.date !== undefined ? { date: activePrefs.calendar.date } : {}),
  };
  const chooseStack = (el: Element) =>
    p.ov.toggleMenu(menuUnder(el, stackEntries({ ...viewProps, setBoard }, null), "board-choose"));
  const chooseDate = (el: Element) =>
    p.ov.toggleMenu(menuUnder(el, dateEntries(columns, { ...viewProps, setCalendar }, null), "calendar-choose"));

  const selected = views.selStatus?.table === id ? views.selStatus.rows : 0;
  const examples = isComparison(activeTable) ? 0 : examplesOf(activePrefs);
  return (
    <div className="table-area">
      {examples > 0 && (
        <ExamplesBanner
          table={activeTable}
          n={examples}
          applyInfo={applyInfo}
          say={say}
          cleared={() => p.activeState.forgetExamples(activeTable.name)}
        />
      )}
      <FilterBar
        table={activeTable}
        fields={fields}
        state={state}
        layout={activeLayout}
        display={display}
        reload={reload}
        selected={selected}
        endPills={p.endPills}
        modePills={
          mode === "board" ? (
            <BoardPills {...viewProps} setBoard={setBoard} />
          ) : mode === "calendar" ? (
            <CalendarPills {...viewProps} setCalendar={setCalendar} />
          ) : null
        }
        onConds={(c) => views.setConds(id, c)}
        onGroup={(g) => views.setGroup(id, g)}
        onLayout={setLayout}
        onMode={(m) => views.setMode(id, m)}
        onApply={(a) => applyState(a)}
        toggleMenu={p.ov.toggleMenu}
        askText={askText}
        say={say}
      />
      <div className="table-body">
        {mode === "board" ? (
          <Board {...viewProps} chooseStack={chooseStack} />
        ) : mode === "calendar" ? (
          <Calendar
            {...viewProps}
            month={views.months[id]}
            setMonth={(m) => views.setMonth(id, m)}
            chooseDate={chooseDate}
          />
        ) : (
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
            {...(p.undoChanged ? { undoChanged: p.undoChanged } : {})}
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
            onRowMenu={rowMenu}
            onSectionMenu={isComparison(activeTable) ? undefined : menus.sectionMenu}
            onHeaderMenu={columnMenu}
            onGroupClick={(key) => views.toggleFold(id, key)}
            view={activeView}
            onSort={(col) => views.sortBy(activeTable.id, col)}
            {...(activeTotals ? { totalChoices: activeTotals } : {})}
            onTotalChoice={chooseTotal}
            lockedCols={activeLocked}
            guarded={activeGuarded}
            lockedRows={lockedRows?.table === activeTable.id ? lockedRows.rids : []}
            onWindowRids={(rids) => {
              menus.windowRids.current = rids;
              readLockedRows(activeTable.id, rids);
            }}
            sticky={stickyOn()}
            onRowsSelected={(n) => views.rowsSelected(activeTable.id, n)}
            onSums={(sums) => views.sumsShown(activeTable.id, sums)}
            onOpenRow={openRow}
            links={rs.grid.links}
            workedOut={rs.grid.workedOut}
            onLinkOpen={rs.grid.onLinkOpen}
            preview={p.preview ?? null}
            {...(p.onCursorCol ? { onCursorCol: p.onCursorCol } : {})}
          />
        )}
        {formRow && formRow.table === id && (
          <RowForm
            key={formRow.rid}
            table={activeTable}
            rid={formRow.rid}
            fields={fields}
            reload={reload}
            tables={tables}
            applyInfo={applyInfo}
            added={p.added ?? (() => {})}
            say={say}
            close={() => setFormRow(null)}
            linkOf={rs.formLink}
            place={formRow.place}
            step={stepRow}
            app={ownerName}
            openApp={
              bound && p.openPlugin
                ? (row: Record<string, string>) =>
                    p.openPlugin!(
                      bound.app,
                      bound.shape && bound.keyColumn ? `${bound.shape}/${row[bound.keyColumn] ?? ""}` : "",
                    )
                : undefined
            }
          />
        )}
      </div>
      <TotalsBar table={activeTable} applyInfo={applyInfo} say={say} />
      {rs.element}
      {typeFor?.table === id && (
        <TypeDialog
          api={api}
          table={activeTable}
          col={typeFor.col}
          def={fields?.[columns[typeFor.col] ?? ""]}
          linked={!!rs.linkOf(columns[typeFor.col] ?? "")}
          openLink={() => rs.openLinkDialog(columns[typeFor.col] ?? "")}
          owner={owner}
          appName={appNameOf}
          say={say}
          close={() => setTypeFor(null)}
          retypedDone={() => applyInfo(activeTable)}
        />
      )}
    </div>
  );
}
