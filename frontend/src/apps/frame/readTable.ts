// A table's data rows read to the end: page after page until a short one, section lines skipped, cells by column name.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import type { Values } from "./records";

export type TableRow = Values & { __rid: string };

interface PageAnswer {
  rows?: string[][];
  rids?: (number | null)[];
  segs?: unknown[];
}

export async function readTable(
  info: DatasetInfo,
  page: number,
  conds: readonly { column: string; op: string; value: string }[] = [],
): Promise<TableRow[]> {
  const names = info.columns.map((c) => c.name);
  const out: TableRow[] = [];
  const ask = (offset: number) =>
    api.queryPage({
      id: info.id,
      offset,
      limit: page,
      ...(conds.length ? { conds } : {}),
    }) as Promise<PageAnswer | null>;
  let next = ask(0);
  for (let offset = 0; ;) {
    const p = (await next) ?? {};
    const rows = Array.isArray(p.rows) ? p.rows : [];
    offset += rows.length;
    // The next page is asked for before this one is mapped, so mapping overlaps the read.
    const more = rows.length >= page;
    if (more) {
      next = ask(offset);
      next.catch(() => undefined); // awaited on the next turn
    }
    rows.forEach((cells, i) => {
      const rid = p.rids?.[i];
      if (p.segs?.[i] != null || typeof rid !== "number") return;
      const v: TableRow = { __rid: String(rid) };
      names.forEach((n, j) => (v[n] = cells[j] ?? ""));
      out.push(v);
    });
    if (!more) return out;
  }
}
