// The bar shown above a comparison table: its counts, "Differences only", the layout and the ways to work through it.
import type { ReactElement } from "react";
import type { DatasetInfo } from "../base/table";
import { chipText } from "./bar";
import { statusLabel } from "./logic";
import "./compare.css";

interface Props {
  table: DatasetInfo;
  diffsOnly: boolean;
  setDiffsOnly: (on: boolean) => void;
  /** The layout for a key comparison; null hides the switch. */
  layout: "side" | "inline" | null;
  switchLayout: (l: "side" | "inline") => void;
  nextDiff: () => void;
  edit: () => void;
  acceptRows: () => void;
  exportReport: () => void;
  openEditable: () => void;
  open?: () => void;
}

export function ComparisonBar(p: Props): ReactElement {
  const cmp = p.table.cmp;
  return (
    <div className="cmp-bar" role="toolbar" aria-label="Comparison">
      {p.open && (
        <button type="button" onClick={p.open}>
          Open
        </button>
      )}
      {(cmp?.counts ?? []).map((c) => (
        <span key={c.status} className={`cmp-chip cmp-${c.status}`}>
          {chipText(statusLabel(c.status), c.count)}
        </span>
      ))}
      <label className="cmp-diffs">
        <input type="checkbox" checked={p.diffsOnly} onChange={(e) => p.setDiffsOnly(e.target.checked)} />
        Differences only
      </label>
      {p.layout && (
        <span className="cmp-layout" title="How to lay out the two tables">
          <button
            type="button"
            aria-pressed={p.layout === "side"}
            onClick={() => p.layout !== "side" && p.switchLayout("side")}
          >
            ⬌ Side by side
          </button>
          <button
            type="button"
            aria-pressed={p.layout === "inline"}
            onClick={() => p.layout !== "inline" && p.switchLayout("inline")}
          >
            ⇄ Inline (A ▸ B)
          </button>
        </span>
      )}
      <button type="button" title="Jump to the next discrepancy" onClick={p.nextDiff}>
        Next difference
      </button>
      <button type="button" title="Change the comparison settings" onClick={p.edit}>
        Edit comparison
      </button>
      {cmp?.src_a && cmp?.src_b && (
        <button
          type="button"
          title="Highlight rows in this diff, then pull their values into your own table"
          onClick={p.acceptRows}
        >
          Accept rows
        </button>
      )}
      <button type="button" title="Export this comparison as a CSV report" onClick={p.exportReport}>
        Export report
      </button>
      <button type="button" title="Make a fully editable copy of these results in a new table" onClick={p.openEditable}>
        Open as editable table
      </button>
      <span className="cmp-rows">{Number(p.table.rows).toLocaleString()} rows compared</span>
    </div>
  );
}
