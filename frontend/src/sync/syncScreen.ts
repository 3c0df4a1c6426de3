// What the sync screen says: the places and their log read leniently, the title and note, ages, flashes, the restore question, back-up rows.
import type { WorkspaceBackup, PlaceResult } from "../api/answers";
import { monthDayOf } from "../base/dates";
import { ago } from "../base/words";
import { clock } from "../backuphistory/backups";
export type { WorkspaceBackup, PlaceResult };

export type Kind = "github" | "relay";

export interface SyncLog {
  last: Record<string, PlaceResult>;
  last_ok: Record<string, PlaceResult>;
  history: PlaceResult[][];
}

export interface GhPublic {
  kind: Kind;
  url: string;
  owner: string;
  repo: string;
  branch: string;
  token_id: string | null;
  token_name: string | null;
  has_token: boolean;
}

export interface SyncPlaces {
  main: GhPublic;
  mirror: GhPublic | null;
  log: SyncLog;
}

export interface PullPreview {
  total_before: number;
  total_after: number;
  rows_removed: number;
  tables_removed: number;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const obj = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function readResult(v: unknown): PlaceResult {
  const o = obj(v);
  return { place: str(o.place), ok: o.ok === true, detail: str(o.detail), at: num(o.at) };
}

const readMap = (v: unknown): Record<string, PlaceResult> =>
  Object.fromEntries(Object.entries(obj(v)).map(([k, r]) => [k, readResult(r)]));

function readPlace(v: unknown): GhPublic {
  const o = obj(v);
  return {
    kind: o.kind === "relay" ? "relay" : "github",
    url: str(o.url),
    owner: str(o.owner),
    repo: str(o.repo),
    branch: str(o.branch),
    token_id: typeof o.token_id === "string" && o.token_id !== "" ? o.token_id : null,
    token_name: typeof o.token_name === "string" ? o.token_name : null,
    has_token: o.has_token === true,
  };
}

export function readPlaces(v: unknown): SyncPlaces {
  const o = obj(v);
  const log = obj(o.log);
  return {
    main: readPlace(o.main),
    mirror: o.mirror && typeof o.mirror === "object" ? readPlace(o.mirror) : null,
    log: {
      last: readMap(log.last),
      last_ok: readMap(log.last_ok),
      history: list(log.history).map((b) => list(b).map(readResult)),
    },
  };
}

export const readResults = (v: unknown): PlaceResult[] => list(v).map(readResult);

export const isSetUp = (p: GhPublic | null): p is GhPublic =>
  !!p && (p.kind === "relay" ? p.url.trim() !== "" : p.repo.trim() !== "");

/** The set-up places, the main one first. */
export const placesOf = (sp: SyncPlaces | null): GhPublic[] => (sp ? [sp.main, sp.mirror].filter(isSetUp) : []);

/** The kind to name in `place` for gh_pull and its preview: null for the main place. */
export const pullPlace = (sp: SyncPlaces, kind: Kind): Kind | null =>
  isSetUp(sp.main) && sp.main.kind === kind ? null : kind;

export const placeWord = (kind: string): string => (kind === "relay" ? "your server" : "GitHub");
export const placeTitle = (kind: string): string => (kind === "relay" ? "Your own server" : "GitHub");
/** A place's name at the start of a sentence. */
const placeCap = (kind: string): string => (kind === "relay" ? "Your server" : "GitHub");

const s = (n: number): string => (n === 1 ? "" : "s");
export const count = (n: number): string => n.toLocaleString();

/** "a", "a and b", "a, b and c". */
export function joinAnd(words: string[]): string {
  if (words.length <= 1) return words[0] ?? "";
  return `${words.slice(0, -1).join(", ")} and ${words[words.length - 1]}`;
}

// ---- times -------------------------------------------------------------------

/** The age figure's value: "now", "12 min", "3 h", "2 d", or "—" when never backed up. */
export function ageFigure(seconds: number | null): string {
  if (seconds === null) return "—";
  const t = Math.max(0, seconds);
  if (t < 60) return "now";
  if (t < 3600) return `${Math.round(t / 60)} min`;
  if (t < 86400) return `${Math.round(t / 3600)} h`;
  return `${Math.round(t / 86400)} d`;
}

const dayKey = (d: Date): string => `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;

/** "Today", "Yesterday", else the month and day. */
export function batchDay(d: Date, now: Date): string {
  if (dayKey(d) === dayKey(now)) return "Today";
  const y = new Date(now);
  y.setDate(now.getDate() - 1);
  return dayKey(d) === dayKey(y) ? "Yesterday" : monthDayOf(d);
}

// ---- title and note ----------------------------------------------------------

/** The last result of each set-up place (the log keeps places since removed). */
const lastOf = (places: GhPublic[], log: SyncLog): PlaceResult[] =>
  places.flatMap((p) => (log.last[p.kind] ? [{ ...log.last[p.kind]!, place: p.kind }] : []));

/** When the newest successful back-up to a set-up place began; null when none. */
export function newestGood(places: GhPublic[], log: SyncLog): number | null {
  const ats = places.flatMap((p) => (log.last_ok[p.kind]?.ok ? [log.last_ok[p.kind]!.at] : []));
  return ats.length ? Math.max(...ats) : null;
}

export function syncTitle(places: GhPublic[], log: SyncLog, nowSecs: number): string {
  if (!places.length) return "This workspace isn't backed up anywhere yet.";
  const last = lastOf(places, log);
  if (!last.length) return `Ready to back up to ${joinAnd(places.map((p) => placeWord(p.kind)))}.`;
  const bad = last.filter((r) => !r.ok);
  const good = last.filter((r) => r.ok);
  if (bad.length) {
    if (good.length)
      return `Backed up to ${joinAnd(good.map((r) => placeWord(r.place)))}. ${bad.map((r) => placeCap(r.place)).join(" and ")} didn't answer.`;
    return `The last back-up didn't reach ${joinAnd(bad.map((r) => placeWord(r.place)))}.`;
  }
  const at = Math.max(...good.map((r) => r.at));
  return `Backed up to ${joinAnd(places.map((p) => placeWord(p.kind)))} ${ago(nowSecs - at)}.`;
}

export function syncNote(places: GhPublic[], log: SyncLog): string {
  if (!places.length) return "Keep it on GitHub, on a server of your own, or both — every back-up then goes to each.";
  const last = lastOf(places, log);
  if (last.some((r) => !r.ok) && last.some((r) => r.ok))
    return "It's behind there. The next back-up sends it everything it's missing.";
  return "Tables, links, forms and saved questions. Attached files stay on this computer.";
}

/** A failure among the set-up places' last results: the age figure turns amber. */
export const lastFailed = (places: GhPublic[], log: SyncLog): boolean => lastOf(places, log).some((r) => !r.ok);

export const kicker = (workspace: string, n: number): string =>
  `Sync · ${workspace} · ${n ? `kept in ${n} place${s(n)}` : "not kept anywhere"}`;

// ---- actions -----------------------------------------------------------------

/** The flash after a back-up. */
export function backUpFlash(results: PlaceResult[], places: GhPublic[]): string {
  const bad = results.filter((r) => !r.ok);
  const good = results.filter((r) => r.ok);
  if (bad.length) {
    const lead = good.length ? `Backed up to ${joinAnd(good.map((r) => placeWord(r.place)))}. ` : "";
    return lead + bad.map((r) => `${placeTitle(r.place)}: ${r.detail}`).join(" ");
  }
  const sentences = good.map((r) => r.detail).filter((d) => /\s/.test(d.trim()));
  if (sentences.length) return sentences.join(" ");
  return `Backed up to ${joinAnd(places.map((p) => placeWord(p.kind)))}.`;
}

/** The restore question, paragraph by paragraph. */
export function restoreQuestion(workspace: string, kind: string, p: PullPreview): string[] {
  const out = [`Restoring “${workspace}” from ${placeWord(kind)}.`];
  const warn: string[] = [];
  if (p.rows_removed > 0) warn.push(`${count(p.rows_removed)} row${s(p.rows_removed)} will disappear`);
  if (p.tables_removed > 0) warn.push(`${count(p.tables_removed)} table${s(p.tables_removed)} will be removed`);
  if (warn.length) out.push(`⚠ ${warn.join(" · ")}.`);
  out.push(`It has ${count(p.total_before)} rows now, and will have ${count(p.total_after)}.`);
  out.push("What's here now is saved as a version first, so you can go back to it from History.");
  return out;
}

export function readPreview(v: unknown): PullPreview {
  const o = obj(v);
  return {
    total_before: num(o.total_before),
    total_after: num(o.total_after),
    rows_removed: num(o.rows_removed),
    tables_removed: num(o.tables_removed),
  };
}

export function readBackups(v: unknown): WorkspaceBackup[] {
  return list(v).map((r) => {
    const o = obj(r);
    return {
      workspace: str(o.workspace),
      place: str(o.place),
      repo: str(o.repo),
      status: str(o.status),
      detail: str(o.detail),
    };
  });
}

/** "2 backed up · 1 failed · 1 skipped". */
export function backedUpAll(rows: WorkspaceBackup[]): string {
  const n = (st: string) => rows.filter((r) => r.status === st).length;
  const failed = n("failed");
  const skipped = n("skipped");
  return (
    `${count(n("ok"))} backed up` +
    (failed ? ` · ${count(failed)} failed` : "") +
    (skipped ? ` · ${count(skipped)} skipped` : "")
  );
}

/** One row's outcome: "✓ backed up", "failed — {detail}", or the skip detail. */
export const backupOutcome = (r: WorkspaceBackup): string =>
  r.status === "ok" ? "✓ backed up" : r.status === "failed" ? `failed — ${r.detail}` : r.detail;

// ---- recent back-ups ---------------------------------------------------------

export interface Batch {
  day: string;
  time: string;
  places: string;
  ok: boolean;
}

/** A batch's places: "both places" or the place's title when all went, else each with ✓ or ✗. */
export function batchPlaces(batch: PlaceResult[]): string {
  if (batch.every((r) => r.ok))
    return batch.length === 2 ? "both places" : batch.map((r) => placeTitle(r.place)).join(" · ");
  return batch.map((r) => `${placeTitle(r.place)} ${r.ok ? "✓" : "✗"}`).join(" · ");
}

export const RECENT = 6;

export function recentBatches(history: PlaceResult[][], now: Date): Batch[] {
  return history
    .filter((b) => b.length > 0)
    .slice(0, RECENT)
    .map((b) => {
      const d = new Date(Math.max(...b.map((r) => r.at)) * 1000);
      return { day: batchDay(d, now), time: clock(d), places: batchPlaces(b), ok: b.every((r) => r.ok) };
    });
}

// ---- keeping -----------------------------------------------------------------

export type Keep = "github" | "relay" | "both";

export interface KeepStep {
  /** The question before removing the other place, when there is one. */
  ask: string | null;
  remove: Kind | null;
  /** The connect page to open afterwards. */
  open: Kind | null;
}

export function keepStep(choice: Keep, places: GhPublic[]): KeepStep {
  const has = (k: Kind) => places.some((p) => p.kind === k);
  if (choice === "both")
    return { ask: null, remove: null, open: !has("github") ? "github" : !has("relay") ? "relay" : null };
  const other: Kind = choice === "github" ? "relay" : "github";
  return {
    ask: has(other)
      ? `Stop backing this workspace up to ${placeWord(other)}? What's already there stays there — only the next back-ups stop going to it.`
      : null,
    remove: has(other) ? other : null,
    open: has(choice) ? null : choice,
  };
}

/** Which tile reads as chosen. */
export function keptOn(places: GhPublic[]): Keep | null {
  if (places.length === 2) return "both";
  return places[0]?.kind ?? null;
}

// ---- place cards -------------------------------------------------------------

/** The card's state line. */
export function cardState(p: GhPublic, log: SyncLog): string {
  const last = log.last[p.kind];
  if (last && !last.ok) return "didn't answer";
  if (!p.has_token) return "no key";
  const ok = log.last_ok[p.kind];
  return ok ? `✓ backed up ${clock(new Date(ok.at * 1000))}` : "not backed up yet";
}

export const hostOfUrl = (url: string): string => url.replace(/^https?:\/\//, "").split("/")[0] ?? "";
export const repoText = (p: GhPublic): string => (p.owner ? `${p.owner}/${p.repo}` : p.repo);
