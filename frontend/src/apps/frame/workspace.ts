// The one bound-table handle: a table found in the workspace by shape (or by name), its declared columns mapped to the
// workspace's, read and written by column name.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { readTable, type TableRow } from "./readTable";
import {
  type AppDecl,
  type Bindings,
  type TableDecl,
  bindingsOf,
  renameDecl,
  roleColumn,
  shapeOf,
  tableByShape,
} from "./shapes";

export type Row = TableRow;

export interface RowCond {
  column: string;
  op: string;
  value: string;
}

/** Rows read per page: a table is read on until a page comes back short. */
export const READ_PAGE = 20_000;

export interface BoundTable {
  readonly info: DatasetInfo;
  /** The app's declaration of the table with the workspace's names; null for a table the app doesn't declare. */
  readonly decl: TableDecl | null;
  /** The workspace's key column, "" when none is declared. */
  readonly key: string;
  /** A declared column's name in the workspace; any other name as given. */
  col(declared: string): string;
  /** A role's column through the binding's core map, else the fallback. */
  role(role: string, fallback?: string): string;
  /** Whether the workspace table has that column. */
  has(column: string): boolean;
  /** A workspace column's place in the table, -1 when it has none. */
  index(column: string): number;
  /**
   * Every data row to the end (section lines skipped), cells by workspace column and, where they differ, by declared
   * column too (a declared name that is also another workspace column holds the declared column's cell). Conditions
   * name declared or workspace columns; they narrow natively when the table has each of their columns, else the whole
   * table is read.
   */
  read(conds?: readonly RowCond[], page?: number): Promise<Row[]>;
  /** A row of cells in the table's column order from values by declared or workspace column; the rest stay blank. */
  cells(values: Record<string, string>): string[];
  /** Sets cells of one row by declared or workspace column; columns the table lacks are passed over. */
  write(rid: number, values: Record<string, string>): Promise<void>;
  /** Appends rows given by declared or workspace column. */
  append(rows: readonly Record<string, string>[]): Promise<void>;
}

function bound(info: DatasetInfo, b: Bindings, decl: TableDecl | null, declared: TableDecl | null): BoundTable {
  const names = info.columns.map((c) => c.name);
  const map = new Map<string, string>();
  if (decl && declared) declared.fields.forEach((f, j) => map.set(f.column, decl.fields[j]?.column ?? f.column));
  const col = (c: string) => map.get(c) ?? c;
  const index = (c: string) => names.indexOf(c);
  const aliases = [...map].filter(([d, w]) => d !== w);
  const cells = (v: Record<string, string>) => {
    const out = names.map(() => "");
    for (const [k, value] of Object.entries(v)) {
      const at = index(col(k));
      if (at >= 0) out[at] = value;
    }
    return out;
  };
  return {
    info,
    decl,
    key: decl?.key ?? "",
    col,
    role: (r, fallback = "") => roleColumn(b, info.name, r, fallback),
    has: (c) => index(c) >= 0,
    index,
    async read(conds = [], page = READ_PAGE) {
      const named = conds.map((c) => ({ ...c, column: col(c.column) }));
      const rows = await readTable(info, page, named.every((c) => index(c.column) >= 0) ? named : []);
      const present = aliases.filter(([, w]) => index(w) >= 0);
      if (present.length === 0) return rows;
      // Read before writing: a declared name can be another column's workspace name.
      for (const r of rows) {
        const vals = present.map(([, w]) => r[w]!);
        present.forEach(([d], i) => (r[d] = vals[i]!));
      }
      return rows;
    },
    cells,
    async write(rid, values) {
      const edits = Object.entries(values)
        .map(([k, value]) => ({ rid, col: index(col(k)), value }))
        .filter((e) => e.col >= 0);
      if (edits.length) await api.setCells({ id: info.id, edits });
    },
    async append(rows) {
      if (rows.length) await api.appendRows({ id: info.id, rows: rows.map(cells) });
    },
  };
}

export interface Workspace {
  readonly bindings: Bindings;
  readonly tables: readonly DatasetInfo[];
  /** The app's declaration with the workspace's names, null when none was given. */
  readonly decl: AppDecl | null;
  /** The data table bound as a shape: the app's own declared table first, else any table bound with that shape. */
  byShape(shape: string): BoundTable | null;
  /** A data table by its exact workspace name. */
  byName(name: string): BoundTable | null;
}

/** The workspace seen through its bindings, and through an app's declaration when given. */
export function workspaceOf(
  bindings: Bindings,
  tables: readonly DatasetInfo[],
  app?: { id: string; decl: AppDecl },
): Workspace {
  const data = tables.filter((t) => t.kind === "data");
  const named = (n: string | null | undefined) => (n ? data.find((t) => t.name === n) : undefined);
  const renamed = app ? renameDecl(app.decl, bindings, app.id) : null;
  const declaredAt = (name: string) => renamed?.tables.findIndex((t) => t.name === name) ?? -1;
  const of = (info: DatasetInfo | undefined): BoundTable | null => {
    if (!info) return null;
    const i = declaredAt(info.name);
    return bound(info, bindings, i >= 0 ? renamed!.tables[i]! : null, i >= 0 ? app!.decl.tables[i]! : null);
  };
  return {
    bindings,
    tables,
    decl: renamed,
    byShape(shape) {
      const i = app ? app.decl.tables.findIndex((t) => shapeOf(app.id, t) === shape || t.shape === shape) : -1;
      if (i >= 0) {
        const t = of(named(renamed!.tables[i]!.name));
        if (t) return t;
      }
      return of(named(tableByShape(bindings, shape)));
    },
    byName: (name) => of(named(name)),
  };
}

/** The workspace's bindings now; a failed read throws, for a caller that says so. */
export const bindingsNow = async (): Promise<Bindings> => bindingsOf(await api.bindingsGet());

/**
 * The workspace's bindings; `orElse` when they can't be read: by default none, so every table goes by its declared
 * name; a caller that must not act on a guess passes null, one that keeps what it had passes that.
 */
export async function readBindings<T = Bindings>(orElse: T = {} as T): Promise<Bindings | T> {
  try {
    return await bindingsNow();
  } catch {
    return orElse;
  }
}

/** The workspace as an app sees it, its bindings read now. */
export async function loadWorkspace(
  tables: readonly DatasetInfo[],
  app?: { id: string; decl: AppDecl },
): Promise<Workspace> {
  return workspaceOf(await readBindings(), tables, app);
}
