// Team mode's change marks: which teammate added or changed a cell, when, and what it
// held before.
import { UI_LOCALE } from "../base/locale";

export interface TeamMark {
  /** The teammate's shown name. */
  who: string;
  /** Unix seconds. */
  at: number;
  was: string;
  /** "added", or anything else for a change. */
  how: string;
}

export type TeamMarks = ReadonlyMap<string, TeamMark>;

export const teamMarkKey = (rid: number, column: string) => `${rid}\u0000${column}`;

/** Where the card stands: 6 px under the cell's lower-left corner, kept clear of the window's right and bottom edges. */
export function markCardAt(
  cell: { left: number; bottom: number },
  win: { w: number; h: number },
): { x: number; y: number } {
  return { x: Math.max(0, Math.min(cell.left, win.w - 270)), y: Math.max(0, Math.min(cell.bottom + 6, win.h - 90)) };
}

/** The card's two lines. */
export function markLines(m: TeamMark, locale?: string, timeZone?: string): [string, string] {
  const added = m.how === "added";
  const opts: Intl.DateTimeFormatOptions = { weekday: "long", hour: "2-digit", minute: "2-digit" };
  if (timeZone) opts.timeZone = timeZone;
  const when = new Date(m.at * 1000).toLocaleString(locale ?? UI_LOCALE, opts);
  return [
    `${m.who} ${added ? "added this" : "changed this"}`,
    added ? when : `${when} · it was ${m.was === "" ? "blank" : m.was}`,
  ];
}

interface RawMark {
  rid?: unknown;
  col?: unknown;
  who?: unknown;
  at?: unknown;
  was?: unknown;
  how?: unknown;
}

/**
 * The map the grid takes, from the `team_marks` answer (newest first) and the team's
 * login → display name list. The newest mark of a cell wins.
 */
export function marksFrom(answer: unknown, names: Readonly<Record<string, unknown>> = {}): Map<string, TeamMark> {
  const out = new Map<string, TeamMark>();
  if (!Array.isArray(answer)) return out;
  for (const r of answer as RawMark[]) {
    if (!r || typeof r.rid !== "number" || typeof r.col !== "string") continue;
    const key = teamMarkKey(r.rid, r.col);
    if (out.has(key)) continue;
    const login = typeof r.who === "string" ? r.who : "";
    const shown = names[login];
    out.set(key, {
      who: typeof shown === "string" && shown.trim() !== "" ? shown.trim() : login,
      at: typeof r.at === "number" ? r.at : 0,
      was: typeof r.was === "string" ? r.was : "",
      how: typeof r.how === "string" ? r.how : "",
    });
  }
  return out;
}
