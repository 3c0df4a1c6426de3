// The bottom line: the table showing, the search's matches, the selection and its sums.
import type { ReactElement } from "react";
import { BUILD_TEXT } from "../base/settings";
import { type Sums, sumsText } from "../grid/sums";
import { rowsSelectedText } from "./gridstate";
import { fmt } from "./search";
import type { DatasetInfo } from "../base/table";

interface Props {
  table: DatasetInfo | null;
  searchText: string;
  counts: Record<string, number>;
  status: { rows: number; sums: Sums | null } | null;
}

export function StatusBar({ table, searchText, counts, status }: Props): ReactElement {
  const searchTotal = Object.values(counts).reduce((a, b) => a + b, 0);
  const searchTables = Object.values(counts).filter((n) => n > 0).length;
  return (
    <div className="statusbar">
      <span>{table ? table.name : "Ready"}</span>
      {searchText.trim() !== "" && (
        <span>
          · 🔍 {fmt(searchTotal)} matches in {fmt(searchTables)} table(s)
        </span>
      )}
      {status && status.rows > 0 && <span>{rowsSelectedText(status.rows)}</span>}
      {status?.sums && <span>{sumsText(status.sums)}</span>}
      <span className="grow" />
      <span
        className="saved"
        title="Your work is written to this workspace as you make it. There is nothing to save, and nothing to lose if the app closes."
      >
        Saved
      </span>
      <span>· Powered by DuckDB · {BUILD_TEXT}</span>
    </div>
  );
}
