// The workspace records the page reads, and reading a list answer.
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

export const asList = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);
