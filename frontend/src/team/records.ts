// The team commands' answers read leniently: overview, review details, a sync's outcome, the status.
import { type Diff, readDiff } from "../backuphistory/backups";
import type { DatasetInfo } from "../base/table";
import { seconds } from "./people";
import type { Fresh, PendingClash } from "../api/answers";

export interface Member {
  login: string;
  name: string;
  role: string;
  last: number;
  doing: string;
  invite: string | null;
  you: boolean;
}

export interface ReviewItem {
  number: number;
  title: string;
  who: string;
  when: number;
  mine: boolean;
  /** Who sent it back to its author ("" while it waits), and the note they left. */
  sentBackBy: string;
  sentBack: string;
}

export interface FeedItem {
  id: string;
  when: number;
  who: string;
  message: string;
}

export type { PendingClash } from "../api/answers";

export interface TeamOverview {
  on: boolean;
  kind: string;
  me: string;
  repo: string;
  url: string;
  org: boolean;
  canInvite: boolean;
  people: Member[];
  reviews: ReviewItem[];
  feed: FeedItem[];
  every: number;
  autoSend: boolean;
  mode: string;
  noAutoMerge: boolean;
  guarded: number;
  clashes: PendingClash[];
  lastChecked: number;
  names: Record<string, string>;
  held: string[] | null;
  alone: boolean;
}

export interface ReviewTable {
  name: string;
  guarded: string[];
  diff: Diff;
}

export interface ReviewDetail {
  number: number;
  title: string;
  who: string;
  when: number;
  note: string;
  mine: boolean;
  reasons: string[];
  tables: ReviewTable[];
}

export interface Arrived {
  table: string;
  dsid: string;
  who: string;
  changed: number;
  added: number;
  removed: number;
  newTable: boolean;
}

export interface TeamSync {
  arrived: Arrived[];
  sent: string;
  reasons: string[];
  clashes: PendingClash[];
  tables: DatasetInfo[] | null;
}

export type { Fresh } from "../api/answers";

export interface TeamStatus {
  on: boolean;
  me: string;
  kind: string;
  every: number;
  waiting: number;
  clashes: PendingClash[];
  lastChecked: number;
  fresh: Fresh[];
  names: Record<string, string>;
  held: string[] | null;
}

const str = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const num = (v: unknown): number =>
  typeof v === "number" && Number.isFinite(v)
    ? v
    : typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v))
      ? Number(v)
      : 0;
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const obj = (v: unknown): Record<string, unknown> =>
  v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const texts = (v: unknown): string[] => list(v).filter((x): x is string => typeof x === "string");

function readNames(v: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, n] of Object.entries(obj(v))) if (typeof n === "string") out[k] = n;
  return out;
}

export function readClash(v: unknown): PendingClash {
  const c = obj(v);
  return {
    table: str(c.table),
    key: str(c.key),
    nth: num(c.nth),
    column: str(c.column),
    base: str(c.base),
    mine: str(c.mine),
    theirs: str(c.theirs),
    who: str(c.who),
    at: seconds(c.at),
  };
}

const held = (v: unknown): string[] | null => (Array.isArray(v) ? texts(v) : null);

export function readOverview(v: unknown): TeamOverview {
  const o = obj(v);
  return {
    on: o.on === true,
    kind: str(o.kind),
    me: str(o.me),
    repo: str(o.repo),
    url: str(o.url),
    org: o.org === true,
    canInvite: o.can_invite === true,
    people: list(o.people)
      .map(obj)
      .map((m) => ({
        login: str(m.login),
        name: str(m.name),
        role: str(m.role),
        last: seconds(m.last),
        doing: str(m.doing),
        invite: m.invite === null || m.invite === undefined || m.invite === "" ? null : str(m.invite),
        you: m.you === true,
      })),
    reviews: list(o.reviews)
      .map(obj)
      .filter((r) => num(r.number) > 0)
      .map((r) => ({
        number: num(r.number),
        title: str(r.title),
        who: str(r.who),
        when: seconds(r.when),
        mine: r.mine === true,
        sentBackBy: str(r.sent_back_by),
        sentBack: str(r.sent_back),
      })),
    feed: list(o.feed)
      .map(obj)
      .map((f) => ({ id: str(f.id), when: seconds(f.when), who: str(f.who), message: str(f.message) })),
    every: num(o.every),
    autoSend: o.auto_send !== false,
    mode: str(o.mode) || "team",
    noAutoMerge: o.no_auto_merge === true,
    guarded: num(o.guarded),
    clashes: list(o.clashes).map(readClash),
    lastChecked: seconds(o.last_checked),
    names: readNames(o.names),
    held: held(o.held),
    alone: o.alone === true,
  };
}

export function readReview(v: unknown): ReviewDetail {
  const d = obj(v);
  return {
    number: num(d.number),
    title: str(d.title),
    who: str(d.who),
    when: seconds(d.when),
    note: str(d.note),
    mine: d.mine === true,
    reasons: texts(d.reasons),
    tables: list(d.tables)
      .map(obj)
      .map((t) => ({ name: str(t.name), guarded: texts(t.guarded), diff: readDiff(t.diff) })),
  };
}

export function readSync(v: unknown): TeamSync {
  const s = obj(v);
  return {
    arrived: list(s.arrived)
      .map(obj)
      .map((a) => ({
        table: str(a.table),
        dsid: str(a.dsid),
        who: str(a.who),
        changed: num(a.changed),
        added: num(a.added),
        removed: num(a.removed),
        newTable: a.new_table === true,
      })),
    sent: str(s.sent),
    reasons: texts(s.reasons),
    clashes: list(s.clashes).map(readClash),
    tables: Array.isArray(s.tables) ? (s.tables as DatasetInfo[]).filter((t) => t && typeof t.id === "string") : null,
  };
}

export function readStatus(v: unknown): TeamStatus | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const s = v as Record<string, unknown>;
  return {
    on: s.on === true,
    me: str(s.me),
    kind: str(s.kind),
    every: num(s.every),
    waiting: num(s.waiting),
    clashes: list(s.clashes).map(readClash),
    lastChecked: seconds(s.last_checked),
    fresh: list(s.fresh)
      .map(obj)
      .map((f) => ({ dsid: str(f.dsid), who: str(f.who), at: seconds(f.at) })),
    names: readNames(s.names),
    held: held(s.held),
  };
}
