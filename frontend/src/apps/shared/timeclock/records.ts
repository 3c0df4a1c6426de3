// What the records sent to Hourloom share: choosing the items (renames found by row id), pairing, taking in the results, and names split.
import { sheetCents } from "../../../money/forgiving";
import { hlSend } from "./context";
import type { LinkState } from "./state";

export type Memory = Record<string, { rid: number; h: string }>;

export interface Rec {
  key: string;
  rid: number;
  name: string;
}

export interface Item {
  ref: string;
  hourloom_id: string | null;
  renamed_from: string | null;
  [more: string]: unknown;
}

/** The members of the state one kind keeps. */
export interface Kind {
  sent: string;
  paired: string;
  refused: string;
  held?: string;
  said?: string;
  /** The refusal recorded when the service matched onto a record already linked to another here. */
  clash: (other: string) => string;
}

export const mapOf = <T>(s: LinkState, k: string): Record<string, T> => {
  const v = s[k];
  if (v && typeof v === "object" && !Array.isArray(v)) return v as Record<string, T>;
  const fresh: Record<string, T> = {};
  s[k] = fresh;
  return fresh;
};
export const listOf = <T>(s: LinkState, k: string): T[] => (Array.isArray(s[k]) ? (s[k] as T[]) : []);

/** Kelvra key → the service id paired to it (the first one). */
export function idsOf(paired: Record<string, string>): Map<string, string> {
  const out = new Map<string, string>();
  for (const [id, key] of Object.entries(paired)) if (key !== "-" && !out.has(key)) out.set(key, id);
  return out;
}

/** Pairs service records whose `kelvra_ref` names a key here. */
export function pairByRef(
  paired: Record<string, string>,
  there: readonly { id?: unknown; kelvra_ref?: unknown }[],
  keys: ReadonlySet<string>,
): void {
  for (const r of there) {
    const ref = typeof r.kelvra_ref === "string" ? r.kelvra_ref : "";
    if (ref && keys.has(ref) && !paired[String(r.id)]) paired[String(r.id)] = ref;
  }
}

/**
 * The items to send: forced, never sent, changed, or renamed (a sent key gone, its row id now under a
 * key not yet sent). `hash` is the text of the sent fields.
 */
export function pickItems<R extends Rec>(
  recs: readonly R[],
  sent: Memory,
  paired: Record<string, string>,
  force: boolean,
  make: (r: R, id: string | null, renamedFrom: string | null) => Item,
  hash: (i: Item) => string,
  skip: (r: R) => boolean = () => false,
): Item[] {
  const keys = new Set(recs.map((r) => r.key));
  const gone = new Map(
    Object.entries(sent)
      .filter(([k, v]) => !keys.has(k) && v.rid >= 0)
      .map(([k, v]) => [v.rid, k]),
  );
  const ids = idsOf(paired);
  const out: Item[] = [];
  for (const r of recs) {
    if (skip(r)) continue;
    const was = !sent[r.key] ? (gone.get(r.rid) ?? null) : null;
    const item = make(r, ids.get(r.key) ?? (was ? (ids.get(was) ?? null) : null), was);
    if (force || was || !sent[r.key] || sent[r.key]!.h !== hash(item)) out.push(item);
  }
  return out;
}

export interface Sent {
  changed: number;
  said: string[];
  refused: string[];
  results: ItemResult[];
}

/** PUTs the items and takes the results in as the kind's memory says; refusals and messages reported once. */
export async function sendItems(
  s: LinkState,
  path: string,
  kind: Kind,
  recs: readonly Rec[],
  items: Item[],
  hash: (i: Item) => string,
): Promise<Sent> {
  if (!items.length) return { changed: 0, said: [], refused: [], results: [] };
  const results = resultsOf(await hlSend(s, "put", path, { items }));
  const sent = mapOf<{ rid: number; h: string }>(s, kind.sent);
  const paired = mapOf<string>(s, kind.paired);
  const refusedMap = mapOf<string>(s, kind.refused);
  const saidMap = kind.said ? mapOf<string>(s, kind.said) : null;
  const byKey = new Map(recs.map((r) => [r.key, r]));
  const sentItems = new Map(items.map((i) => [i.ref, i]));
  const out: Sent = { changed: 0, said: [], refused: [], results };
  for (const r of results) {
    const item = sentItems.get(r.ref);
    if (!item) continue;
    const name = byKey.get(r.ref)?.name || r.ref;
    if (r.result.startsWith("reject")) {
      if (refusedMap[r.ref] !== r.message) out.refused.push(`${name} (${r.message})`);
      refusedMap[r.ref] = r.message;
      continue;
    }
    delete refusedMap[r.ref];
    if (saidMap) {
      if (r.message && saidMap[r.ref] !== r.message) out.said.push(`${name}: ${r.message}`);
      if (r.message) saidMap[r.ref] = r.message;
      else delete saidMap[r.ref];
    } else if (r.message) out.said.push(`${name}: ${r.message}`);
    const other = r.hourloom_id ? paired[r.hourloom_id] : undefined;
    if (other && other !== r.ref && other !== "-" && byKey.has(other)) {
      refusedMap[r.ref] = kind.clash(other);
      continue;
    }
    if (r.hourloom_id) paired[r.hourloom_id] = r.ref;
    sent[r.ref] = { rid: byKey.get(r.ref)?.rid ?? -1, h: hash(item) };
    if (item.renamed_from) delete sent[item.renamed_from];
    if (!r.result.startsWith("unchanged")) out.changed++;
  }
  return out;
}

/** Service ids more than one result links to, with the keys concerned. */
export function clashesOf(results: readonly ItemResult[]): Map<string, string[]> {
  const linked = new Map<string, string[]>();
  for (const r of results)
    if (/^(link|update|unchanged)/.test(r.result) && r.hourloom_id)
      linked.set(r.hourloom_id, [...(linked.get(r.hourloom_id) ?? []), r.ref]);
  return new Map([...linked].filter(([, ks]) => ks.length > 1));
}

/** Rejected results grouped by message: "{names} — {message}". */
export function refusalGroups(results: readonly ItemResult[], nameOf: (ref: string) => string): string[] {
  const groups = new Map<string, string[]>();
  for (const r of results.filter((x) => x.result.startsWith("reject")))
    groups.set(r.message, [...(groups.get(r.message) ?? []), nameOf(r.ref)]);
  return [...groups].map(([m, names]) => `${names.join(", ")} — ${m}`);
}

/** A text compared loosely: trimmed, lower case, blanks collapsed. */
export const loose = (t: unknown): string =>
  String(t ?? "")
    .trim()
    .toLowerCase()
    .replace(/\s+/g, " ");
/** A number out of a cell: everything but digits, "." and "-" removed. */
export const cellNumber = (t: string | undefined): number => Number((t ?? "").replace(/[^0-9.-]/g, "")) || 0;
/** A price cell as currency units with two decimals, read as cents so nothing drifts. */
export const priceOf = (t: string | undefined): number => Number(sheetCents(t ?? "")) / 100;

export interface ItemResult {
  ref: string;
  result: string;
  message: string;
  hourloom_id: string;
}

export function resultsOf(a: unknown): ItemResult[] {
  const v = a as { items?: unknown; results?: unknown } | unknown[];
  const list = Array.isArray(v)
    ? v
    : Array.isArray((v as { items?: unknown })?.items)
      ? (v as { items: unknown[] }).items
      : Array.isArray((v as { results?: unknown })?.results)
        ? (v as { results: unknown[] }).results
        : [];
  return list.map((r) => {
    const x = (r ?? {}) as Record<string, unknown>;
    return {
      ref: String(x["ref"] ?? ""),
      result: String(x["result"] ?? ""),
      message: String(x["message"] ?? ""),
      hourloom_id: x["hourloom_id"] == null ? "" : String(x["hourloom_id"]),
    };
  });
}

/** A name split at its last blank: everything before the last word, and the last word. */
export function splitName(name: string): [string, string] {
  const t = name.trim().replace(/\s+/g, " ");
  const at = t.lastIndexOf(" ");
  return at < 0 ? [t, ""] : [t.slice(0, at), t.slice(at + 1)];
}
