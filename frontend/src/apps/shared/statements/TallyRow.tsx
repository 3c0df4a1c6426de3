// A row of figure boxes above a report: each a caption and a figure, some of them buttons that pick a view.
import type { ReactNode } from "react";
import "./tally.css";

export interface TallyItem {
  cap: string;
  value: ReactNode;
  note?: ReactNode;
  tone?: string;
  onPick?: () => void;
  picked?: boolean;
}

export function TallyRow({ items, trailing }: { items: TallyItem[]; trailing?: ReactNode }) {
  return (
    <div className="tally">
      {items.map((it, i) => {
        const cls = `tally-box${it.tone ? ` is-${it.tone}` : ""}${it.onPick ? " is-btn" : ""}${it.picked ? " is-picked" : ""}`;
        const inner = (
          <>
            <span className="tally-cap">{it.cap}</span>
            <span className="tally-val">{it.value}</span>
            {it.note !== undefined && it.note !== null && it.note !== "" ? (
              <span className="tally-note">{it.note}</span>
            ) : null}
          </>
        );
        return it.onPick ? (
          <button key={i} type="button" className={cls} aria-pressed={!!it.picked} onClick={it.onPick}>
            {inner}
          </button>
        ) : (
          <div key={i} className={cls}>
            {inner}
          </div>
        );
      })}
      {trailing !== undefined && trailing !== null ? <div className="tally-do">{trailing}</div> : null}
    </div>
  );
}
