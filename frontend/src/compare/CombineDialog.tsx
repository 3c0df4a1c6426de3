// "Combine tables into one": tick tables, name the result, stack their rows.
import { type ReactElement, useState } from "react";
import type { DatasetInfo } from "../base/table";
import { combineColumns, combineSummary, dataTables } from "./logic";

interface Props {
  tables: DatasetInfo[];
  close: () => void;
  /** The ticked ids in list order and the trimmed name. */
  combine: (ids: string[], name: string) => void;
}

export function CombineDialog(p: Props): ReactElement {
  const data = dataTables(p.tables);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [name, setName] = useState("Combined");
  const chosen = data.filter((t) => ticked.has(t.id));
  const { columns, missing } = combineColumns(chosen);
  const toggle = (id: string) =>
    setTicked((s) => {
      const n = new Set(s);
      if (n.has(id)) n.delete(id);
      else n.add(id);
      return n;
    });
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && p.close()}>
      <div className="modal cmp-combine" role="dialog" aria-label="Combine tables into one">
        <h3>🔗 Combine tables into one</h3>
        <p>
          Stack the rows of several tables into one big table. Columns with the <b>same name</b> line up automatically;
          a column that only exists in some tables is added and left blank where it's missing.
        </p>
        {data.length < 2 ? (
          <p>You need at least two open tables to combine. Open or import more first.</p>
        ) : (
          <>
            <ul className="cmp-combine-list">
              {data.map((t) => (
                <li key={t.id}>
                  <label>
                    <input type="checkbox" checked={ticked.has(t.id)} onChange={() => toggle(t.id)} /> ▦ {t.name}{" "}
                    <span className="muted">
                      {Number(t.rows).toLocaleString()} rows · {t.columns.length} cols
                    </span>
                  </label>
                </li>
              ))}
            </ul>
            <label>
              New table name <input value={name} onChange={(e) => setName(e.target.value)} />
            </label>
            {chosen.length >= 2 && (
              <div className="cmp-combine-result">
                <p>{combineSummary(chosen)}</p>
                <p>{columns.join(" · ")}</p>
                {missing.length > 0 && (
                  <p>⚠ These columns aren't in every table, so they'll be blank where missing: {missing.join(", ")}</p>
                )}
              </div>
            )}
            <p>
              This creates a <b>new</b> table — your original tables are not changed.
            </p>
          </>
        )}
        <div className="modal-foot">
          <button type="button" onClick={p.close}>
            Cancel
          </button>
          <button
            type="button"
            className="primary"
            disabled={chosen.length < 2 || !name.trim()}
            onClick={() => {
              p.close();
              p.combine(
                chosen.map((t) => t.id),
                name.trim(),
              );
            }}
          >
            {chosen.length >= 2 ? `Combine ${chosen.length} tables` : "Combine tables"}
          </button>
        </div>
      </div>
    </div>
  );
}
