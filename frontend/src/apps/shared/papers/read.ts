// Reading a table's rows for the papers: every page of them, never only the first few thousand.
import { api } from "../../../api";
import type { Page } from "../../../base/page";
import type { DatasetInfo } from "../../../base/table";

export type Row = Record<string, string>;

const PAGE = 5000;

/** Every record row of a table (section bands left out), optionally only those whose column is one of the values. */
export async function allRows(t: DatasetInfo, where?: { column: string; op: string; value: string }[]): Promise<Row[]> {
  const cols = t.columns.map((c) => c.name);
  const out: Row[] = [];
  for (let offset = 0; ; offset += PAGE) {
    const page = (await api.queryPage({ id: t.id, offset, limit: PAGE, conds: where ?? [] })) as Page;
    page.rids.forEach((rid, i) => {
      const r = page.rows[i];
      if (rid == null || page.segs?.[i] || !r) return;
      out.push(Object.fromEntries(cols.map((c, j) => [c, r[j] ?? ""])));
    });
    if (page.rids.length < PAGE) return out;
  }
}

/** The rows whose column holds exactly this text (trimmed; the read's "is" ignores case, so it is checked again). */
export async function rowsWhere(t: DatasetInfo, column: string, value: string): Promise<Row[]> {
  if (!t.columns.some((c) => c.name === column)) return [];
  const rows = await allRows(t, [{ column, op: "is", value }]);
  return rows.filter((r) => (r[column] ?? "").trim() === value.trim());
}
