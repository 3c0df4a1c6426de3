// The table description every table command answers with, and the view the grid
// reads it through.
import type { Segment } from "./page";

export interface ColumnInfo {
  name: string;
  type: string;
  tag: string;
}

export interface DatasetInfo {
  id: string;
  name: string;
  columns: ColumnInfo[];
  rows: number;
  /** Moves with every write to the table (cells, rows, columns, undo, any writer): equal means the rows are as read. */
  version?: number;
  segments: Segment[];
  kind: string;
  /** What a comparison knows of itself; null on other tables. */
  cmp?: {
    key?: string;
    src_a?: string | null;
    src_b?: string | null;
    counts?: { status: string; count: number }[];
    clean?: string[];
  } | null;
  first_row_is_header?: boolean;
  template?: unknown;
}

export interface Cond {
  column: string;
  op: string;
  value: string;
}

export interface GroupBy {
  column: string;
  by: string;
  order: string[];
  folded: string[];
  sums: { column: string; op: string }[];
}

export interface ViewParams {
  sort: { col: number; dir: "asc" | "desc" } | null;
  filter: string | null;
  conds: Cond[];
  group: GroupBy | null;
  diffsOnly: boolean;
}

export const PLAIN_VIEW: ViewParams = { sort: null, filter: null, conds: [], group: null, diffsOnly: false };

export function isComparison(t: Pick<DatasetInfo, "kind">): boolean {
  return t.kind === "comparison";
}

/** No sort, filter, conditions or grouping, and not a comparison: section bands are interleaved. */
export function isPlain(t: Pick<DatasetInfo, "kind">, v: ViewParams): boolean {
  return !v.sort && !(v.filter ?? "").trim() && v.conds.length === 0 && !v.group && !isComparison(t);
}

/** The key that decides whether positions, cursor and selection carry over. */
export function viewKey(id: string, v: ViewParams): string {
  return JSON.stringify([
    id,
    v.sort,
    v.filter ?? "",
    v.conds,
    v.diffsOnly,
    v.group ? [v.group.column, v.group.by] : null,
  ]);
}

/** The page request of the view. */
export function pageReq(id: string, v: ViewParams, offset: number, limit: number) {
  return {
    id,
    offset,
    limit,
    sort_col: v.sort?.col ?? null,
    sort_dir: v.sort?.dir ?? null,
    filter: (v.filter ?? "").trim() ? v.filter : null,
    conds: v.conds,
    diffs_only: v.diffsOnly,
    group: v.group,
  };
}

/** A column shown as a link into another table. */
export interface GridLink {
  from_column: string;
  to_table: string;
  /** The linked table's column shown instead of the key. */
  display?: string;
  broken?: boolean;
}
