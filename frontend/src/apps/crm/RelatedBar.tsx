// The bar over a chosen table of related rows: a new one linked to the record, the table in the grid, and extras.
import type { ReactElement, ReactNode } from "react";

export function RelatedBar(p: { make: () => void; openTable: () => void; children?: ReactNode }): ReactElement {
  return (
    <div className="crm-rel-bar">
      <button type="button" onClick={p.make}>
        + New
      </button>
      <button type="button" onClick={p.openTable}>
        Open as a table
      </button>
      {p.children}
    </div>
  );
}
