// What the team screens and notices say: review tags, guarded columns touched, the arrivals note, flashes, counts.
import type { Diff } from "../backuphistory/backups";
import { firstWord, type Names, shownName } from "./people";
import type { Arrived, PendingClash, ReviewDetail, ReviewTable, TeamSync } from "./records";

/** More rows than this changed or removed in one table stop for a person. */
export const ROW_LIMIT = 25;
/** Review details fetched after one overview. */
export const DETAILS_PER_OVERVIEW = 6;

const s = (n: number) => (n === 1 ? "" : "s");
const fmt = (n: number) => n.toLocaleString();

/** Changed cells of one table, whether listed or only counted. */
function changedCells(d: Diff): { column: string }[] {
  return d.changed.flatMap((r) => r.cells);
}

/** Rows counted as changed but not listed still hold at least one changed cell each. */
const unlistedChanged = (d: Diff) => Math.max(0, d.changed_count - d.changed.length);

/** The guarded columns a change touches: those holding a changed cell, and all of a table that loses rows. */
export function guardedTouched(tables: readonly ReviewTable[]): string[] {
  const out: string[] = [];
  const add = (c: string) => !out.includes(c) && out.push(c);
  for (const t of tables) {
    if (t.diff.removed_count > 0) t.guarded.forEach(add);
    for (const cell of changedCells(t.diff)) if (t.guarded.includes(cell.column)) add(cell.column);
  }
  return out;
}

export function guardedCells(tables: readonly ReviewTable[]): number {
  return tables.reduce((n, t) => n + changedCells(t.diff).filter((c) => t.guarded.includes(c.column)).length, 0);
}

/** Changed cells, added rows and removed rows over all tables. */
export function cellsInAll(tables: readonly ReviewTable[]): number {
  return tables.reduce(
    (n, t) => n + changedCells(t.diff).length + unlistedChanged(t.diff) + t.diff.added_count + t.diff.removed_count,
    0,
  );
}

/** A waiting change named by what it holds against its own base — rows per table — not by the title it was sent
 *  with, which can count from an older base; "" when it holds nothing to count. */
export function heldTitle(tables: readonly ReviewTable[]): string {
  const parts = tables
    .map((t) => ({ name: t.name, n: t.diff.added_count + t.diff.removed_count + t.diff.changed_count }))
    .filter((t) => t.n > 0)
    .map((t) => `${fmt(t.n)} ${t.n === 1 ? "row" : "rows"} in ${t.name}`);
  if (parts.length <= 3) return parts.join(", ");
  return `${parts[0]}, ${parts[1]} and ${parts.length - 2} more`;
}

/** The tag on a waiting change; null when nothing marks it. */
export function reviewTag(d: ReviewDetail | undefined): string | null {
  if (!d) return null;
  if (d.tables.some((t) => changedCells(t.diff).some((c) => t.guarded.includes(c.column)))) return "Guarded column";
  const big = d.tables.find((t) => t.diff.changed_count + t.diff.removed_count > ROW_LIMIT);
  if (big) return `${fmt(big.diff.changed_count + big.diff.removed_count)} rows, over ${ROW_LIMIT}`;
  return d.reasons[0] ?? null;
}

/** Column names that look like bank details. */
export function bankLike(column: string): boolean {
  return /bank|account|routing|iban|swift|sort.?code|bsb|payee|ach/i.test(column);
}

/** The note without the line the app signs it with. */
export const noteShown = (note: string): string => note.replace(/\s*(\r?\n)?Sent from Kelvra\.\s*$/, "").trimEnd();

/** A message without its " · from …" part. */
export const withoutFrom = (m: string): string => {
  const at = m.indexOf(" · from ");
  return at < 0 ? m : m.slice(0, at);
};

/** Changes over every arrived table. */
export const arrivedTotal = (a: readonly Arrived[]): number =>
  a.reduce((n, x) => n + x.changed + x.added + x.removed, 0);

export function checkFlash(sync: TeamSync): string {
  const n = arrivedTotal(sync.arrived);
  return n > 0 ? `${fmt(n)} change${s(n)} came in.` : "Nothing new — you have everything the team has.";
}

export function sendFlash(sent: string): string {
  switch (sent) {
    case "everyone":
      return "Your changes are with everyone now.";
    case "waiting":
      return "Sent for somebody else to look at.";
    case "held":
      return "Settle the clashes first — then it goes.";
    case "nothing":
      return "Nothing to send — everyone has what you have.";
    default:
      return "Not sent.";
  }
}

export const sendQuestion = (reasons: readonly string[]): string =>
  `${reasons.join("\n")}\n\nSend it to everyone anyway?`;

const arrivalCounts = (a: Arrived) => a.changed + a.added + a.removed;

/** The arrivals worth a note: those that changed something or are new tables. */
export const noteworthy = (arrived: readonly Arrived[]): Arrived[] =>
  arrived.filter((a) => arrivalCounts(a) > 0 || a.newTable);

/** The arrivals note's sentence; null when nothing came in. */
export function arrivalsSentence(arrived: readonly Arrived[], names: Names): string | null {
  const list = noteworthy(arrived);
  if (list.length === 0) return null;
  const who = new Set(list.map((a) => a.who.toLowerCase()));
  const subject = who.size === 1 ? `${firstWord(shownName(list[0]!.who, names))}’s` : "The team’s";
  if (list.length === 1) {
    const a = list[0]!;
    if (a.newTable) return `${subject} new table “${a.table}” came in`;
    const n = arrivalCounts(a);
    return `${subject} ${fmt(n)} change${s(n)} to ${a.table} came in`;
  }
  const n = list.reduce((x, a) => x + arrivalCounts(a), 0);
  return `${subject} ${fmt(n)} changes to ${list.length} tables came in`;
}

/** The arrival "See them" opens: the first that changed or added rows, or is new. */
export const seeFirst = (arrived: readonly Arrived[]): Arrived | null =>
  arrived.find((a) => a.changed > 0 || a.added > 0 || a.newTable) ?? null;

/** The Team button's count: waiting changes, clashes, and one for held changes. */
export const teamCount = (
  s: { waiting: number; clashes: readonly unknown[]; held: readonly string[] | null } | null,
): number => (s ? s.waiting + s.clashes.length + (s.held ? 1 : 0) : 0);

/** Where a clash sits: its key, else its row number. */
export const clashPlace = (c: PendingClash): string => (c.key !== "" ? c.key : `row ${c.nth}`);

export const blankShown = (v: string): string => (v === "" ? "(blank)" : v);

/** The clash notice's sentence. */
export const clashSentence = (c: PendingClash, names: Names): string =>
  `You and ${firstWord(shownName(c.who, names))} both changed the ${c.column} of ${clashPlace(c)} in ${c.table}.`;

export const takeTheirsLabel = (c: PendingClash, names: Names): string =>
  `Take ${firstWord(shownName(c.who, names))}’s${c.base !== "" ? ` · it was ${c.base}` : ""}`;

/** The settle call for a clash: its identity goes along, so a list changed under the click settles nothing wrong. */
export const settleArgs = (c: PendingClash, index: number, takeTheirs: boolean) =>
  [index, takeTheirs, c.table, c.key, c.nth, c.column] as const;
