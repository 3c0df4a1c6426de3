// The example rows a starter came with: what the grid settings keep of a build, and clearing them again.
import type { GridPrefs, TablePrefs } from "../grid/prefs";
import { tablePrefs } from "../grid/prefs";
import type { DatasetInfo } from "../base/table";
import type { StarterPrefs } from "./buildStarter";

/** The build's example counts and totals written into each table's settings, the rest kept. */
export function withStarterPrefs(p: GridPrefs, built: Record<string, StarterPrefs>): GridPrefs {
  const next = { ...p };
  for (const [table, b] of Object.entries(built)) {
    const t = { ...tablePrefs(p, table) };
    if (b.examples !== undefined) t.examples = b.examples;
    if (b.totals) t.totals = { ...(t.totals ?? {}), ...b.totals };
    next[table] = t;
  }
  return next;
}

export function withoutExamples(p: GridPrefs, table: string): GridPrefs {
  if (!Object.prototype.hasOwnProperty.call(p, table)) return p;
  const t = { ...tablePrefs(p, table) };
  delete t.examples;
  return { ...p, [table]: t };
}

/** How many example rows the settings say the table holds; 0 for anything that isn't a positive count. */
export function examplesOf(t: TablePrefs): number {
  const n = t.examples;
  return typeof n === "number" && Number.isFinite(n) && n > 0 ? Math.floor(n) : 0;
}

interface PageApi {
  queryPage(req: { id: string; offset: number; limit: number }): Promise<unknown>;
}

/** The ids of the table's first n rows in its own order; section bands stand between them and are skipped. */
export async function firstRids(api: PageApi, table: DatasetInfo, n: number): Promise<number[]> {
  const page = (await api.queryPage({ id: table.id, offset: 0, limit: n + (table.segments?.length ?? 0) })) as {
    rids?: number[];
    segs?: unknown[];
  };
  const rids = page?.rids ?? [];
  const out: number[] = [];
  for (let i = 0; i < rids.length && out.length < n; i++) if (!page.segs?.[i]) out.push(rids[i]!);
  return out;
}

export const clearedText = (k: number): string =>
  `${k.toLocaleString()} example row${k === 1 ? "" : "s"} cleared — undo brings them back.`;
export const bannerText = (n: number): string =>
  `${n.toLocaleString()} row${n === 1 ? "" : "s"} here came with the template.`;
