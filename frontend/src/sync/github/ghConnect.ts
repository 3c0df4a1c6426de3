// The GitHub page's plain rules: repository names, back-up names and keys, the key to use, poll timing, texts.
import { daysAgo } from "../../base/words";

export interface TokenInfo {
  id: string;
  name: string;
  kind: string;
  last4?: string;
  is_default?: boolean;
}

export interface BackupFound {
  owner: string;
  repo: string;
  branch: string;
  pushed_at: string;
  workspace: string;
  business: string;
  tables: number;
  shared: boolean;
  here: string | null;
}

export type { Invitation } from "../../api/answers";

/** The repository a workspace proposes: "Q3 Sales!" → "q3-sales-data". */
export function defaultRepo(workspace: string): string {
  const slug = workspace
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return (slug || "kelvra") + "-data";
}

/** The name a back-up is shown under. */
export function displayName(b: Pick<BackupFound, "workspace" | "repo">): string {
  if (b.workspace.trim()) return b.workspace;
  const words = b.repo
    .replace(/-data$/, "")
    .split(/[-_]/)
    .filter((w) => w !== "")
    .map((w) => w[0]!.toUpperCase() + w.slice(1));
  return words.length ? words.join(" ") : b.repo;
}

export const backupKey = (b: Pick<BackupFound, "owner" | "repo">): string => `${b.owner}/${b.repo}`.toLowerCase();

/** A bare name gets "-2", "-3", … until no repository found has it (in any case). */
export function freeName(repo: string, found: string[]): string {
  if (repo.includes("/")) return repo;
  const taken = new Set(found.map((r) => r.toLowerCase()));
  if (!taken.has(repo.toLowerCase())) return repo;
  for (let n = 2; ; n++) if (!taken.has(`${repo}-${n}`.toLowerCase())) return `${repo}-${n}`;
}

/** The key already here: the place's, else the default GitHub key, else the first GitHub key. */
export function keyHere(tokens: TokenInfo[], placeToken: string | null): TokenInfo | null {
  const gh = tokens.filter((t) => t.kind === "github");
  return gh.find((t) => t.id === placeToken) ?? gh.find((t) => t.is_default) ?? gh[0] ?? null;
}

/** "GitHub (@ann)" → "ann". */
export function loginOfKey(name: string): string {
  let s = name.trim().replace(/^GitHub /, "");
  if (s.startsWith("(") && s.endsWith(")")) s = s.slice(1, -1);
  return s.replace(/^@/, "");
}

/** Seconds between polls: GitHub's interval, never under 2. */
export const pollSeconds = (interval: number): number => Math.max(2, Number(interval) || 0);

/** How long before `now` a GitHub time was, in days then months; "some time ago" when it can't be read. */
export function agoFrom(date: string, now = Date.now()): string {
  const t = Date.parse(date);
  if (!date || Number.isNaN(t)) return "some time ago";
  return daysAgo(Math.floor((now - t) / 86_400_000), 60);
}

export const withoutScheme = (url: string): string => url.replace(/^[a-z]+:\/\//i, "");

/** A transport failure said as the user needs it: GitHub out of reach, not the library's words. */
export function reachText(text: string): string {
  return /couldn't connect to server|could not resolve host|failed to connect|connection timed out|timeout was reached/i.test(
    text,
  )
    ? "GitHub can't be reached from this computer right now. Check the connection and try again."
    : text;
}
