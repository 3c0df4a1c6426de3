// The Σ row of totals over the rows showing, and its menu of choices under one column.
import { type ReactElement, useEffect, useLayoutEffect, useRef, useState } from "react";
import { type ColumnLayout, ROWNUM_W, TOTALS_H } from "./columns";
import { ghostCells } from "./GridRows";
import { withGhosts } from "./preview";
import type { ColumnInfo } from "../base/table";
import { TOTAL_CHOICES, type TotalOp, captionOf, formatTotal } from "./totals";
import type { Totals } from "./useTotals";

export function TotalsRow(p: {
  cols: readonly ColumnInfo[];
  shown: readonly number[];
  layout: ColumnLayout;
  totals: Totals;
}): ReactElement {
  const { cols, shown, layout } = p;
  const { kinds, totalOps, stats, setTotalMenu } = p.totals;
  const { colW, frozenN, slot, cellStyle, frozenClass } = layout;
  return (
    <div className="g-row g-totals" style={{ height: TOTALS_H, minWidth: layout.natural }}>
      <div className="g-num" style={{ width: ROWNUM_W }} title="Totals of the rows showing">
        Σ
      </div>
      {withGhosts(
        colW.map((w, c) => {
          const u = shown[c]!;
          const name = cols[u]?.name ?? "";
          const op = totalOps[u] ?? "none";
          const t = formatTotal(op, kinds[name] ?? null, stats?.get(u));
          return (
            <div
              key={c}
              className={(t ? "g-cell total" : "g-cell total empty") + frozenClass(c)}
              style={{ ...cellStyle(c, w, 2), ...(c < frozenN ? { background: "var(--head-bg)" } : {}) }}
              title={
                t
                  ? `${captionOf(op)} of “${name}” over the rows showing — click to change`
                  : `Click to show a total under “${name}”`
              }
              onClick={(ev) => setTotalMenu({ col: u, x: ev.clientX, y: ev.clientY })}
            >
              {t && (
                <>
                  <small>{t.caption}</small> <b>{t.value}</b>
                </>
              )}
            </div>
          );
        }),
        slot,
        ghostCells(layout, "t"),
      )}
    </div>
  );
}

/** The open menu of total choices; drawn apart from the row, after the grid's floating marks.
 *  It opens at the pointer, moved to stay 8 px inside the window; a press outside it, Escape,
 *  a scroll or a resize closes it. */
export function TotalsMenu(p: {
  cols: readonly ColumnInfo[];
  menu: { col: number; x: number; y: number };
  totals: Pick<Totals, "totalOps" | "setTotalMenu">;
  onTotalChoice: ((column: string, op: TotalOp) => void) | undefined;
}): ReactElement {
  const { cols, menu } = p;
  const { totalOps, setTotalMenu } = p.totals;
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x: menu.x, y: menu.y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPos({
      x: Math.max(8, Math.min(menu.x, window.innerWidth - el.offsetWidth - 8)),
      y: Math.max(8, Math.min(menu.y, window.innerHeight - el.offsetHeight - 8)),
    });
  }, [menu]);
  useEffect(() => {
    const shut = (e: Event) => {
      if (e.type === "scroll" && ref.current?.contains(e.target as Node)) return;
      setTotalMenu(null);
    };
    const key = (e: KeyboardEvent) => e.key === "Escape" && setTotalMenu(null);
    window.addEventListener("scroll", shut, true);
    window.addEventListener("resize", shut);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("scroll", shut, true);
      window.removeEventListener("resize", shut);
      window.removeEventListener("keydown", key);
    };
  }, [setTotalMenu]);
  return (
    <>
      <div className="menu-backdrop" onMouseDown={() => setTotalMenu(null)} />
      <div ref={ref} className="g-menu" role="menu" style={{ position: "fixed", left: pos.x, top: pos.y }}>
        <div className="head">Under “{cols[menu.col]?.name}”</div>
        {TOTAL_CHOICES.map((ch) => (
          <button
            key={ch.op}
            type="button"
            role="menuitem"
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
    </>
  );
}
