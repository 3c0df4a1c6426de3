// Reading the audit log for the viewer: entries, search, day groups, action icons, who made a change and its cells.
export interface AuditChange {
  col: string;
  before: string;
  after: string;
}

export interface AuditEntry {
  seq: number;
  uid: string;
  ts: number | null;
  actor: string;
  account: string;
  changes: AuditChange[];
  changed_total: number;
  dsid: string;
  table: string;
  action: string;
  detail: string;
  rid: number | null;
  col: number | null;
  recoverable: boolean;
}

const str = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** A time as whole Unix seconds: the log writes it as decimal text, older answers as a number. */
export function unixSeconds(v: unknown): number | null {
  if (typeof v === "number") return Number.isFinite(v) && v > 0 ? v : null;
  if (typeof v !== "string" || !/^\s*\d+\s*$/.test(v)) return null;
  const n = Number(v.trim());
  return n > 0 ? n : null;
}

/** The hour and minutes of an entry, or nothing without a time. */
export function timeOfDay(ts: number | null, locale?: string): string {
  return ts === null ? "" : new Date(ts * 1000).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
}

export function asEntries(v: unknown): AuditEntry[] {
  if (!Array.isArray(v)) return [];
  return v.flatMap((x) => {
    if (!x || typeof x !== "object") return [];
    const e = x as Record<string, unknown>;
    const changes = Array.isArray(e.changes)
      ? e.changes.flatMap((c) =>
          c && typeof c === "object"
            ? [
                {
                  col: str((c as AuditChange).col),
                  before: str((c as AuditChange).before),
                  after: str((c as AuditChange).after),
                },
              ]
            : [],
        )
      : [];
    return [
      {
        seq: num(e.seq) ?? 0,
        uid: str(e.uid),
        ts: unixSeconds(e.ts),
        actor: str(e.actor),
        account: str(e.account),
        changes,
        changed_total: num(e.changed_total) ?? changes.length,
        dsid: str(e.dsid),
        table: str(e.table),
        action: str(e.action),
        detail: str(e.detail),
        rid: num(e.rid),
        col: num(e.col),
        recoverable: e.recoverable === true,
      },
    ];
  });
}

/** The search: action, detail, who, table and every change's column and values, without regard to case. */
export function matches(e: AuditEntry, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (q === "") return true;
  const text = [
    e.action,
    e.detail,
    e.actor,
    e.account,
    e.table,
    ...e.changes.flatMap((c) => [c.col, c.before, c.after]),
  ]
    .join("\n")
    .toLowerCase();
  return text.includes(q);
}

const ICONS: [(a: string) => boolean, string][] = [
  [(a) => a.startsWith("deleted"), "🗑️"],
  [(a) => a.startsWith("cleared") || a.includes("blank") || a.includes("duplicate"), "🧹"],
  [(a) => ["filled", "added", "inserted", "pasted", "duplicated"].some((w) => a.startsWith(w)), "➕"],
  [(a) => a.startsWith("created"), "📄"],
  [(a) => a.startsWith("imported") || a.startsWith("opened"), "📥"],
  [(a) => a.startsWith("changed") || a.startsWith("edited") || a.startsWith("renamed"), "✏️"],
  [(a) => a.startsWith("find"), "🔁"],
  [(a) => a.startsWith("transformed"), "🔤"],
  [(a) => a.includes("tax"), "💲"],
  [(a) => a.startsWith("merged"), "🔀"],
  [(a) => a.startsWith("split"), "✂️"],
  [(a) => a.startsWith("moved"), "↕️"],
  [(a) => a.includes("header"), "🔠"],
  [(a) => a.includes("section"), "🔖"],
  [(a) => a.startsWith("recovered"), "♻️"],
  [(a) => a.startsWith("restored"), "↩️"],
  [(a) => a.includes("branch"), "🌿"],
  [(a) => a.includes("version"), "🏷️"],
  [(a) => a.startsWith("pulled"), "⬇️"],
  [(a) => a.startsWith("closed"), "✖️"],
  [(a) => a.startsWith("locked"), "🔒"],
  [(a) => a.startsWith("unlocked"), "🔓"],
];

export function actionIcon(action: string): string {
  const a = action.toLowerCase();
  return ICONS.find(([test]) => test(a))?.[1] ?? "•";
}

/** "Today", "Yesterday", "Mon, Mar 3" (with the year when it is another), or "Unknown". */
export function dayLabel(ts: number | null, now: Date = new Date(), locale?: string): string {
  if (ts === null) return "Unknown";
  const d = new Date(ts * 1000);
  const day = (x: Date) => new Date(x.getFullYear(), x.getMonth(), x.getDate()).getTime();
  const diff = Math.round((day(now) - day(d)) / 86_400_000);
  if (diff === 0) return "Today";
  if (diff === 1) return "Yesterday";
  return d.toLocaleDateString(locale, {
    weekday: "short",
    month: "short",
    day: "numeric",
    ...(d.getFullYear() !== now.getFullYear() ? { year: "numeric" } : {}),
  });
}

/** Entries under their day, in the log's own order (newest first). */
export function byDay(
  entries: readonly AuditEntry[],
  now: Date = new Date(),
  locale?: string,
): { day: string; entries: AuditEntry[] }[] {
  const out: { day: string; entries: AuditEntry[] }[] = [];
  for (const e of entries) {
    const day = dayLabel(e.ts, now, locale);
    const last = out[out.length - 1];
    if (last && last.day === day) last.entries.push(e);
    else out.push({ day, entries: [e] });
  }
  return out;
}

export function who(e: AuditEntry): { name: string; tag: string; title: string } {
  return e.account
    ? { name: e.actor, tag: e.account, title: `Signed in as ${e.account}` }
    : { name: e.actor, tag: "unverified", title: "No signed-in account was recorded for this change" };
}

export function cellsLabel(e: AuditEntry): string {
  const n = e.changes.length;
  return `${n} cell${n === 1 ? "" : "s"}${e.changed_total > n ? ` of ${e.changed_total}` : ""}`;
}

export function shownValue(v: string): string {
  return v === "" ? "(blank)" : `"${v}"`;
}

export function notListed(e: AuditEntry): string | null {
  const k = e.changed_total - e.changes.length;
  return k > 0 ? `${k} more not listed — the full copy is in the recovery bin.` : null;
}

/** An entry can be jumped to when its table is an open data table (not a version). */
export function canJump(e: AuditEntry, open: ReadonlySet<string>): boolean {
  return e.table !== "(version)" && open.has(e.dsid);
}

export function emptyText(search: string): string {
  return search.trim() ? "No activity matches your search." : "No activity recorded for this filter yet.";
}
