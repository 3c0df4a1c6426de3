// The own-server pages' rules: link codes as typed, hosts and domains, install lines, and watching a code being used.
import { leadInitials } from "../base/words";

/** A link code as typed: upper case, A–Z and 0–9 only, at most eight, shown as "XXXX-XXXX". */
export function typedCode(text: string): string {
  const raw = text
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, "")
    .slice(0, 8);
  return raw.length > 4 ? `${raw.slice(0, 4)}-${raw.slice(4)}` : raw;
}

export const codeComplete = (code: string): boolean => code.length === 9;

/** The address without its scheme and without anything from the first "/". */
export function hostOf(address: string): string {
  return address.replace(/^https?:\/\//, "").split("/")[0] ?? "";
}

/** A domain typed on the hosted page: no scheme, cut at "/" or ":", lower case. */
export function domainOf(text: string): string {
  return (
    text
      .trim()
      .replace(/^https?:\/\//i, "")
      .split(/[/:]/)[0] ?? ""
  ).toLowerCase();
}

/** The flash after linking, by the role the server gave. */
export function linkedFlash(host: string, name: string, role: string): string {
  return role === "owner"
    ? `Linked to ${host} as ${name}. This computer is the owner — it can link the others.`
    : `Linked to ${host} as ${name}. Back-ups go there now.`;
}

export const NO_DOWNLOAD =
  "No server comes with Kelvra, and this build has no download address, so there is no install command here. You need a server of your own that speaks Kelvra's relay protocol; once it runs, enter its address and a link code below.";

/** What every own-server page says first: Kelvra has only the client. */
export const NO_SERVER_SHIPPED =
  "No server comes with Kelvra: these pages link this computer to a relay server you run yourself, one that speaks Kelvra's relay protocol.";

/** The install line for where the relay runs; nothing when no download address is set. */
export function installLine(where: "hosted" | "linux" | "windows", download: string, domain: string): string | null {
  const base = download.replace(/\/+$/, "");
  if (!base) return null;
  if (where === "windows") return `irm ${base}/install.ps1 | iex`;
  const flag = where === "hosted" ? `--domain ${domain || "sync.example.com"}` : "--local";
  return `curl -fsSL ${base}/install.sh | sudo bash -s -- ${flag}`;
}

export interface Person {
  name: string;
  you?: boolean;
  role?: string;
  created?: number | string;
  last_seen?: number | string;
}
export interface Pending {
  name: string;
  expires?: number;
}
export interface Access {
  people: Person[];
  pending: Pending[];
}
export interface NewCode {
  code: string;
  name: string;
  expires: number;
}

/** The access reply read leniently. */
export function asAccess(v: unknown): Access {
  const o = (v && typeof v === "object" ? v : {}) as Partial<Access>;
  return { people: Array.isArray(o.people) ? o.people : [], pending: Array.isArray(o.pending) ? o.pending : [] };
}

/** The code's computer has linked: it is among the people (any case) and no code waits under its name. */
export function codeUsed(access: Access, name: string): boolean {
  const n = name.toLowerCase();
  return (
    access.people.some((p) => String(p.name).toLowerCase() === n) &&
    !access.pending.some((p) => String(p.name).toLowerCase() === n)
  );
}

export const codeRanOut = (code: NewCode, nowSecs: number): boolean => code.expires > 0 && code.expires <= nowSecs;

/** Initials of a name's first two parts, split at white space, "-" and "_". */
export const initials = (name: string): string => leadInitials(name, /[\s_-]+/);

export interface ActivityEntry {
  at: string;
  who: string;
  action: string;
  detail?: string;
  ip?: string;
}

export const ACTIVITY_FILTERS: [string, string[] | null][] = [
  ["Everything", null],
  ["Back-ups", ["backed up"]],
  ["Restores", ["restored", "read"]],
  [
    "Computers & codes",
    ["linked with a code", "made a link code", "cancelled a link code", "removed a computer", "added a workspace"],
  ],
];

export function filterActivity(list: ActivityEntry[], filter: string): ActivityEntry[] {
  const f = ACTIVITY_FILTERS.find(([n]) => n === filter)?.[1];
  return f ? list.filter((e) => f.includes(e.action)) : list;
}

/** Today the clock time, yesterday "Yesterday" and the time, else the short month and day. */
export function activityTime(at: string, now: Date = new Date()): string {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return at;
  const clock = d.toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
  const day = (x: Date) => `${x.getFullYear()}-${x.getMonth()}-${x.getDate()}`;
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (day(d) === day(now)) return clock;
  if (day(d) === day(yesterday)) return `Yesterday ${clock}`;
  return d.toLocaleDateString([], { month: "short", day: "numeric" });
}

export interface KeyInfo {
  id: string;
  name: string;
  kind: string;
  last4: string;
  is_default: boolean;
}

export const keyLabel = (k: KeyInfo): string => `${k.name} (••••${k.last4})`;

/** The key the form starts on: the place's own, else the default of its kind, else the first. */
export function presetKey(keys: KeyInfo[], placeKey: string | null): string {
  return (keys.find((k) => k.id === placeKey) ?? keys.find((k) => k.is_default) ?? keys[0])?.id ?? "";
}

/** The key token_add made: the one whose id was not there before. */
export function addedKey(before: KeyInfo[], after: KeyInfo[]): string {
  const had = new Set(before.map((k) => k.id));
  return after.find((k) => !had.has(k.id))?.id ?? "";
}

/** How many data tables a pull brought back. */
export function dataCount(tables: unknown): number {
  return Array.isArray(tables)
    ? tables.filter((t) => !t || typeof t !== "object" || !("kind" in t) || (t as { kind: unknown }).kind === "data")
        .length
    : 0;
}
