// Sales' bound tables: found by shape through the renamed declaration, read to the end, rows keyed by declared columns.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { nextKey, type Values } from "../frame/records";
import { readTable as readFrom } from "../frame/readTable";
import { type AppDecl, type Bindings, type TableDecl, bindingsOf, renameDecl } from "../frame/shapes";
import { SALES_APP, SALES_DECL, type Shape } from "./declaration";

export interface Tab {
  info: DatasetInfo;
  /** The renamed declaration of the table. */
  t: TableDecl;
  /** Declared column → the workspace's column. */
  col: (declared: string) => string;
  key: string;
}

export interface Tables {
  bindings: Bindings;
  decl: AppDecl;
  tab: (shape: Shape | string) => Tab | null;
}

export function tablesOf(bindings: Bindings, tables: readonly DatasetInfo[]): Tables {
  const decl = renameDecl(SALES_DECL, bindings, SALES_APP);
  const tab = (shape: string): Tab | null => {
    const i = SALES_DECL.tables.findIndex((t) => t.shape === shape);
    const t = decl.tables[i];
    const info = t && tables.find((x) => x.name === t.name && x.kind === "data");
    if (!t || !info) return null;
    const map = new Map(SALES_DECL.tables[i]!.fields.map((f, j) => [f.column, t.fields[j]!.column]));
    return { info, t, col: (c) => map.get(c) ?? c, key: t.key ?? "" };
  };
  return { bindings, decl, tab };
}

export async function readBindings(): Promise<Bindings> {
  try {
    return bindingsOf(await api.bindingsGet());
  } catch {
    return {};
  }
}

export type Row = Values & { __rid: string };

/** Page length: every table is read on until a page comes back short, so no figure stops at a first page. */
export const PAGE = 20_000;

/** Every data row of a table (section lines skipped), the cells named by the workspace's columns. */
export const readTable = (info: DatasetInfo): Promise<Row[]> => readFrom(info, PAGE);

/** A table's rows keyed by declared column names. */
export async function readAll(t: Tab): Promise<Row[]> {
  const rows = await readTable(t.info);
  const pairs = SALES_DECL.tables.flatMap((d) => d.fields.map((f) => [f.column, t.col(f.column)] as const)).filter(([d, c]) => d !== c);
  if (pairs.length === 0) return rows;
  return rows.map((v) => {
    const out: Row = { ...v };
    for (const [d, c] of pairs) if (c in v) out[d] = v[c]!;
    return out;
  });
}

export const hasCol = (t: Tab, declared: string): boolean => t.info.columns.some((c) => c.name === t.col(declared));

/** Cells in the table's column order from declared values. */
export function rowFor(t: Tab, v: Values): string[] {
  const byActual = new Map<string, string>();
  for (const [k, val] of Object.entries(v)) byActual.set(t.col(k), val);
  return t.info.columns.map((c) => byActual.get(c.name) ?? "");
}

export async function appendAll(t: Tab, rows: readonly Values[]): Promise<void> {
  if (rows.length) await api.appendRows({ id: t.info.id, rows: rows.map((r) => rowFor(t, r)) });
}

/** One `set_cells` over a row: only the columns the table has. */
export async function setRow(t: Tab, rid: number, values: Values): Promise<void> {
  const edits = Object.entries(values)
    .map(([c, value]) => ({ rid, col: t.info.columns.findIndex((x) => x.name === t.col(c)), value }))
    .filter((e) => e.col >= 0);
  if (edits.length) await api.setCells({ id: t.info.id, edits });
}

export const refresh = (t: Tab | null): Promise<unknown> => (t ? api.lookupsRefreshDependents(t.info.name).catch(() => undefined) : Promise.resolve());

/** A new key for a table, in its declared format. */
export const drawKey = (t: Tab): Promise<string> => nextKey(t.info.name, t.key, t.t.keyFormat);
