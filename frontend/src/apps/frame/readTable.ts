// A table's data rows read to the end: page after page until a short one, section lines skipped, cells by column name.
import { api } from "../../api";
import type { DatasetInfo } from "../../main/types";
import type { Values } from "./records";

export type TableRow = Values & { __rid: string };

interface PageAnswer {
  rows?: string[][];
  rids?: (number | null)[];
  segs?: unknown[];
}

export async function readTable(info: DatasetInfo, page: number, conds: readonly { column: string; op: string; value: string }[] = []): Promise<TableRow[]> {
  const names = info.columns.map((c) => c.name);
  const out: TableRow[] = [];
  for (let offset = 0; ; ) {
    const p = ((await api.queryPage({ id: info.id, offset, limit: page, ...(conds.length ? { conds } : {}) })) ?? {}) as PageAnswer;
    const rows = Array.isArray(p.rows) ? p.rows : [];
    rows.forEach((cells, i) => {
      const rid = p.rids?.[i];
      if (p.segs?.[i] != null || typeof rid !== "number") return;
      const v: TableRow = { __rid: String(rid) };
      names.forEach((n, j) => (v[n] = cells[j] ?? ""));
      out.push(v);
    });
    if (rows.length < page) return out;
    offset += rows.length;
  }
}
