// Payroll's bound tables: found by shape, read to the end with native narrowing, rows mapped to declared columns.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import type { Values } from "../frame/records";
import { readTable } from "../frame/readTable";
import { type AppDecl, type Bindings, bindingsOf, renameDecl } from "../frame/shapes";
import { PAYROLL_APP, PAYROLL_DECL, SHAPES } from "./declaration";

type Shape = (typeof SHAPES)[keyof typeof SHAPES];

export interface Tab {
  info: DatasetInfo;
  /** Declared column → the workspace's column. */
  col: (declared: string) => string;
  key: string;
}

export interface Payroll {
  bindings: Bindings;
  decl: AppDecl;
  tab: (shape: Shape) => Tab | null;
  /** The workspace's tables it was made from, for tables another app owns (Sales' Commissions). */
  tables: readonly DatasetInfo[];
}

export function payrollOf(bindings: Bindings, tables: readonly DatasetInfo[]): Payroll {
  const decl = renameDecl(PAYROLL_DECL, bindings, PAYROLL_APP);
  const tab = (shape: Shape): Tab | null => {
    const i = PAYROLL_DECL.tables.findIndex((t) => t.shape === shape);
    const t = decl.tables[i];
    const info = t && tables.find((x) => x.name === t.name && x.kind === "data");
    if (!t || !info) return null;
    const map = new Map(PAYROLL_DECL.tables[i]!.fields.map((f, j) => [f.column, t.fields[j]!.column]));
    return { info, col: (c) => map.get(c) ?? c, key: t.key ?? "" };
  };
  return { bindings, decl, tab, tables };
}

export async function loadPayroll(tables: readonly DatasetInfo[]): Promise<Payroll> {
  let b: Bindings = {};
  try {
    b = bindingsOf(await api.bindingsGet());
  } catch {
    /* no bindings: the declared names */
  }
  return payrollOf(b, tables);
}

export interface Cond {
  column: string;
  op: string;
  value: string;
}

export type Row = Values & { __rid: string };

const PAGE = 5000;

/** Every row matching the conditions (declared columns), page after page until a short one. */
/** Page size for the filtered reads of a run's history: each page of a filtered read runs its filter over the whole table again. */
export const WIDE = 100_000;

export async function readAll(t: Tab, conds: Cond[] = [], page = PAGE): Promise<Row[]> {
  const names = t.info.columns.map((c) => c.name);
  const known = new Set(names);
  const real = conds.map((c) => ({ ...c, column: t.col(c.column) })).filter((c) => known.has(c.column));
  // A condition on a column the table lacks can't narrow anything; read it all.
  const use = real.length === conds.length ? real : [];
  const out: Row[] = await readTable(t.info, page, use);
  // Rows are keyed by declared names too (the workspace's own kept): the renames are worked out once, not per row.
  const renames = renamed(t, known);
  if (renames.length)
    for (const v of out) {
      // Read before writing: a declared name can be another column's workspace name.
      const vals = renames.map(([, c]) => v[c]!);
      renames.forEach(([f], i) => (v[f] = vals[i]!));
    }
  return out;
}

const DECLARED = PAYROLL_DECL.tables.flatMap((x) => x.fields.map((f) => f.column));

/** Declared column → the workspace's, where they differ and the table has it, in declaration order. */
function renamed(t: Tab, known: ReadonlySet<string>): [string, string][] {
  const out: [string, string][] = [];
  for (const f of DECLARED) {
    const c = t.col(f);
    if (c !== f && (known.has(c) || c === "__rid")) out.push([f, c]);
  }
  return out;
}

/** Cells in the table's column order from declared values. */
export function rowFor(t: Tab, v: Values): string[] {
  const byActual = new Map<string, string>();
  for (const [k, val] of Object.entries(v)) byActual.set(t.col(k), val);
  return t.info.columns.map((c) => byActual.get(c.name) ?? "");
}

export const hasCol = (t: Tab, declared: string): boolean => t.info.columns.some((c) => c.name === t.col(declared));

export const colIndex = (t: Tab, declared: string): number => t.info.columns.findIndex((c) => c.name === t.col(declared));

export async function appendAll(t: Tab, rows: readonly Values[]): Promise<void> {
  if (rows.length) await api.appendRows({ id: t.info.id, rows: rows.map((r) => rowFor(t, r)) });
}

/** One `set_cells` over a row: only the columns the table has. */
export async function setRow(t: Tab, rid: number, values: Values): Promise<void> {
  const edits = Object.entries(values)
    .map(([c, v]) => [rid, colIndex(t, c), v] as const)
    .filter(([, i]) => i >= 0);
  if (edits.length) await api.setCells({ id: t.info.id, edits });
}

export const refresh = (t: Tab | null): Promise<unknown> => (t ? api.lookupsRefreshDependents(t.info.name).catch(() => undefined) : Promise.resolve());
