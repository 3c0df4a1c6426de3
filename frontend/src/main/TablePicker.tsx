// A side window with no table of its own yet asks which one to work on.
import type { ReactElement } from "react";
import { fmt } from "./search";
import type { DatasetInfo } from "../base/table";

export function TablePicker({
  tables,
  activate,
}: {
  tables: DatasetInfo[];
  activate: (id: string) => void;
}): ReactElement {
  return (
    <div className="picker app-look">
      <h2>What’s this window for?</h2>
      <p>Pick a table to work on here. It stays open in your other windows too.</p>
      <div className="row">
        {tables.map((t) => (
          <button key={t.id} onClick={() => activate(t.id)}>
            {t.name} <span className="hint">{fmt(t.rows)} rows</span>
          </button>
        ))}
      </div>
    </div>
  );
}
