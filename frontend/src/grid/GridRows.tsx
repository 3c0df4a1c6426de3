// The drawn rows between their spacers: placeholders, section bands, group headings, data rows, the add-row line.
import type { CSSProperties, ReactElement, ReactNode } from "react";
import { safeColor } from "../fields/cell";
import { masked } from "../fields/format";
import type { FieldKind } from "../fields/kinds";
import { cellContent, editorFor } from "./CellContent";
import type { CellEnv } from "./types";
import { differs } from "./cmp";
import { ADDCOL_W, type ColumnLayout, ROWNUM_W } from "./columns";
import { DiffView } from "./Diff";
import { ROW_H, type Span } from "./geometry";
import { entryAt } from "../base/page";
import { GHOST_W, type ToolPreview, ghostValue, previewKey, previewMarks, withGhosts } from "./preview";
import { type Selection, isSelected } from "./selection";
import { type Staged, isStaged } from "./staging";
import { type TeamMark, type TeamMarks, teamMarkKey } from "./teammarks";
import { fmtCount } from "./text";
import { type TotalOp, formatGroupSum } from "./totals";
import type { CellEditing } from "./useCellEditing";
import type { CellPressing } from "./useCellPress";
import type { RowColumnDrags } from "./useRowColumnDrags";
import { Icon } from "../ui/icons";

/** A row painted in its tint; frozen cells take the same ground. */
function tinted(tint: string): CSSProperties {
  const ground = `color-mix(in srgb, ${tint} 34%, var(--grid-bg))`;
  return { background: ground, ["--frz-bg" as string]: ground } as CSSProperties;
}

/** The cells of the ghost columns in a row, keyed by `key` and their index. */
export function ghostCells(
  layout: ColumnLayout,
  key: string,
  body: (i: number) => ReactNode = () => null,
): ReactElement[] {
  return layout.ghosts.map((_, i) => (
    <div key={`${key}${i}`} className="g-cell pv-ghost" style={{ width: GHOST_W }}>
      {body(i)}
    </div>
  ));
}

export interface GridRowsProps {
  /** Positions drawn, and the heights that stand in for the rest. */
  drawn: Span;
  spacers: { above: number; below: number };
  layout: ColumnLayout;
  /** What every data cell draws from; it holds the window and the shown columns. */
  env: CellEnv;
  comparison: boolean;
  sel: Selection;
  staged: Staged | null;
  kinds: Record<string, FieldKind>;
  preview: ToolPreview | null;
  selectedRids: readonly number[] | undefined;
  lockedRows: readonly number[] | undefined;
  workedOut: readonly string[] | undefined;
  teamMarks: TeamMarks | undefined;
  edit: CellEditing;
  press: Pick<CellPressing, "cellDown" | "cellEnter">;
  drags: Pick<RowColumnDrags, "dropRow" | "menuAfter" | "rowNumberDown" | "rowNumberClick">;
  showMark(mark: TeamMark, el: HTMLElement): void;
  hideMark(): void;
  report(p: Promise<void>): Promise<void>;
  onSectionMenu: ((segId: string, x: number, y: number) => void) | undefined;
  onGroupClick: ((key: string) => void) | undefined;
  onRowMenu: ((rid: number, x: number, y: number) => void) | undefined;
}

export function GridRows(p: GridRowsProps): ReactElement {
  const { drawn, layout, env, comparison, sel, staged, kinds, preview, edit, press, drags } = p;
  const { win, shown } = env;
  const cols = env.table.columns;
  const { colW, slot, ghosts, ghostSource, cellStyle, frozenClass } = layout;
  const { editing } = edit;
  const lockedRows = new Set(p.lockedRows ?? []);
  const selectedSet = new Set(p.selectedRids ?? []);

  const rows: ReactElement[] = [];
  for (let pos = drawn.a; pos < drawn.b; pos++) {
    const e = entryAt(win, pos);
    if (!e) {
      rows.push(
        <div key={`p${pos}`} className="g-row ph-row" style={{ height: ROW_H }}>
          <div className="g-num" style={{ width: ROWNUM_W }} />
          {withGhosts(
            colW.map((w, i) => (
              <div key={i} className="g-cell" style={{ width: w }}>
                <span className="pulse" />
              </div>
            )),
            slot,
            ghostCells(layout, "p"),
          )}
        </div>,
      );
      continue;
    }
    if (e.seg && !e.seg.group) {
      const color = safeColor(e.seg.color);
      rows.push(
        <div
          key={`s${pos}`}
          className="g-row segrow segband"
          style={{ height: ROW_H, ...(color ? { background: color } : {}) }}
          title="Right-click to rename, recolor, or remove"
          data-section=""
          onContextMenu={(ev) => {
            ev.preventDefault();
            p.onSectionMenu?.(e.seg!.id, ev.clientX, ev.clientY);
          }}
        >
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
          onClick={() => p.onGroupClick?.(g.key)}
        >
          <div className="g-num" style={{ width: ROWNUM_W }}>
            {g.folded ? "▸" : "▾"}
          </div>
          {withGhosts(
            colW.map((w, c) => (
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
            )),
            slot,
            ghostCells(layout, "g"),
          )}
        </div>,
      );
      continue;
    }
    const tint = safeColor(e.tint);
    const rid = e.rid!;
    rows.push(
      <div
        key={`r${rid}`}
        className={`g-row${e.status ? ` cmp-${e.status}` : ""}${selectedSet.has(rid) ? " rowsel" : ""}${isStaged(staged, "rows", pos) ? " staged" : ""}${drags.dropRow === pos ? " drophover" : ""}`}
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
            drags.menuAfter(() => p.onRowMenu?.(rid, x, y));
          }}
          onMouseDown={(ev) => drags.rowNumberDown(ev, rid, pos)}
          onClick={(ev) => drags.rowNumberClick(ev, rid, pos)}
        >
          {lockedRows.has(rid) && (
            <>
              <span title="This row is locked — it can't be changed or deleted">
                <Icon name="lock" />
              </span>{" "}
            </>
          )}
          {fmtCount(e.num ?? pos + 1)}
        </div>
        {withGhosts(
          colW.map((w, c) => {
            const name = cols[shown[c]!]?.name ?? "";
            const value = e.row[c] ?? "";
            const pv = preview?.cells.get(previewKey(rid, shown[c]!));
            const mark = p.teamMarks?.get(teamMarkKey(rid, name));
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
            if ((p.workedOut ?? []).includes(name)) cls.push("worked-out");
            return (
              <div
                key={c}
                className={cls.join(" ") + frozenClass(c)}
                style={cellStyle(c, w, 1)}
                onMouseDown={(ev) => press.cellDown(ev, pos, c)}
                onMouseEnter={() => press.cellEnter(pos, c)}
                onDoubleClick={() => edit.startEdit(pos, c)}
                onMouseOver={mark ? (ev) => p.showMark(mark, ev.currentTarget) : undefined}
                onMouseLeave={mark ? () => p.hideMark() : undefined}
              >
                {pv ? (
                  env.sensitive.has(name) ? (
                    <DiffView
                      before={pv.before === "" ? "" : masked(pv.before)}
                      after={pv.after === "" ? "" : masked(pv.after)}
                    />
                  ) : (
                    <DiffView before={pv.before} after={pv.after} />
                  )
                ) : isEditing ? (
                  editorFor(env.fields, name, editing.value, (v, then) => edit.finishEdit(pos, rid, c, v, then), env)
                ) : (
                  cellContent(env, name, value, c, pos, rid)
                )}
              </div>
            );
          }),
          slot,
          ghostCells(layout, `r${rid}_`, (i) => ghostValue(ghosts[i]!, rid, ghostSource(e.row))),
        )}
        {!comparison && <div className="g-cell g-add" style={{ width: ADDCOL_W }} />}
      </div>,
    );
  }

  return (
    <>
      <div style={{ height: p.spacers.above }} />
      {rows}
      <div style={{ height: p.spacers.below }} />
      {!comparison && (
        <div
          className="g-row addrow"
          style={{ height: ROW_H, minWidth: layout.natural }}
          data-add-row=""
          title="Click to add a row · right-click to add several"
          onClick={() => void p.report(edit.insertOne())}
          onContextMenu={(ev) => {
            ev.preventDefault();
            void p.report(edit.askAddRows());
          }}
        >
          <Icon name="plus" /> Add row
        </div>
      )}
    </>
  );
}
