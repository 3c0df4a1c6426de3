// One description of a table for the whole page.
export type { ColumnInfo, DatasetInfo } from "./table";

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
