// Growth: adding the tables and columns a newer version of an app declares, never bringing back what the user removed.
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { asList, type WorkspaceInfo } from "../../base/types";
import type { DatasetInfo } from "../../base/table";
import { todayIso } from "./dates";
import type { SetUpRoutine } from "./setup";
import { type AppDecl, type Bindings, renameDecl, shapeOf } from "./shapes";
import { bestEffort } from "../../api/bestEffort";
import { readBindings } from "./workspace";

/** {"v":1,"parts":{app: [part ids]}}; a text that doesn't parse, or parts that aren't an object, count as empty. */
export function readParts(text: unknown): Record<string, string[]> {
  let v: unknown = text;
  if (typeof text === "string") {
    try {
      v = JSON.parse(text);
    } catch {
      return {};
    }
  }
  const parts = v && typeof v === "object" ? (v as { parts?: unknown }).parts : undefined;
  if (!parts || typeof parts !== "object" || Array.isArray(parts)) return {};
  const out: Record<string, string[]> = {};
  for (const [app, list] of Object.entries(parts as Record<string, unknown>))
    out[app] = Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : [];
  return out;
}

export interface PartsListing {
  present: string[];
  /** Missing part id → how it is described. */
  missing: Map<string, string>;
}

/** The declared parts present in and missing from these tables; ids come from the declaration as the app states it. */
export function listParts(app: string, decl: AppDecl, b: Bindings, tables: readonly DatasetInfo[]): PartsListing {
  const renamed = renameDecl(decl, b, app);
  const present: string[] = [];
  const missing = new Map<string, string>();
  decl.tables.forEach((t, i) => {
    const r = renamed.tables[i]!;
    const id = shapeOf(app, t);
    const have = tables.find((x) => x.name === r.name && x.kind === "data");
    if (!have) {
      if (t.provides !== "enriches") missing.set(id, r.name);
      return;
    }
    present.push(id);
    t.fields.forEach((f, j) => {
      const col = r.fields[j]!.column;
      if (have.columns.some((c) => c.name === col)) present.push(`${id}#${f.column}`);
      else missing.set(`${id}#${f.column}`, `the “${f.label ?? f.column}” column on ${r.name}`);
    });
  });
  return { present, missing };
}

/** "a", "a and b", "a, b and c", "a, b, c, d and 2 more". */
export function partsList(texts: readonly string[]): string {
  if (texts.length > 4) return `${texts.slice(0, 4).join(", ")} and ${texts.length - 4} more`;
  if (texts.length > 1) return `${texts.slice(0, -1).join(", ")} and ${texts.at(-1)}`;
  return texts[0] ?? "";
}

/** The banner's sentence for what was added or what failed, or "" for none. */
export function bannerText(
  name: string,
  failed: readonly string[],
  added: readonly string[],
  canDismiss: boolean,
): string {
  if (failed.length) {
    const list =
      failed.length > 4
        ? ` — ${failed.length} of them, including ${failed.slice(0, 4).join(", ")} and ${failed.length - 4} more.`
        : `: ${failed.join(", ")}.`;
    return `Some of ${name}'s parts couldn't be added to this workspace${list} Trying again adds what it can and leaves everything you've typed alone.`;
  }
  if (added.length && canDismiss)
    return `${name} added ${partsList(added)} — new in this version. Nothing you typed was touched, and anything you remove stays removed.`;
  return "";
}

// Every growth check of the page, one after another.
let queue: Promise<unknown> = Promise.resolve();
export function queued<T>(run: () => Promise<T>): Promise<T> {
  const next = queue.then(run, run);
  queue = next.catch(() => undefined);
  return next;
}

/** Parts added by growth, per "{workspace}|{app}", shown until dismissed. */
const notices = new Map<string, string[]>();
// The last parts tried, so the same ones are never tried twice in a row.
let lastAttempt = "";

export const noticesFor = (key: string): string[] => [...(notices.get(key) ?? [])];
export const dismissNotices = (key: string): void => void notices.delete(key);

/** "Try again": the same parts may be tried once more. */
export const retryGrowth = (): void => void (lastAttempt = "");

/** Forgets what this page has kept (tests). */
export function resetGrowth(): void {
  notices.clear();
  lastAttempt = "";
  queue = Promise.resolve();
}

export interface GrowthInput {
  app: string;
  name: string;
  decl: AppDecl;
  setUp: SetUpRoutine;
  flash: (text: string) => void;
  changed: () => void;
  /** Still wanted: the header is shown and no newer check started. */
  live: () => boolean;
}

export interface GrowthAnswer {
  key: string;
  failed: string[] | null;
  added: string[];
}

async function currentWorkspace(): Promise<string> {
  try {
    return asList<WorkspaceInfo>(await api.workspaceList()).find((w) => w.current)?.id ?? "";
  } catch {
    return "";
  }
}

/** Known parts grow by the present ones; nothing is written when none is new, and a record that can't be read is left alone. */
async function storeKnown(app: string, present: readonly string[]): Promise<void> {
  let raw: unknown;
  try {
    raw = await api.grownGet();
  } catch {
    return;
  }
  const parts = raw === null || raw === undefined || raw === "" ? {} : readParts(raw);
  const known = new Set(parts[app] ?? []);
  if (present.every((p) => known.has(p))) return;
  for (const p of present) known.add(p);
  parts[app] = [...known].sort();
  await bestEffort("remembering what the workspace grew", api.grownSet(JSON.stringify({ v: 1, parts })));
}

/**
 * One growth check. A parts record that can't be read stops it: counting it as empty would bring back every
 * part the user removed, and then write over the record. Only an absent record is empty.
 */
export async function growthCheck(g: GrowthInput): Promise<GrowthAnswer | null> {
  const ws = await currentWorkspace();
  const key = `${ws}|${g.app}`;
  const [b, list, raw] = await Promise.all([
    readBindings(null),
    api.listDatasets().then(
      (v: unknown) => asList<DatasetInfo>(v),
      () => null,
    ),
    api.grownGet().then(
      (v: unknown) => ({ v }),
      () => null,
    ),
  ]);
  if (!b || !list) return null;
  if (!Object.values(b).some((x) => x.app === g.app)) return { key, failed: null, added: noticesFor(key) };
  if (raw === null) return null;
  const absent = raw.v === null || raw.v === undefined || raw.v === "";
  let parsed: Record<string, string[]> = {};
  if (!absent) {
    try {
      JSON.parse(typeof raw.v === "string" ? raw.v : JSON.stringify(raw.v));
    } catch {
      return null;
    }
    parsed = readParts(raw.v);
  }
  const tables = list.filter((t) => t.kind === "data");
  const parts = listParts(g.app, g.decl, b, tables);
  const known = new Set(parsed[g.app] ?? []);
  const fresh = [...parts.missing.keys()].filter((p) => !known.has(p));
  if (fresh.length === 0) {
    await storeKnown(g.app, parts.present);
    return { key, failed: [], added: noticesFor(key) };
  }
  const attempt = `${ws}|${fresh.join(",")}`;
  if (attempt === lastAttempt) return null;
  lastAttempt = attempt;
  if ((await currentWorkspace()) !== ws) return null;
  try {
    await g.setUp(tables, false, todayIso());
  } catch (e) {
    g.flash(`${g.name} couldn't add what this version brought: ${errorText(e)}`);
    return { key, failed: fresh.map((p) => parts.missing.get(p)!), added: noticesFor(key) };
  }
  const b2 = await readBindings(b);
  const t2 = await api.listDatasets().then(
    (v: unknown) => asList<DatasetInfo>(v).filter((t) => t.kind === "data"),
    () => tables,
  );
  const after = listParts(g.app, g.decl, b2, t2);
  await storeKnown(g.app, after.present);
  const now = new Set(after.present);
  const gained = fresh.filter((p) => now.has(p)).map((p) => parts.missing.get(p)!);
  if (gained.length) notices.set(key, [...(notices.get(key) ?? []), ...gained]);
  if (gained.length && g.live()) g.changed();
  return { key, failed: fresh.filter((p) => !now.has(p)).map((p) => parts.missing.get(p)!), added: noticesFor(key) };
}
