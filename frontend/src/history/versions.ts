// What the History panel shows of the version state, and the rules of its buttons.

export interface VersionInfo {
  id: string;
  message: string;
  ts: string | number;
  author?: string;
}

export interface VcsState {
  branch: string;
  head: string | null;
  branches: { name: string }[];
  commits: VersionInfo[];
}

/** The message a version is saved with: the trimmed text, or a plain default. */
export function commitMessage(typed: string): string {
  const t = typed.trim();
  return t === "" ? "Saved version" : t;
}

/** Local date and time of a version; nothing for 0 or an unreadable value. */
export function versionTime(ts: string | number): string {
  const n = typeof ts === "number" ? ts : Number(String(ts).trim());
  if (!Number.isFinite(n) || n <= 0 || String(ts).trim() === "") return "";
  return new Date(n * 1000).toLocaleString();
}

/** The line under a version's message: its time and who saved it. */
export function versionLine(v: VersionInfo): string {
  const when = versionTime(v.ts);
  return v.author ? `${when} · by ${v.author}` : when;
}

/** Reading a state reply leniently: a missing list reads as empty. */
export function asState(v: unknown): VcsState | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Partial<VcsState>;
  return {
    branch: typeof o.branch === "string" ? o.branch : "main",
    head: typeof o.head === "string" ? o.head : null,
    branches: Array.isArray(o.branches) ? o.branches : [],
    commits: Array.isArray(o.commits) ? o.commits : [],
  };
}

/** The version a revert or switch would throw work away since, when there is unsaved work. */
export function unsavedSince(state: VcsState | null, lastAudit: unknown): string | null {
  if (!state?.head) return null;
  const e = Array.isArray(lastAudit) ? lastAudit[0] : null;
  // The newest audit entry is a version's own: nothing was changed since.
  if (!e || typeof e !== "object" || (e as { table?: unknown }).table === "(version)") return null;
  const v = state.commits.find((c) => c.id === state.head);
  return v?.message || state.head;
}
