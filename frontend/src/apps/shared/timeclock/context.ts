// What a look reads of the workspace: its id, bindings and tables, and the tables the link writes, found by shape.
import { api } from "../../../api";
import type { DatasetInfo } from "../../../base/table";
import { readTable, type TableRow } from "../../frame/readTable";
import { type Bindings, bindingsOf, roleColumn, tableByShape } from "../../frame/shapes";
import type { LinkState } from "./state";
import { errorOf } from "./state";

export const PAGE = 5000;

export interface Ws {
  id: string;
  b: Bindings;
  tables: DatasetInfo[];
}

export async function currentWs(): Promise<string> {
  const l = (await api.workspaceList().catch(() => [])) as { id?: string; current?: boolean }[] | null;
  return (Array.isArray(l) ? l.find((w) => w.current)?.id : "") ?? "";
}

export async function readWs(): Promise<Ws> {
  const id = await currentWs();
  const b = bindingsOf(await api.bindingsGet().catch(() => ({})));
  const tables = ((await api.listDatasets()) ?? []) as DatasetInfo[];
  return { id, b, tables };
}

/** A bound data table by shape, with a role's column looked up through its binding. */
export interface Bound {
  info: DatasetInfo;
  role: (role: string, fallback: string) => string;
  has: (column: string) => boolean;
  index: (column: string) => number;
}

export function boundTable(w: Ws, shape: string): Bound | null {
  const name = tableByShape(w.b, shape);
  const info = name ? w.tables.find((t) => t.name === name && t.kind === "data") : undefined;
  if (!name || !info) return null;
  const cols = info.columns.map((c) => c.name);
  return { info, role: (r, f) => roleColumn(w.b, name, r, f), has: (c) => cols.includes(c), index: (c) => cols.indexOf(c) };
}

/** Rows to the end, narrowed natively where the table has the columns. */
export function readRows(t: Bound, conds: { column: string; op: string; value: string }[] = []): Promise<TableRow[]> {
  return readTable(t.info, PAGE, conds.every((c) => t.has(c.column)) ? conds : []);
}

/** A cell row in the table's column order from declared values; what the table lacks is dropped. */
export function cellsOf(t: Bound, v: Record<string, string>): string[] {
  return t.info.columns.map((c) => v[c.name] ?? "");
}

/** The next key counted on n places from a first one: its trailing digits, their width kept. */
export function keyAfter(first: string, n: number): string {
  if (n === 0) return first;
  const m = /^(.*?)(\d+)(\D*)$/.exec(first);
  if (!m) return `${first}-${n + 1}`;
  const next = String(BigInt(m[2]!) + BigInt(n));
  return `${m[1]}${next.padStart(m[2]!.length, "0")}${m[3]}`;
}

/** `count` fresh keys for a table's key column, from one `next_key`. */
export async function freshKeys(t: Bound, column: string, count: number): Promise<string[]> {
  if (count === 0) return [];
  let first = "";
  try {
    first = String((await api.nextKey(t.info.name, column, null, null)) ?? "");
  } catch {
    return Array(count).fill("");
  }
  return Array.from({ length: count }, (_, i) => (first ? keyAfter(first, i) : ""));
}

/** The service answer of a GET, as a value. */
export async function hlGet(s: LinkState, path: string): Promise<unknown> {
  const t = await api.hourloomGet(s.base, path);
  return typeof t === "string" ? JSON.parse(t) : t;
}

export async function hlSend(s: LinkState, method: "post" | "put", path: string, body: unknown): Promise<unknown> {
  const t = method === "post" ? await api.hourloomPost(s.base, path, JSON.stringify(body)) : await api.hourloomPut(s.base, path, JSON.stringify(body));
  if (typeof t !== "string") return t;
  try {
    return JSON.parse(t);
  } catch {
    return t;
  }
}

export const messageOf = (e: unknown): string => errorOf(e).message;
