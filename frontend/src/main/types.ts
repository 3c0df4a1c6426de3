export interface ColumnInfo {
  name: string;
  type?: string;
  tag?: string;
}

export interface DatasetInfo {
  id: string;
  name: string;
  columns: ColumnInfo[];
  rows: number;
  segments?: unknown[];
  kind?: "data" | "comparison" | string;
  cmp?: unknown;
  first_row_is_header?: boolean;
  template?: unknown;
}

export interface WorkspaceInfo {
  id: string;
  name: string;
  current: boolean;
}

export interface WorkspaceHit {
  id: string;
  name: string;
  tables: { dsid: string; name: string; hits: number }[];
}

export const asList = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
