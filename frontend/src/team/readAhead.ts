// Opening the team screen: its first reads made ahead while the main screen is idle, kept only while nothing
// that could change them moved, else asked with the press.
import { useEffect, useMemo, useRef } from "react";
import { activity, onCallEnd, onChanged } from "../api/wrapper";
import type { DatasetInfo } from "../base/table";
import type { TeamStatus } from "./records";
import { askFirstReads, type FirstReads } from "./TeamScreen";

// How long the Team button waits for the screen's reads before drawing it loading.
export const TEAM_WAIT_MS = 250;
// How long the native side must have had nothing to do before the reads go ahead.
export const QUIET_MS = 300;
// Kept reads spoiled while the main screen stays up are read again at most this often: each read asks the
// team's server, and a user typing in cells spoils them with every cell.
export const AGAIN_MS = 60_000;

/**
 * What was read ahead and what it stands on. The reads hold while the key (the workspace generation, each
 * table's data version, the team status) is the same, no changing command ran in this window since they
 * were asked (none ran as they were asked), and no other window told of a change.
 */
export class TeamAhead {
  private kept: { reads: FirstReads; key: string; stamp: number; others: number } | null = null;
  private others = 0;
  last = -Infinity;

  /** Another window changed something on this workspace. */
  otherChanged(): void {
    this.others++;
  }

  holds(key: string): boolean {
    return this.holdsFor(this.kept, key);
  }

  /** Reads ahead for the key, unless what is kept holds or a changing command is running. */
  read(key: string, gen: number, teamOn: boolean, now: number): boolean {
    if (this.holds(key) || activity().writing > 0) return false;
    const reads = askFirstReads(gen, teamOn, true);
    const kept = { reads, key, stamp: activity().stamp, others: this.others };
    this.kept = kept;
    this.last = now;
    // A failure is not kept: the press asks again and shows its own.
    void reads.done.then(() => {
      if (!reads.answers && this.kept === kept) this.kept = null;
    });
    return true;
  }

  /** The kept reads, once, when they hold for the key (still coming back, maybe); else null. */
  take(key: string): FirstReads | null {
    const k = this.kept;
    this.kept = null;
    return k && this.holdsFor(k, key) ? k.reads : null;
  }

  private holdsFor(k: TeamAhead["kept"], key: string): boolean {
    return !!k && k.key === key && k.stamp === activity().stamp && k.others === this.others;
  }
}

export interface OpeningDeps {
  /** The main screen shows, with nothing over its main area. */
  idle: boolean;
  gen: number;
  teamOn: boolean;
  tables: readonly DatasetInfo[];
  status: TeamStatus | null;
  /** Draws the team screen. */
  show: () => void;
}

export function aheadKey(gen: number, tables: readonly DatasetInfo[], status: TeamStatus | null): string {
  return JSON.stringify([gen, tables.map((t) => [t.id, t.version ?? null]), status]);
}

/**
 * The Team button's press and the reads ahead of it. With kept reads back, the screen is drawn whole in the
 * press's own render; otherwise the reads go out with the press and the screen is drawn once they are back,
 * or loading after a moment.
 */
export function useTeamOpening(d: OpeningDeps): { first: { current: FirstReads | null }; open: () => void } {
  const ahead = useRef<TeamAhead>(null as unknown as TeamAhead);
  if (!ahead.current) ahead.current = new TeamAhead();
  const first = useRef<FirstReads | null>(null);
  const key = useMemo(() => aheadKey(d.gen, d.tables, d.status), [d.gen, d.tables, d.status]);
  const latest = useRef({ ...d, key });
  latest.current = { ...d, key };

  useEffect(() => onChanged(() => ahead.current.otherChanged()), []);

  // The first read after the main screen comes back goes as soon as it is quiet; later ones wait AGAIN_MS.
  const fresh = useRef(true);
  useEffect(() => {
    if (!d.idle) fresh.current = true;
  }, [d.idle]);
  useEffect(() => {
    fresh.current = true;
  }, [d.gen]);
  useEffect(() => {
    if (!d.idle) return;
    let t: ReturnType<typeof setTimeout> | undefined;
    const arm = (ms = QUIET_MS) => {
      clearTimeout(t);
      t = setTimeout(run, ms);
    };
    const run = () => {
      const l = latest.current;
      const a = ahead.current;
      if (document.visibilityState === "hidden" || a.holds(l.key)) return;
      if (activity().running > 0) return arm();
      const wait = fresh.current ? 0 : a.last + AGAIN_MS - Date.now();
      if (wait > 0) return arm(wait);
      if (a.read(l.key, l.gen, l.teamOn, Date.now())) fresh.current = false;
    };
    arm();
    const stop = onCallEnd(() => arm());
    const seen = () => arm();
    document.addEventListener("visibilitychange", seen);
    return () => {
      clearTimeout(t);
      stop();
      document.removeEventListener("visibilitychange", seen);
    };
  }, [d.idle, key]);

  const open = () => {
    const l = latest.current;
    const r = ahead.current.take(l.key) ?? askFirstReads(l.gen, l.teamOn);
    first.current = r;
    if (r.answers) return l.show();
    let shown = false;
    const show = () => {
      if (shown) return;
      shown = true;
      if (first.current === r) latest.current.show();
    };
    void r.done.then(show);
    window.setTimeout(show, TEAM_WAIT_MS);
  };
  return { first, open };
}
