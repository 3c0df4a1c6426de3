// When the boards read again: the key of what their reads depend on, by content, not by the copies handed down.
import type { DatasetInfo } from "../../base/table";
import type { Bindings } from "../frame/shapes";
import type { Crm, CrmTable } from "./crm";

/** Boards that read tables outside the CRM's own (the schedule's, the payments). */
const READS_ALL = new Set(["Employees", "Invoices"]);

const tableKey = (t: DatasetInfo) => [
  t.id,
  t.name,
  t.kind,
  t.columns.map((c) => [c.name, c.type]),
  t.rows,
  t.version ?? null,
];

/**
 * The shown table, today, the CRM's set-up (bindings and links) and the data version of every table the board
 * may read. Equal keys read alike: a workspace handing down fresh copies of the same tables reads nothing.
 */
export function boardReadKey(p: {
  crm: Crm;
  shown: CrmTable;
  tables: readonly DatasetInfo[];
  today: string;
  bindings: Bindings;
}): string {
  const read = READS_ALL.has(p.shown.declared) ? p.tables : p.crm.tables.flatMap((x) => (x.info ? [x.info] : []));
  const links = p.crm.links.map((l) => [l.from_table, l.from_column, l.to_table, l.to_column, l.display]);
  return JSON.stringify([
    p.shown.declared,
    p.shown.t.name,
    p.shown.info?.id ?? null,
    p.today,
    p.bindings,
    links,
    read.map(tableKey),
  ]);
}
