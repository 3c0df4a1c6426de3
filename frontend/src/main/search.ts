// The rules of the search result list, apart from drawing it.
import type { WorkspaceHit } from "../base/types";
import type { DatasetInfo } from "../base/table";
import { UI_LOCALE } from "../base/locale";

export interface ResultGroup {
  key: string; // workspace name, the fold key
  wsId: string | null; // null: this workspace
  title: string;
  here: boolean;
  total: number;
  rows: { dsid: string; name: string; hits: number }[];
}

export function resultGroups(
  thisName: string | null,
  tables: readonly Pick<DatasetInfo, "id" | "name">[],
  counts: Readonly<Record<string, number>>,
  others: readonly WorkspaceHit[],
): ResultGroup[] {
  const groups: ResultGroup[] = [];
  const here = tables
    .map((t) => ({ dsid: t.id, name: t.name, hits: counts[t.id] ?? 0 }))
    .filter((r) => r.hits > 0)
    .sort((a, b) => b.hits - a.hits);
  const title = thisName ?? "This workspace";
  if (here.length) groups.push({ key: title, wsId: null, title, here: true, total: sum(here), rows: here });
  for (const w of others) {
    const rows = w.tables.filter((t) => t.hits > 0);
    if (rows.length) groups.push({ key: w.name, wsId: w.id, title: w.name, here: false, total: sum(rows), rows });
  }
  return groups;
}

const sum = (rows: { hits: number }[]) => rows.reduce((n, r) => n + r.hits, 0);

export const fmt = (n: number) => n.toLocaleString(UI_LOCALE);

export function summary(text: string, groups: readonly ResultGroup[], searching: boolean): string {
  const total = groups.reduce((n, g) => n + g.total, 0);
  if (total === 0) {
    if (searching) return "Searching…";
    return `Nothing matches “${text}” in any workspace.`;
  }
  const k = groups.length;
  return (
    `${fmt(total)} ${total === 1 ? "match" : "matches"} for “${text}” in ${fmt(k)} ${k === 1 ? "workspace" : "workspaces"}` +
    (searching ? " · still looking…" : "")
  );
}
