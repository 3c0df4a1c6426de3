// The CRM's view of the workspace: the bound declaration, its tables by position, links, and the writes every screen shares.
import { api } from "../../api";
import type { FieldDef } from "../../fields/kinds";
import type { DatasetInfo } from "../../base/table";
import { asRelationships, type Link } from "../../relations/relations";
import { type AppDecl, type Bindings, type TableDecl, shapeOf } from "../frame/shapes";
import { type BoundTable, type Workspace, workspaceOf } from "../frame/workspace";
import { CRM_APP, CRM_DECL } from "./declaration";

/** A declared table, renamed to the workspace's names, with the table it is (when present). */
export interface CrmTable {
  /** Its position in the declaration. */
  at: number;
  /** Its name in the declaration ("Customers"). */
  declared: string;
  /** Its screen id ("core.customer", "crm:Tickets"). */
  id: string;
  t: TableDecl;
  info: DatasetInfo | null;
  /** The workspace's table, by declared or workspace column; null when the workspace lacks it. */
  bound: BoundTable | null;
}

export interface Crm {
  /** The workspace seen through the CRM's declaration. */
  ws: Workspace;
  bindings: Bindings;
  decl: AppDecl;
  tables: CrmTable[];
  links: Link[];
}

/** The CRM's tables as this workspace has them: the declaration renamed through the bindings, paired by position. */
export function crmOf(bindings: Bindings, links: readonly Link[], open: readonly DatasetInfo[]): Crm {
  const ws = workspaceOf(bindings, open, { id: CRM_APP, decl: CRM_DECL });
  const decl = ws.decl!;
  const tables = CRM_DECL.tables.map((orig, at) => {
    const t = decl.tables[at]!;
    const bound = ws.byName(t.name);
    return { at, declared: orig.name, id: shapeOf(CRM_APP, orig), t, info: bound?.info ?? null, bound };
  });
  return { ws, bindings, decl, tables, links: links.filter((l) => !l.broken) };
}

export const byDeclared = (c: Crm, name: string): CrmTable | undefined => c.tables.find((x) => x.declared === name);
export const byId = (c: Crm, id: string): CrmTable | undefined => c.tables.find((x) => x.id === id);
export const byName = (c: Crm, name: string): CrmTable | undefined => c.tables.find((x) => x.t.name === name);

/** Links read from `relationships_get`; none when it fails. */
export async function readLinks(): Promise<Link[]> {
  try {
    return asRelationships(await api.relationshipsGet()).links.filter((l) => !l.broken);
  } catch {
    return [];
  }
}

/** A table's key column: the declared key when it has it; else the column a link points at; else its first column. */
export function keyColumn(c: Crm, info: DatasetInfo): string {
  const cols = info.columns.map((x) => x.name);
  const key = c.ws.byName(info.name)?.key;
  if (key && cols.includes(key)) return key;
  const to = c.links.find((l) => l.to_table === info.name && cols.includes(l.to_column))?.to_column;
  return to ?? cols[0] ?? "";
}

/** Field definitions by column; none when the read fails. */
export async function readDefs(table: string): Promise<Record<string, FieldDef>> {
  try {
    const list = ((await api.fieldsGet(table)) as FieldDef[] | null) ?? [];
    return Object.fromEntries(list.map((d) => [d.column, d]));
  } catch {
    return {};
  }
}

/**
 * Writes one cell of a record. The column's position is looked up by name just before the write, since
 * another window may have moved columns since this one read the table.
 */
export async function commitCell(
  table: DatasetInfo,
  rid: number,
  column: string,
  value: string,
  before: string,
): Promise<boolean> {
  if (value === before) return false;
  const cols = ((await api.tableColumns(table.name)) as string[] | null) ?? [];
  const col = cols.indexOf(column);
  if (col < 0) throw new Error(`There's no column called “${column}” on ${table.name} any more.`);
  await api.setCells({ id: table.id, edits: [{ rid, col, value }] });
  return true;
}

/** The mail poll: minutes between looks at the inbox, or null for never. */
export function pollMinutes(mail: unknown): number | null {
  const m = mail && typeof mail === "object" ? (mail as { check_every?: unknown; imap_host?: unknown }) : {};
  const every = Number(m.check_every ?? 0);
  return Number.isFinite(every) && every > 0 && typeof m.imap_host === "string" && m.imap_host.trim() ? every : null;
}

/** A waiting count as the Mailbox button shows it. */
export const waitingText = (n: number): string => (n > 99 ? "99+" : String(n));
