// The header row: column headers with their tags, marks, sort arrow and resize handle, ghost headers, the add-column cell.
import type { Dispatch, ReactElement, SetStateAction } from "react";
import { ADDCOL_W, type ColumnLayout, HEAD_H, ROWNUM_W, widthKey } from "./columns";
import type { PageWindow } from "../base/page";
import { GHOST_TITLE, GHOST_W, withGhosts } from "./preview";
import { type Staged, isStaged } from "./staging";
import type { DatasetInfo, ViewParams } from "../base/table";
import type { CellEditing } from "./useCellEditing";
import type { RowColumnDrags } from "./useRowColumnDrags";
import { Icon } from "../ui/icons";
import { DEFAULT_W, dragWidth, fitWidth, textWidth } from "./widths";

export interface GridHeaderProps {
  table: DatasetInfo;
  view: ViewParams;
  shown: readonly number[];
  layout: ColumnLayout;
  comparison: boolean;
  staged: Staged | null;
  /** The loaded rows, to fit a column to its values. */
  win: PageWindow;
  scroller: { current: HTMLElement | null };
  setWidthMap: Dispatch<SetStateAction<Record<string, number>>>;
  drags: Pick<RowColumnDrags, "headDrop" | "menuAfter" | "headerDown" | "headerClick" | "endDrag">;
  edit: Pick<CellEditing, "addColumns" | "askAddColumns">;
  askGoto(): Promise<void>;
  report(p: Promise<void>): Promise<void>;
  workedOut: readonly string[] | undefined;
  lockedCols: readonly string[] | undefined;
  guarded: readonly string[] | undefined;
  onHeaderMenu: ((col: number, x: number, y: number) => void) | undefined;
}

export function GridHeader(p: GridHeaderProps): ReactElement {
  const { table, view, shown, layout, comparison, staged, win, scroller, setWidthMap, drags, edit } = p;
  const cols = table.columns;
  const { widths, colW, natural, frozenN, ghosts, slot, cellStyle, frozenClass } = layout;
  const { headDrop } = drags;
  const sortCol = view.sort?.col;
  return (
    <div className="g-row g-header" style={{ height: HEAD_H, minWidth: natural }}>
      <div
        className="g-num"
        style={{ width: ROWNUM_W }}
        title="Double-click to jump to a row number"
        onDoubleClick={() => void p.askGoto()}
        data-col-head=""
      >
        #
      </div>
      {withGhosts(
        colW.map((w, c) => {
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
              onMouseDown={(ev) => drags.headerDown(ev, c)}
              onClick={() => drags.headerClick(c)}
              onContextMenu={(ev) => {
                ev.preventDefault();
                const { clientX: x, clientY: y } = ev;
                drags.menuAfter(() => p.onHeaderMenu?.(shown[c]!, x, y));
              }}
            >
              {(col.tag === "A" || col.tag === "B") && <span className="tag">{col.tag}</span>}
              {col.tag === "key" && <span className="tag">key</span>}
              <span className="name">{col.name}</span>
              {(p.workedOut ?? []).includes(col.name) && (
                <span className="tag" title="Kelvra works this out from other figures">
                  worked out
                </span>
              )}
              {(p.lockedCols ?? []).includes(col.name) && (
                <span className="mark" title={`“${col.name}” is locked — it can't be renamed or deleted`}>
                  <Icon name="lock" />
                </span>
              )}
              {(p.guarded ?? []).includes(col.name) && (
                <span className="mark" title={`Changes to “${col.name}” wait for a teammate before they can merge`}>
                  <Icon name="shield" />
                </span>
              )}
              {col.type === "number" && <span className="tag">123</span>}
              {sortCol === shown[c] && (
                <>
                  {" "}
                  <span className="mark sort">{view.sort!.dir === "asc" ? "▲" : "▼"}</span>
                </>
              )}
              <span
                className="g-resize"
                title="Drag to resize · double-click to fit"
                onClick={(ev) => ev.stopPropagation()}
                onMouseDown={(ev) => {
                  if (ev.button !== 0) return;
                  ev.stopPropagation();
                  ev.preventDefault();
                  const key = widthKey(table.id, col.name);
                  const start = widths[c] ?? DEFAULT_W;
                  const x0 = ev.clientX;
                  document.body.classList.add("col-resizing");
                  let moved = false;
                  const move = (m: MouseEvent) => {
                    moved ||= m.clientX !== x0;
                    setWidthMap((wm) => ({ ...wm, [key]: dragWidth(start, m.clientX - x0) }));
                  };
                  const up = () => {
                    // Released over this header (a narrowing drag), the release clicks it: that click must not sort.
                    if (moved) drags.endDrag();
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
                  setWidthMap((wm) => ({
                    ...wm,
                    [widthKey(table.id, col.name)]: fitWidth(textWidth(col.name, font), cells),
                  }));
                }}
              />
            </div>
          );
        }),
        slot,
        ghosts.map((g, i) => (
          <div key={`h${i}`} className="g-cell g-colhead pv-ghost-h" style={{ width: GHOST_W }} title={GHOST_TITLE}>
            <span className="name">{g.name || "new column"}</span>
            <span className="tag">new</span>
          </div>
        )),
      )}
      {!comparison && (
        <div
          className="g-cell addcol"
          style={{ width: ADDCOL_W }}
          title="Click to add a column · right-click to add several"
          onClick={() => void p.report(edit.addColumns(1).then(() => undefined))}
          onContextMenu={(ev) => {
            ev.preventDefault();
            void p.report(edit.askAddColumns());
          }}
        >
          <Icon name="plus" />
        </div>
      )}
    </div>
  );
}
