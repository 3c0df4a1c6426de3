// Reading a whole table for figures: page after page until a short one, up to a cap.
import { api } from "../../../api";
import type { DatasetInfo } from "../../../base/table";

export interface TableRows {
  columns: string[];
  rids: number[];
  rows: string[][];
}

interface PageAnswer {
  rids?: (number | null)[];
  rows?: string[][];
  segs?: unknown[];
}

const PAGE = 5000;

/**
 * Every data row of the table, at most `cap`: a figure must not be made from the first page
 * alone, so reading goes on until a page comes back short. Section lines are not rows.
 */
export async function readRows(table: DatasetInfo, cap: number): Promise<TableRows> {
  const out: TableRows = { columns: table.columns.map((c) => c.name), rids: [], rows: [] };
  for (let offset = 0; out.rows.length < cap;) {
    const limit = Math.min(PAGE, cap - out.rows.length);
    const page = ((await api.queryPage({ id: table.id, offset, limit })) ?? {}) as PageAnswer;
    const rows = Array.isArray(page.rows) ? page.rows : [];
    rows.forEach((cells, i) => {
      const rid = page.rids?.[i];
      if (page.segs?.[i] == null && typeof rid === "number" && out.rows.length < cap) {
        out.rids.push(rid);
        out.rows.push(cells);
      }
    });
    if (rows.length < limit) break;
    offset += rows.length;
  }
  return out;
}

/** The cell of a named column, "" when the table lacks it. */
export function cellOf(t: TableRows, row: string[], column: string): string {
  const i = column ? t.columns.indexOf(column) : -1;
  return i < 0 ? "" : (row[i] ?? "");
}
