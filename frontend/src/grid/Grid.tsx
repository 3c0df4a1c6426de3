// The grid: one table shown page by page. Only one window of rows around the screen
// is loaded; only about the visible rows are drawn. Every value is drawn as text.
import { forwardRef, useImperativeHandle, useMemo, useRef, useState, type ReactElement } from "react";
import { api as defaultApi } from "../api";
import { errorText } from "../api/bridge";
import { FieldCell } from "../fields/FieldCell";
import { EDITOR_KINDS, kindEditor } from "../fields/editors";
import { safeColor } from "../fields/cell";
import { masked } from "../fields/format";
import { type FieldDef, type FieldKind, kindOf } from "../fields/kinds";
import { TOTAL_CHOICES, type TotalOp, captionOf, formatGroupSum, formatTotal } from "./totals";
import { clipboard } from "./clipboard";
import { type KeyMap } from "./keymap";
import { type Ask, type Staged, type StagedKind, isStaged } from "./staging";
import { type Sums } from "./sums";
import { DEFAULT_W, dragWidth, fitWidth, textWidth } from "./widths";
import { ROW_H } from "./geometry";
import { ADDCOL_W, HEAD_H, ROWNUM_W, columnLayout } from "./columns";
import * as ops from "./operations";
import { entryAt } from "./page";
import {
  NO_SELECTION,
  type Selection,
  isSelected,
} from "./selection";
import { type DatasetInfo, PLAIN_VIEW, type ViewParams, isComparison, isPlain, viewKey } from "./table";
import { fmtCount } from "./text";
import { canTakeB, baseColumn, differs } from "./cmp";
import { DiffView } from "./Diff";
import { GHOST_TITLE, GHOST_W, type ToolPreview, ghostValue, previewKey, previewMarks, withGhosts } from "./preview";
import { type PeekAt, PeekCard } from "./PeekCard";
import { type ActionCtx, askGoto as gridAskGoto, gridHandle } from "./gridActions";
import { useCellEditing } from "./useCellEditing";
import { useLinkLabels } from "./useLinkLabels";
import { usePageWindow, useViewLoad } from "./usePageWindow";
import { useSelectionSums } from "./useSelectionSums";
import { useTotals } from "./useTotals";
import { useFootHeight, usePanMotion, useViewport } from "./useViewport";
import { useCellPress } from "./useCellPress";
import { useRowColumnDrags } from "./useRowColumnDrags";
import { CellEditor } from "./CellEditor";
import { Rulers } from "./Rulers";
import { TakeB } from "./TakeB";
import { TeamMarkCard } from "./TeamMarkCard";
import { Icon } from "../ui/icons";
import { type TeamMark, type TeamMarks, teamMarkKey } from "./teammarks";
import "./grid.css";

const NO_FIELDS: Record<string, FieldDef> = {};

export interface GridLink {
  from_column: string;
  to_table: string;
  broken?: boolean;
}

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
}

export interface GridHandle {
  /** Runs a grid action of the key map; false when it isn't one. */
  run(action: string): boolean;
  gotoRow(row: number): void;
  stagedKind(): StagedKind | null;
  /** Staged columns as underlying positions, highest first. */
  stagedCols(): number[];
  /** Row ids of the staged rows, read from the native side. */
  stagedRows(): Promise<number[]>;
  clearStaged(): void;
  /** Deletes what is staged, asking first where that is due. */
  deleteStaged(): void;
  /** Puts the cursor on a cell (view position, underlying column) with its row near the middle. */
  gotoCell(row: number, col: number): void;
  /** The row id under the cursor; null without a cursor or on a band. */
  cursorRid(): number | null;
  /** A loaded row's place in the view. */
  rowPlace(rid: number): { index: number; total: number } | null;
  /** The next real row before or after a loaded row. */
  neighbour(rid: number, dir: "before" | "after"): { rid: number; index: number } | null;
  /** Row ids of the selected cells (or the cursor cell) by underlying column. */
  selectedByColumn(): Promise<{ col: number; rids: number[] }[]>;
}

/** A row painted in its tint; frozen cells take the same ground. */
function tinted(tint: string): React.CSSProperties {
  const ground = `color-mix(in srgb, ${tint} 34%, var(--grid-bg))`;
  return { background: ground, ["--frz-bg" as string]: ground } as React.CSSProperties;
}

function promptDefault(title: string, _ok?: string, initial?: string): Promise<string | null> {
  return Promise.resolve(window.prompt(title, initial ?? ""));
}

export const Grid = forwardRef<GridHandle, GridProps>(function Grid(props, ref): ReactElement {
  const {
    table,
    view = PLAIN_VIEW,
    reload = 0,
    fields = NO_FIELDS,
    sticky = false,
    toast,
  } = props;
  const api = props.api ?? defaultApi;
  // Callers may pass a fresh array each render; the view only changes with its contents.
  const colMapKey = JSON.stringify(props.colMap ?? null);
  const colMap = useMemo(() => props.colMap ?? null, [colMapKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const [sel, setSel] = useState<Selection>(NO_SELECTION);
  const lastCopy = useRef<ops.LastCopy | null>(null);
  const moved = useRef(true);
  const [staged, setStaged] = useState<Staged | null>(null);
  const [widthMap, setWidthMap] = useState<Record<string, number>>({});

  const cols = table.columns;
  const shown = useMemo(() => (colMap ? colMap.filter((u) => u >= 0 && u < cols.length) : cols.map((_, i) => i)), [colMap, cols]);
  const comparison = isComparison(table);
  const plain = isPlain(table, view);
  const bands = (table.segments ?? []).filter((s) => !s.group).length;
  const key = viewKey(table.id, view);
  const reqView = useMemo(() => view, [JSON.stringify(view)]); // eslint-disable-line react-hooks/exhaustive-deps
  const prompt = props.prompt ?? promptDefault;

  // The order of these calls is the order their effects run in.
  const page = usePageWindow({ api, tableId: table.id, reqView, colMap, onWindowRids: props.onWindowRids });
  const { count, win, winRef } = page;
  const ext = { rows: count, cols: shown.length };
  const viewport = useViewport(count, page.loader);
  const { scroller, port, geo, measure, scrollToTop, reveal, scrollSide } = viewport;
  const cellEdit = useCellEditing({ api, table, fields, comparison, shown, win, winRef, setWin: page.setWin, workedOut: props.workedOut, prompt, toast, applyInfo: props.applyInfo });
  const { editing, setEditing, canEdit, startEdit, saveCell, insertOne, askAddRows, addColumns, askAddColumns } = cellEdit;
  useViewLoad({
    api, table, view, viewKey: key, reload, colMap, bands, plain, page, viewport,
    reset: (changed) => {
      setEditing(null);
      if (changed) {
        setSel(NO_SELECTION);
        setStaged(null);
      }
    },
  });
  const { linkByCol, labels } = useLinkLabels({ api, tableId: table.id, links: props.links, cols, shown, win });
  const { kinds, totalOps, stats, showTotals, totalMenu, setTotalMenu } = useTotals({
    api, tableId: table.id, view, reload, comparison, cols, fields, kinds: props.kinds, totalChoices: props.totalChoices,
  });
  const [peek, setPeek] = useState<PeekAt | null>(null);
  useFootHeight(scroller, port.foot, showTotals, measure);
  useSelectionSums({ api, tableId: table.id, view, reload, sel, cols, shown, sensitive: props.sensitive, onSums: props.onSums, onRowsSelected: props.onRowsSelected });

  const report = (p: Promise<void>) => p.catch((e) => toast(errorText(e)));

  const setCursor = (s: Selection) => {
    moved.current = true;
    setSel(s);
    const c = s.cursor;
    props.onCursorCol?.(c ? (shown[c.c] ?? null) : null);
    if (c) reveal(c.r);
  };

  // The key actions and the handle work on this render's state.
  const actions: ActionCtx = {
    api, table, view, count, shown, colMap: colMap ? shown : null, sticky, comparison,
    sel, setSel, setCursor, moved, lastCopy, staged, setStaged, win, winRef,
    selectedRids: props.selectedRids, scroller, portW: port.w, portH: port.h, scrollToTop, scrollSide, startEdit, setPeek,
    prompt, toast, report,
    applyInfo: props.applyInfo, onProgress: props.onProgress, onSelectedRows: props.onSelectedRows,
    confirmDelete: props.confirmDelete, confirm: props.confirm,
  };
  const askGoto = () => gridAskGoto(actions);
  useImperativeHandle(ref, () => gridHandle(actions));

  const preview = props.preview ?? null;
  const layout = columnLayout({
    tableId: table.id,
    columns: cols,
    shown,
    widthMap,
    comparison,
    viewportW: port.w,
    frozen: props.frozen ?? 0,
    preview,
  });
  const { widths, colW, natural, frozenN, ghosts, slot, ghostSource, cellStyle, frozenClass } = layout;

  const panMark = usePanMotion(scroller, props.keymap);
  const { badge, badgeRows, cellDown, cellEnter } = useCellPress({
    scroller, rowUnder: viewport.rowUnder, sel, setSel, setCursor, setStaged, sticky, ext, moved, winRef, cols, shown, setPeek,
  });
  const { dropRow, headDrop, menuAfter, rowNumberDown, rowNumberClick, headerDown, headerClick } = useRowColumnDrags({
    api, table, comparison, count, scroller, rowUnder: viewport.rowUnder, colW, frozenN, shown, win, winRef, sel, setCursor, sticky, ext,
    setStaged, selectedRids: props.selectedRids, onSelectedRows: props.onSelectedRows, onSort: props.onSort, onColumnMove: props.onColumnMove,
    applyInfo: props.applyInfo, report,
  });

  // ---- drawing ------------------------------------------------------------

  const [markCard, setMarkCard] = useState<{ mark: TeamMark; cell: { left: number; bottom: number } } | null>(null);
  const showMark = (mark: TeamMark, el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    if (markCard?.mark !== mark || markCard.cell.left !== r.left || markCard.cell.bottom !== r.bottom) setMarkCard({ mark, cell: { left: r.left, bottom: r.bottom } });
  };

  const drawn = geo.drawn(port.top);
  const spacers = geo.spacers(port.top, port.scrollTop, drawn);
  const ghostCells = (key: string, body: (i: number) => React.ReactNode = () => null) =>
    ghosts.map((_, i) => (
      <div key={`${key}${i}`} className="g-cell pv-ghost" style={{ width: GHOST_W }}>
        {body(i)}
      </div>
    ));
  const sensitive = new Set(props.sensitive ?? []);
  const lockedRows = new Set(props.lockedRows ?? []);
  const selectedSet = new Set(props.selectedRids ?? []);
  const sortCol = view.sort?.col;

  const rows: ReactElement[] = [];
  for (let pos = drawn.a; pos < drawn.b; pos++) {
    const e = entryAt(win, pos);
    if (!e) {
      rows.push(
        <div key={`p${pos}`} className="g-row ph-row" style={{ height: ROW_H }}>
          <div className="g-num" style={{ width: ROWNUM_W }} />
          {withGhosts(colW.map((w, i) => (
            <div key={i} className="g-cell" style={{ width: w }}>
              <span className="pulse" />
            </div>
          )), slot, ghostCells("p"))}
        </div>,
      );
      continue;
    }
    if (e.seg && !e.seg.group) {
      const color = safeColor(e.seg.color);
      rows.push(
        <div key={`s${pos}`} className="g-row segrow segband" style={{ height: ROW_H, ...(color ? { background: color } : {}) }} title="Right-click to rename, recolor, or remove" data-section="" onContextMenu={(ev) => {
            ev.preventDefault();
            props.onSectionMenu?.(e.seg!.id, ev.clientX, ev.clientY);
          }}>
          ▸ {e.seg.label || "Section"}
        </div>,
      );
      continue;
    }
    if (e.seg?.group) {
      const g = e.seg.group;
      const sumText = (c: number) => {
        const name = cols[shown[c]!]?.name ?? "";
        const sum = (g.sums ?? []).find((x) => x.column === name);
        return sum ? formatGroupSum(sum.op as TotalOp, kinds[name] ?? null, sum.value) : "";
      };
      rows.push(
        <div
          key={`g${pos}`}
          className="g-row grouprow"
          style={{ height: ROW_H }}
          title={g.folded ? "Click to show this group's rows" : "Click to fold this group"}
          onClick={() => props.onGroupClick?.(g.key)}
        >
          <div className="g-num" style={{ width: ROWNUM_W }}>{g.folded ? "▸" : "▾"}</div>
          {withGhosts(colW.map((w, c) => (
            <div key={c} className={"g-cell" + frozenClass(c)} style={cellStyle(c, w, 1)}>
              {c === 0 && (
                <>
                  <b>{g.key === "" ? "(blank)" : g.key}</b> {fmtCount(g.count)} {g.count === 1 ? "row" : "rows"}
                  {g.folded ? ", folded" : ""}
                  {sumText(0) && ` · ${sumText(0)}`}
                </>
              )}
              {c > 0 && sumText(c)}
            </div>
          )), slot, ghostCells("g"))}
        </div>,
      );
      continue;
    }
    const tint = safeColor(e.tint);
    const rid = e.rid!;
    rows.push(
      <div
        key={`r${rid}`}
        className={`g-row${e.status ? ` cmp-${e.status}` : ""}${selectedSet.has(rid) ? " rowsel" : ""}${isStaged(staged, "rows", pos) ? " staged" : ""}${dropRow === pos ? " drophover" : ""}`}
        style={{ height: ROW_H, ...(tint && !selectedSet.has(rid) ? tinted(tint) : {}) }}
        data-pos={pos}
      >
        <div
          className={(comparison ? "g-num" : "g-num draggable") + (selectedSet.has(rid) ? " sel" : "")}
          style={{ width: ROWNUM_W }}
          data-row-num=""
          title={comparison ? undefined : "Left-drag to reorder · right-drag to stage rows for deletion"}
          onContextMenu={(ev) => {
            ev.preventDefault();
            const { clientX: x, clientY: y } = ev;
            menuAfter(() => props.onRowMenu?.(rid, x, y));
          }}
          onMouseDown={(ev) => rowNumberDown(ev, rid, pos)}
          onClick={(ev) => rowNumberClick(ev, rid, pos)}
        >
          {lockedRows.has(rid) && <span title="This row is locked — it can't be changed or deleted">🔒 </span>}
          {fmtCount(e.num ?? pos + 1)}
        </div>
        {withGhosts(colW.map((w, c) => {
          const name = cols[shown[c]!]?.name ?? "";
          const value = e.row[c] ?? "";
          const pv = preview?.cells.get(previewKey(rid, shown[c]!));
          const mark = props.teamMarks?.get(teamMarkKey(rid, name));
          const isCursor = sel.cursor?.r === pos && sel.cursor?.c === c;
          const cls = ["g-cell"];
          const isEditing = editing !== null && editing.rid === rid && editing.col === c;
          if (isEditing) cls.push("editing");
          if (isCursor) cls.push("cursor");
          else if (isSelected(sel, pos, c)) cls.push("cellsel");
          if (cols[shown[c]!]?.type === "number") cls.push("num");
          if (isStaged(staged, "cols", c)) cls.push("stagedcol");
          if (differs(e.diff, name)) cls.push("differs");
          cls.push(...previewMarks(preview, rid, shown[c]!));
          if (mark) cls.push("tm-mark");
          if ((props.workedOut ?? []).includes(name)) cls.push("worked-out");
          return (
            <div
              key={c}
              className={cls.join(" ") + frozenClass(c)}
              style={cellStyle(c, w, 1)}
              onMouseDown={(ev) => cellDown(ev, pos, c)}
              onMouseEnter={() => cellEnter(pos, c)}
              onDoubleClick={() => startEdit(pos, c)}
              onMouseOver={mark ? (ev) => showMark(mark, ev.currentTarget) : undefined}
              onMouseLeave={mark ? () => setMarkCard(null) : undefined}
            >
              {pv ? (
                <DiffView before={pv.before} after={pv.after} />
              ) : isEditing ? (
                editorFor(name, editing.value, (v) => {
                  setEditing(null);
                  if (v !== null) saveCell(pos, rid, c, v);
                })
              ) : (
                cellContent(name, value, c, pos, rid)
              )}
            </div>
          );
        }), slot, ghostCells(`r${rid}_`, (i) => ghostValue(ghosts[i]!, rid, ghostSource(e.row))))}
        {!comparison && <div className="g-cell g-add" style={{ width: ADDCOL_W }} />}
      </div>,
    );
  }

  function editorFor(name: string, value: string, done: (v: string | null) => void): ReactElement {
    const def = fields[name];
    return (def && EDITOR_KINDS.has(kindOf(def)) && kindEditor(def, value, done)) || <CellEditor value={value} done={done} />;
  }

  function cellContent(name: string, value: string, c: number, pos: number, rid: number): ReactElement | string | null {
    const l = linkByCol.get(name);
    if (l && value.trim() !== "") {
      const label = labels[`${name}\u0000${value.trim()}`];
      const unmatched = label === "";
      return (
        <span className={unmatched ? "linkchip unmatched" : "linkchip"} title={unmatched ? `No match for “${value}” in ${l.to_table}` : `${value} — open in ${l.to_table}`}>
          <Icon name="table" size={12} /> {label || value}
        </span>
      );
    }
    const def = fields[name];
    if (def) return <FieldCell def={def} value={value} save={canEdit(pos, c) ? (v) => saveCell(pos, rid, c, v) : undefined} />;
    if (sensitive.has(name) && value !== "") return <span title="Sensitive — masked on screen. Double-click to see and edit.">{masked(value)}</span>;
    const e = entryAt(win, pos);
    const col = cols[shown[c] ?? -1];
    if (col && e && canTakeB(table, col, e.status, e.diff)) {
      const base = baseColumn(name);
      const a = table.cmp?.src_a ?? "";
      return (
        <TakeB
          value={value}
          column={base}
          aName={props.tableName?.(a) ?? null}
          take={() => api.cmpTakeCell(table.id, rid, base) as Promise<DatasetInfo>}
          {...(props.applyInfo ? { applyInfo: props.applyInfo } : {})}
          toast={toast}
        />
      );
    }
    return value;
  }
  const area = (
    <div className="grid-view" ref={scroller} onScroll={measure} tabIndex={-1} data-grid="">
      <div className="g-row g-header" style={{ height: HEAD_H, minWidth: natural }}>
        <div className="g-num" style={{ width: ROWNUM_W }} title="Double-click to jump to a row number" onDoubleClick={() => void askGoto()} data-col-head="">
          #
        </div>
        {withGhosts(colW.map((w, c) => {
          const col = cols[shown[c]!]!;
          return (
            <div
              key={c}
              className={
                "g-cell g-colhead" +
                frozenClass(c) +
                (isStaged(staged, "cols", c) ? " stagedcol" : "") +
                (headDrop?.col === c ? (headDrop.after ? " drop-after" : " drop-before") : "")
              }
              style={{ ...cellStyle(c, w, 4), ...(c < frozenN ? { background: "var(--head-bg)" } : {}) }}
              data-col-head=""
              title={comparison ? `Sort by ${col.name}` : `Sort by ${col.name} · right-drag headers to stage columns`}
              onMouseDown={(ev) => headerDown(ev, c)}
              onClick={() => headerClick(c)}
              onContextMenu={(ev) => {
                ev.preventDefault();
                const { clientX: x, clientY: y } = ev;
                menuAfter(() => props.onHeaderMenu?.(shown[c]!, x, y));
              }}
            >
              {(col.tag === "A" || col.tag === "B") && <span className="tag">{col.tag}</span>}
              {col.tag === "key" && <span className="tag">key</span>}
              <span className="name">{col.name}</span>
              {(props.workedOut ?? []).includes(col.name) && <span className="tag" title="Kelvra works this out from other figures">worked out</span>}
              {(props.lockedCols ?? []).includes(col.name) && <span title={`“${col.name}” is locked — it can't be renamed or deleted`}>🔒</span>}
              {(props.guarded ?? []).includes(col.name) && <span title={`Changes to “${col.name}” wait for a teammate before they can merge`}>🛡</span>}
              {col.type === "number" && <span className="tag">123</span>}
              {sortCol === shown[c] && <span>{view.sort!.dir === "asc" ? "▲" : "▼"}</span>}
              <span
                className="g-resize"
                title="Drag to resize · double-click to fit"
                onClick={(ev) => ev.stopPropagation()}
                onMouseDown={(ev) => {
                  if (ev.button !== 0) return;
                  ev.stopPropagation();
                  ev.preventDefault();
                  const key = `${table.id}\u0000${col.name}`;
                  const start = widths[c] ?? DEFAULT_W;
                  const x0 = ev.clientX;
                  document.body.classList.add("col-resizing");
                  const move = (m: MouseEvent) => setWidthMap((wm) => ({ ...wm, [key]: dragWidth(start, m.clientX - x0) }));
                  const up = () => {
                    document.body.classList.remove("col-resizing");
                    document.removeEventListener("mousemove", move);
                    document.removeEventListener("mouseup", up);
                  };
                  document.addEventListener("mousemove", move);
                  document.addEventListener("mouseup", up);
                }}
                onDoubleClick={(ev) => {
                  ev.stopPropagation();
                  const font = scroller.current ? getComputedStyle(scroller.current).font : "12.5px sans-serif";
                  const cells = win.rows.map((r) => textWidth(r[c] ?? "", font));
                  setWidthMap((wm) => ({ ...wm, [`${table.id}\u0000${col.name}`]: fitWidth(textWidth(col.name, font), cells) }));
                }}
              />
            </div>
          );
        }), slot, ghosts.map((g, i) => (
          <div key={`h${i}`} className="g-cell g-colhead pv-ghost-h" style={{ width: GHOST_W }} title={GHOST_TITLE}>
            <span className="name">{g.name || "new column"}</span>
            <span className="tag">new</span>
          </div>
        )))}
        {!comparison && (
          <div
            className="g-cell addcol"
            style={{ width: ADDCOL_W }}
            title="Click to add a column · right-click to add several"
            onClick={() => void report(addColumns(1).then(() => undefined))}
            onContextMenu={(ev) => {
              ev.preventDefault();
              void report(askAddColumns());
            }}
          >
            ＋
          </div>
        )}
      </div>
      <div style={{ height: spacers.above }} />
      {rows}
      <div style={{ height: spacers.below }} />
      {!comparison && (
        <div
          className="g-row addrow"
          style={{ height: ROW_H, minWidth: natural }}
          data-add-row=""
          title="Click to add a row · right-click to add several"
          onClick={() => void report(insertOne())}
          onContextMenu={(ev) => {
            ev.preventDefault();
            void report(askAddRows());
          }}
        >
          ＋ Add row
        </div>
      )}
      {showTotals && (
        <div className="g-row g-totals" style={{ height: ROW_H, minWidth: natural }}>
          <div className="g-num" style={{ width: ROWNUM_W }} title="Totals of the rows showing">
            Σ
          </div>
          {withGhosts(colW.map((w, c) => {
            const u = shown[c]!;
            const name = cols[u]?.name ?? "";
            const op = totalOps[u] ?? "none";
            const t = formatTotal(op, kinds[name] ?? null, stats?.get(u));
            return (
              <div
                key={c}
                className={(t ? "g-cell total" : "g-cell total empty") + frozenClass(c)}
                style={{ ...cellStyle(c, w, 2), ...(c < frozenN ? { background: "var(--head-bg)" } : {}) }}
                title={t ? `${captionOf(op)} of “${name}” over the rows showing — click to change` : `Click to show a total under “${name}”`}
                onClick={(ev) => setTotalMenu({ col: u, x: ev.clientX, y: ev.clientY })}
              >
                {t && (
                  <>
                    <small>{t.caption}</small> <b>{t.value}</b>
                  </>
                )}
              </div>
            );
          }), slot, ghostCells("t"))}
        </div>
      )}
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
      {totalMenu && (
        <div className="g-menu" style={{ position: "fixed", left: totalMenu.x, top: totalMenu.y }} onMouseLeave={() => setTotalMenu(null)}>
          <div className="head">Under “{cols[totalMenu.col]?.name}”</div>
          {TOTAL_CHOICES.map((ch) => (
            <button
              key={ch.op}
              type="button"
              onClick={() => {
                props.onTotalChoice?.(cols[totalMenu.col]?.name ?? "", ch.op);
                setTotalMenu(null);
              }}
            >
              {totalOps[totalMenu.col] === ch.op ? "✓ " : ""}
              {ch.caption}
            </button>
          ))}
        </div>
      )}
    </div>
  );
  return (
    <div className="grid-frame">
      {area}
      <Rulers
        scroller={scroller}
        count={count}
        top={port.top}
        viewportH={port.h}
        viewportW={port.w}
        bodyH={geo.scaled + (comparison ? 0 : ROW_H) + (showTotals ? ROW_H : 0)}
        cols={withGhosts<{ w: number; n: number | null }>(colW.map((w, c) => ({ w, n: c + 1 })), slot, ghosts.map(() => ({ w: GHOST_W, n: null })))}
        frozen={frozenN}
        rowNumW={ROWNUM_W}
        left={port.left}
        contentW={natural}
      />
      {markCard && <TeamMarkCard mark={markCard.mark} cell={markCard.cell} />}
    </div>
  );
});
