// The grid: one table shown page by page. Only one window of rows around the screen
// is loaded; only about the visible rows are drawn. Every value is drawn as text.
// This file puts the grid together; its parts are the use*.ts hooks, gridActions.ts and the components it draws.
import { type ReactElement, forwardRef, useImperativeHandle, useMemo, useRef, useState } from "react";
import { api as defaultApi } from "../api";
import { errorText } from "../api/bridge";
import type { FieldDef, FieldKind } from "../fields/kinds";
import { clipboard } from "./clipboard";
import { HEAD_H, ROWNUM_W, RULER_W, TOTALS_H, columnLayout } from "./columns";
import { ROW_H } from "./geometry";
import { type ActionCtx, askGoto as gridAskGoto, gridHandle, runAction } from "./gridActions";
import { GridHeader } from "./GridHeader";
import { GridRows } from "./GridRows";
import type { KeyMap } from "../shortcuts/keymap";
import type * as ops from "./operations";
import { PeekCard } from "./PeekCard";
import { GHOST_W, type ToolPreview, withGhosts } from "./preview";
import { Rulers } from "./Rulers";
import { RULER_H, colRuler, rowRuler } from "./rulers";
import { NO_SELECTION, type Selection } from "./selection";
import type { Staged } from "./staging";
import type { Ask } from "../ui/ask";
import type { Sums } from "./sums";
import {
  type DatasetInfo,
  type GridLink,
  PLAIN_VIEW,
  type ViewParams,
  isComparison,
  isPlain,
  viewKey,
} from "../base/table";
import { TeamMarkCard } from "./TeamMarkCard";
import type { TeamMark, TeamMarks } from "./teammarks";
import { fmtCount } from "./text";
import type { TotalOp } from "./totals";
import { TotalsMenu, TotalsRow } from "./TotalsRow";
import { useCellEditing } from "./useCellEditing";
import { useCellPress } from "./useCellPress";
import { useLinkLabels } from "./useLinkLabels";
import { countedKey, usePageWindow, useViewLoad } from "./usePageWindow";
import { useRowColumnDrags } from "./useRowColumnDrags";
import { useSelectionSums } from "./useSelectionSums";
import { useTotals } from "./useTotals";
import { useFootHeight, usePanMotion, useViewport } from "./useViewport";
import type { CellEnv, GridHandle, PeekAt } from "./types";
import "./grid.css";

const NO_FIELDS: Record<string, FieldDef> = {};

export interface GridProps {
  table: DatasetInfo;
  view?: ViewParams;
  reload?: number;
  colMap?: number[] | null;
  frozen?: number;
  /** Column name → its definition, for columns shown with their kind. */
  fields?: Record<string, FieldDef>;
  sensitive?: readonly string[];
  workedOut?: readonly string[];
  lockedCols?: readonly string[];
  guarded?: readonly string[];
  lockedRows?: readonly number[];
  links?: readonly GridLink[];
  sticky?: boolean;
  api?: typeof defaultApi;
  toast: (text: string) => void;
  /** A command answered with the table's new description. */
  applyInfo?: (info: DatasetInfo) => void;
  /** A cell edit the grid saved itself: what undo can take back has changed. */
  undoChanged?: (id: string) => void;
  onWindowRids?: (rids: number[]) => void;
  onCursorCol?: (col: number | null) => void;
  onSort?: (col: number) => void;
  onHeaderMenu?: (col: number, x: number, y: number) => void;
  /** Ask for a text; null when cancelled. */
  prompt?: (title: string, ok: string, initial?: string) => Promise<string | null>;
  onProgress?: (p: { done: number; total: number } | null) => void;
  /** Field kinds of every defined column, for the totals; defaults to those of `fields`. */
  kinds?: Record<string, FieldKind>;
  /** Stored total choices, by column name. */
  totalChoices?: Record<string, unknown>;
  onTotalChoice?: (column: string, op: TotalOp) => void;
  /** The key map in use, for the pan and sideways-wheel bindings. */
  keymap?: () => KeyMap;
  /** The sums of the selection, for the status line; null for none. */
  onSums?: (s: Sums | null) => void;
  /** Selected rows, held by the main screen for this table. */
  selectedRids?: readonly number[];
  onSelectedRows?: (rids: number[]) => void;
  onGroupClick?: (key: string) => void;
  onSectionMenu?: (segId: string, x: number, y: number) => void;
  onRowMenu?: (rid: number, x: number, y: number) => void;
  /** How many rows the selection covers. */
  onRowsSelected?: (n: number) => void;
  /** Ask before deleting staged rows or columns (other rows linking to them always ask). */
  confirmDelete?: boolean;
  /** Ask a yes-or-no question; false when refused. */
  confirm?: (a: Ask) => Promise<boolean>;
  /** A header dragged from one shown position onto another. */
  onColumnMove?: (from: number, to: number) => void;
  /** What a tool would change, drawn over the table; nothing is written. */
  preview?: ToolPreview | null;
  /** Team mode's marks, by `teamMarkKey(row id, column name)`. */
  teamMarks?: TeamMarks;
  /** The name of an open table, for comparison messages; null when it isn't open. */
  tableName?: (id: string) => string | null;
  /** Open a row (by id) as a form. */
  onOpenRow?: (rid: number) => void;
  /** A link chip was clicked (the column and its trimmed value). */
  onLinkOpen?: (column: string, value: string) => void;
}

function promptDefault(title: string, _ok?: string, initial?: string): Promise<string | null> {
  return Promise.resolve(window.prompt(title, initial ?? ""));
}

export const Grid = forwardRef<GridHandle, GridProps>(function Grid(props, ref): ReactElement {
  const { table, view = PLAIN_VIEW, reload = 0, fields = NO_FIELDS, sticky = false, toast } = props;
  const api = props.api ?? defaultApi;
  // Callers may pass a fresh array each render; the view only changes with its contents.
  const colMapKey = JSON.stringify(props.colMap ?? null);
  const colMap = useMemo(() => props.colMap ?? null, [colMapKey]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: props.colMap is read as it stands then
  const [sel, setSel] = useState<Selection>(NO_SELECTION);
  const lastCopy = useRef<ops.LastCopy | null>(null);
  const moved = useRef(true);
  const [staged, setStaged] = useState<Staged | null>(null);
  const [widthMap, setWidthMap] = useState<Record<string, number>>({});
  const [peek, setPeek] = useState<PeekAt | null>(null);
  const [markCard, setMarkCard] = useState<{ mark: TeamMark; cell: { left: number; bottom: number } } | null>(null);

  const cols = table.columns;
  const shown = useMemo(
    () => (colMap ? colMap.filter((u) => u >= 0 && u < cols.length) : cols.map((_, i) => i)),
    [colMap, cols],
  );
  const comparison = isComparison(table);
  const plain = isPlain(table, view);
  const bands = (table.segments ?? []).filter((s) => !s.group).length;
  const reqView = useMemo(() => view, [JSON.stringify(view)]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: view is read as it stands then
  const prompt = props.prompt ?? promptDefault;
  const preview = props.preview ?? null;

  // Effects run in the order of these calls: the viewport measures before a view is counted and loaded.
  const page = usePageWindow({ api, tableId: table.id, reqView, colMap, onWindowRids: props.onWindowRids });
  const { count, win, winRef } = page;
  const ext = { rows: count, cols: shown.length };
  const viewport = useViewport(count, page.loader);
  const { scroller, port, geo, measure } = viewport;
  // Enter and Tab in the editor move on once the value is in, as in a spreadsheet.
  const moveAfterEdit = useRef<(action: string) => void>(() => {});
  const edit = useCellEditing({
    api,
    table,
    fields,
    comparison,
    shown,
    win,
    winRef,
    setWin: page.setWin,
    workedOut: props.workedOut,
    prompt,
    toast,
    applyInfo: props.applyInfo,
    undoChanged: props.undoChanged,
    openFiles: props.onOpenRow,
    move: (action) => moveAfterEdit.current(action),
  });
  useViewLoad({
    api,
    table,
    view,
    viewKey: viewKey(table.id, view),
    reload,
    colMap,
    bands,
    plain,
    page,
    viewport,
    reset: (changed) => {
      edit.setEditing(null);
      if (changed) {
        setSel(NO_SELECTION);
        setStaged(null);
      }
    },
  });
  // Links name tables by their shown names.
  const links = useLinkLabels({ api, fromTable: table.name, links: props.links, cols, shown, win });
  const counted = page.counted === countedKey(viewKey(table.id, view), reload);
  const totals = useTotals({
    api,
    tableId: table.id,
    view,
    reload,
    comparison,
    cols,
    fields,
    kinds: props.kinds,
    totalChoices: props.totalChoices,
    counted,
  });
  useFootHeight(scroller, port.foot, totals.showTotals, measure);
  useSelectionSums({
    api,
    tableId: table.id,
    view,
    reload,
    sel,
    cols,
    shown,
    sensitive: props.sensitive,
    onSums: props.onSums,
    onRowsSelected: props.onRowsSelected,
  });

  const report = (p: Promise<void>) => p.catch((e) => toast(errorText(e)));
  const setCursor = (s: Selection) => {
    moved.current = true;
    setSel(s);
    const c = s.cursor;
    props.onCursorCol?.(c ? (shown[c.c] ?? null) : null);
    if (c) viewport.reveal(c.r);
  };

  // The key actions and the handle work on this render's state.
  const actions: ActionCtx = {
    api,
    table,
    view,
    count,
    shown,
    colMap: colMap ? shown : null,
    sticky,
    comparison,
    sel,
    setSel,
    setCursor,
    moved,
    lastCopy,
    staged,
    setStaged,
    win,
    winRef,
    selectedRids: props.selectedRids,
    scroller,
    portW: port.w,
    portH: port.h,
    scrollToTop: viewport.scrollToTop,
    scrollSide: viewport.scrollSide,
    startEdit: edit.startEdit,
    setPeek,
    prompt,
    toast,
    report,
    applyInfo: props.applyInfo,
    onProgress: props.onProgress,
    onSelectedRows: props.onSelectedRows,
    confirmDelete: props.confirmDelete,
    confirm: props.confirm,
    insertRow: edit.insertOne,
    addColumns: edit.addColumns,
    onOpenRow: props.onOpenRow,
    totals,
  };
  moveAfterEdit.current = (action) => runAction(actions, action);
  useImperativeHandle(ref, () => gridHandle(actions));

  // While the row ruler shows, the columns leave its strip at the right free.
  const bodyH = geo.scaled + (comparison ? 0 : ROW_H) + (totals.showTotals ? TOTALS_H : 0);
  const rowRulerShows =
    rowRuler({ count, top: 0, viewportH: port.h, contentH: HEAD_H + bodyH, headerH: HEAD_H }) !== null;
  const layout = columnLayout({
    tableId: table.id,
    columns: cols,
    shown,
    widthMap,
    comparison,
    viewportW: port.w,
    frozen: props.frozen ?? 0,
    preview,
    gutter: rowRulerShows ? RULER_W : 0,
  });
  const rulerCols = withGhosts<{ w: number; n: number | null }>(
    layout.colW.map((w, c) => ({ w, n: c + 1 })),
    layout.slot,
    layout.ghosts.map(() => ({ w: GHOST_W, n: null })),
  );
  const colRulerShows =
    colRuler({
      cols: rulerCols,
      frozen: layout.frozenN,
      rowNumW: ROWNUM_W,
      left: 0,
      viewportW: port.w,
      contentW: layout.natural,
    }) !== null;
  const panMark = usePanMotion(scroller, props.keymap);
  const press = useCellPress({
    scroller,
    rowUnder: viewport.rowUnder,
    sel,
    setSel,
    setCursor,
    setStaged,
    sticky,
    ext,
    moved,
    winRef,
    cols,
    shown,
    setPeek,
  });
  const drags = useRowColumnDrags({
    api,
    table,
    comparison,
    count,
    scroller,
    rowUnder: viewport.rowUnder,
    colW: layout.colW,
    frozenN: layout.frozenN,
    shown,
    win,
    winRef,
    sel,
    setCursor,
    sticky,
    ext,
    setStaged,
    selectedRids: props.selectedRids,
    onSelectedRows: props.onSelectedRows,
    onSort: props.onSort,
    onColumnMove: props.onColumnMove,
    applyInfo: props.applyInfo,
    report,
  });

  const showMark = (mark: TeamMark, el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    if (markCard?.mark !== mark || markCard.cell.left !== r.left || markCard.cell.bottom !== r.bottom)
      setMarkCard({ mark, cell: { left: r.left, bottom: r.bottom } });
  };
  const env: CellEnv = {
    api,
    table,
    win,
    shown,
    fields,
    sensitive: new Set(props.sensitive ?? []),
    links,
    canEdit: edit.canEdit,
    saveCell: edit.saveCell,
    tableName: props.tableName,
    applyInfo: props.applyInfo,
    toast,
    openLink: props.onLinkOpen,
  };
  const drawn = geo.drawn(port.top);
  const { badge, badgeRows } = press;
  return (
    <div className="grid-frame">
      <div className="grid-view" ref={scroller} onScroll={measure} tabIndex={-1} data-grid="" data-tour="grid">
        <GridHeader
          table={table}
          view={view}
          shown={shown}
          layout={layout}
          comparison={comparison}
          staged={staged}
          win={win}
          scroller={scroller}
          setWidthMap={setWidthMap}
          drags={drags}
          edit={edit}
          askGoto={() => gridAskGoto(actions)}
          report={report}
          workedOut={props.workedOut}
          lockedCols={props.lockedCols}
          guarded={props.guarded}
          onHeaderMenu={props.onHeaderMenu}
        />
        <GridRows
          drawn={drawn}
          spacers={geo.spacers(port.top, port.scrollTop, drawn)}
          layout={layout}
          env={env}
          comparison={comparison}
          sel={sel}
          staged={staged}
          kinds={totals.kinds}
          preview={preview}
          selectedRids={props.selectedRids}
          lockedRows={props.lockedRows}
          workedOut={props.workedOut}
          teamMarks={props.teamMarks}
          edit={edit}
          press={press}
          drags={drags}
          showMark={showMark}
          hideMark={() => setMarkCard(null)}
          report={report}
          onSectionMenu={props.onSectionMenu}
          onGroupClick={props.onGroupClick}
          onRowMenu={props.onRowMenu}
        />
        {/* The column ruler's band takes its own strip, so the last row scrolls clear of it. */}
        {colRulerShows && <div className="g-ruler-room" style={{ height: RULER_H }} />}
        {totals.showTotals && <TotalsRow cols={cols} shown={shown} layout={layout} totals={totals} />}
        {badge && badgeRows > 1 && (
          <div className="g-badge" style={{ position: "fixed", left: badge.x + 14, top: badge.y + 14 }}>
            {fmtCount(badgeRows)} rows
          </div>
        )}
        {peek && (
          <PeekCard
            {...peek}
            close={() => setPeek(null)}
            copy={() => void clipboard.write(peek.value).catch((e) => toast(errorText(e)))}
          />
        )}
        {panMark && (
          <div className="g-pan" style={{ position: "fixed", left: panMark.x - 8, top: panMark.y - 10 }}>
            ✥
          </div>
        )}
        {totals.totalMenu && (
          <TotalsMenu cols={cols} menu={totals.totalMenu} totals={totals} onTotalChoice={props.onTotalChoice} />
        )}
      </div>
      <Rulers
        scroller={scroller}
        count={count}
        top={port.top}
        viewportH={port.h}
        viewportW={port.w}
        bodyH={bodyH}
        footH={port.foot}
        cols={rulerCols}
        frozen={layout.frozenN}
        rowNumW={ROWNUM_W}
        left={port.left}
        contentW={layout.natural}
      />
      {markCard && <TeamMarkCard mark={markCard.mark} cell={markCard.cell} />}
    </div>
  );
});
