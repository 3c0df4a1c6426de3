// The "Columns" list: every column in layout order, dragged to reorder, shown or hidden, with the undo buttons at its foot.
import type { ReactElement } from "react";
import type { ColumnLayout } from "../grid/layout";
import { droppedOrder, hideColumn, listRows, showColumn } from "./columnList";
import { useDragTool } from "./dragTool";

interface Props {
  columns: string[];
  layout: ColumnLayout | undefined;
  title: (column: string) => string;
  onLayout: (patch: { order?: string[]; hidden?: string[]; frozen?: number }) => void;
}

export function ColumnList({ columns, layout, title, onLayout }: Props): ReactElement {
  const rows = listRows(columns, layout);
  const drag = useDragTool<string>((moved, target) => {
    const order = droppedOrder(columns, layout, moved, target);
    if (order) onLayout({ order });
  }, true);
  const hasHidden = (layout?.hidden ?? []).length > 0;
  const hasOrder = (layout?.order ?? []).length > 0;
  const hasFrozen = (layout?.frozen ?? 0) > 0;
  return (
    <div className="bar-pop column-list" role="dialog" aria-label="Columns">
      <div className="caption">Drag to reorder · only in this grid</div>
      <ul>
        {rows.map((r) => (
          <li
            key={r.name}
            data-drop={r.name}
            className={`${r.hidden ? "hidden" : ""}${drag.shown?.over === r.name ? " drophover" : ""}`}
            onMouseDown={drag.press(r.name, title(r.name))}
          >
            <span className="grip" aria-hidden="true">
              ⋮⋮
            </span>
            <span className="name">{title(r.name)}</span>
            {r.frozen && <span className="tag">frozen</span>}
            <button
              disabled={r.onlyShown}
              title={r.onlyShown ? "The only column showing" : r.hidden ? "Show it" : "Hide it"}
              onClick={() => {
                if (r.hidden) return onLayout({ hidden: showColumn(layout, r.name) });
                const h = hideColumn(columns, layout, r.name);
                if ("hidden" in h) onLayout({ hidden: h.hidden });
              }}
            >
              {r.hidden ? "Hidden" : "Shown"}
            </button>
          </li>
        ))}
      </ul>
      <div className="foot">
        <button disabled={!hasHidden} onClick={() => onLayout({ hidden: [] })}>
          Show every column
        </button>
        <button disabled={!hasOrder} onClick={() => onLayout({ order: [] })}>
          Back to the table's own order
        </button>
        <button disabled={!hasFrozen} onClick={() => onLayout({ frozen: 0 })}>
          Unfreeze
        </button>
      </div>
      {drag.shown && (
        <div className="drag-label" style={{ left: drag.shown.x, top: drag.shown.y }}>
          {drag.shown.label}
        </div>
      )}
    </div>
  );
}
