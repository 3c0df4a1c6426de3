// The customer page's list of one related table: each row's title and up to four of its values, pressed to open it.
import type { ReactElement } from "react";
import type { Backref } from "./Related";
import { theirRow } from "./theirThings";

export function TheirList({
  ref_,
  keyColumn,
  open,
}: {
  ref_: Backref;
  keyColumn: string;
  open: (table: string, key: string, label: string) => void;
}): ReactElement {
  const at = ref_.columns.indexOf(keyColumn);
  return (
    <div className="crm-rel">
      {!ref_.rows.length && <p className="muted">No {ref_.table} for this record yet.</p>}
      <ul>
        {ref_.rows.map((row, i) => {
          const x = theirRow(ref_.columns, row, ref_.via_column);
          return (
            <li key={i}>
              <button
                type="button"
                className="crm-rel-row"
                onClick={() => open(ref_.table, (row[at] ?? "").trim(), x.title)}
              >
                <span className="crm-rel-title">{x.title}</span>
                <small className="muted">{x.values.join(" · ")}</small>
              </button>
            </li>
          );
        })}
      </ul>
      {ref_.total > ref_.rows.length && (
        <p className="muted">
          Showing {ref_.rows.length} of {ref_.total}.
        </p>
      )}
    </div>
  );
}
