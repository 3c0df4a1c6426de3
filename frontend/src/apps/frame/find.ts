// The header's find box: searching an app's tables and ranking what comes back.
import { api } from "../../api";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { centsGrouped, centsOrNull } from "../../money/cents";

export interface FindSource {
  table: DatasetInfo;
  /** The word shown before a hit ("Deal"). */
  kind: string;
  key: string;
  label: string;
  sub?: string[];
  /** Those of `sub` shown as money. */
  money?: string[];
}

export interface FindHit {
  table: string;
  kind: string;
  key: string;
  label: string;
  sub: string;
}

export const FIND_MAX = 12;

/** A money cell as shown under a hit: "1,234.50" when it reads as a number once "$" and "," are dropped. */
function moneyText(v: string): string {
  const c = centsOrNull(v.replaceAll("$", "").replaceAll(",", ""));
  return c === null ? v : centsGrouped(c);
}

function hitsOf(s: FindSource, page: Page): FindHit[] {
  const cols = s.table.columns.map((c) => c.name);
  const at = (c: string) => cols.indexOf(c);
  const out: FindHit[] = [];
  page.rids.forEach((rid, i) => {
    const row = page.rows[i];
    if (rid == null || page.segs?.[i] || !row) return;
    const cell = (c: string) => (at(c) >= 0 ? (row[at(c)] ?? "").trim() : "");
    const key = cell(s.key);
    if (!key) return;
    const sub = (s.sub ?? [])
      .map((c) => (s.money?.includes(c) && cell(c) ? moneyText(cell(c)) : cell(c)))
      .filter((v) => v !== "")
      .join(" · ");
    out.push({ table: s.table.name, kind: s.kind, key, label: cell(s.label) || key, sub });
  });
  return out;
}

/** Ranks hits: the key equal to the text first, then labels that begin with it, then the rest; the first 12. */
export function rankHits(q: string, hits: readonly FindHit[]): FindHit[] {
  const t = q.trim().toLowerCase();
  const rank = (h: FindHit) => (h.key.toLowerCase() === t ? 0 : h.label.toLowerCase().startsWith(t) ? 1 : 2);
  return hits
    .map((h, i) => ({ h, i, r: rank(h) }))
    .sort((a, b) => a.r - b.r || a.i - b.i)
    .slice(0, FIND_MAX)
    .map((x) => x.h);
}

/** Reads up to four rows of each source matching the text, in parallel; a failed read gives none. */
export async function findHits(q: string, sources: readonly FindSource[]): Promise<FindHit[]> {
  const pages = await Promise.all(
    sources.map((s) =>
      (api.queryPage({ id: s.table.id, offset: 0, limit: 4, filter: q }) as Promise<Page>).then(
        (p) => hitsOf(s, p),
        () => [] as FindHit[],
      ),
    ),
  );
  return rankHits(q, pages.flat());
}
