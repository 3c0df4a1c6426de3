// The Σ row of totals over the rows showing, and its menu of choices under one column.
import type { ReactElement } from "react";
import { type ColumnLayout, ROWNUM_W } from "./columns";
import { ROW_H } from "./geometry";
import { ghostCells } from "./GridRows";
import { withGhosts } from "./preview";
import type { ColumnInfo } from "./table";
import { TOTAL_CHOICES, type TotalOp, captionOf, formatTotal } from "./totals";
import type { Totals } from "./useTotals";

export function TotalsRow(p: { cols: readonly ColumnInfo[]; shown: readonly number[]; layout: ColumnLayout; totals: Totals }): ReactElement {
  const { cols, shown, layout } = p;
  const { kinds, totalOps, stats, setTotalMenu } = p.totals;
  const { colW, frozenN, slot, cellStyle, frozenClass } = layout;
  return (
    <div className="g-row g-totals" style={{ height: ROW_H, minWidth: layout.natural }}>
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
      }), slot, ghostCells(layout, "t"))}
    </div>
  );
}

/** The open menu of total choices; drawn apart from the row, after the grid's floating marks. */
export function TotalsMenu(p: {
  cols: readonly ColumnInfo[];
  menu: { col: number; x: number; y: number };
  totals: Pick<Totals, "totalOps" | "setTotalMenu">;
  onTotalChoice: ((column: string, op: TotalOp) => void) | undefined;
}): ReactElement {
  const { cols, menu } = p;
  const { totalOps, setTotalMenu } = p.totals;
  return (
    <div className="g-menu" style={{ position: "fixed", left: menu.x, top: menu.y }} onMouseLeave={() => setTotalMenu(null)}>
      <div className="head">Under “{cols[menu.col]?.name}”</div>
      {TOTAL_CHOICES.map((ch) => (
        <button
          key={ch.op}
          type="button"
          onClick={() => {
            p.onTotalChoice?.(cols[menu.col]?.name ?? "", ch.op);
            setTotalMenu(null);
          }}
        >
          {totalOps[menu.col] === ch.op ? "✓ " : ""}
          {ch.caption}
        </button>
      ))}
    </div>
  );
}
