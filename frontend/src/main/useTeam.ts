// Team mode on the main screen: the automatic cycle, the handler of every sync's answer, the arrivals note,
// the clash notice, the Team button's faces and count, and the tabs' dots.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import { type DatasetInfo, isComparison } from "../base/table";
import { loginInitials } from "../base/words";
import { avatarColour, clockTime, shownName } from "../team/people";
import { type Arrived, readSync, type TeamStatus, type TeamSync } from "../team/records";
import { arrivalsSentence, seeFirst, settleArgs, teamCount } from "../team/sayings";
import { amPrimary, listWindows } from "../windows/descriptors";

export const FIRST_SYNC_MS = 4000;
export const NOTE_MS = 9000;

interface TimerDeps {
  on: boolean;
  primary: boolean;
  /** Minutes between cycles; 0 checks only at the start. */
  every: number;
  /** Whether someone can see the workspace now. */
  seen: () => Promise<boolean>;
  run: () => Promise<unknown>;
  /** A cycle is running (from the timer or the screen). */
  running: { current: boolean };
}

/** The automatic cycle: 4 s after team mode is on in the primary window, then every `every` minutes. */
export function useTeamTimer(d: TimerDeps): void {
  const latest = useRef(d);
  latest.current = d;
  const { on, primary, every } = d;
  useEffect(() => {
    if (!on || !primary) return;
    let live = true;
    let repeat: ReturnType<typeof setInterval> | null = null;
    const tick = async () => {
      const l = latest.current;
      if (!live || l.running.current || !(await l.seen()) || !live || l.running.current) return;
      l.running.current = true;
      try {
        await l.run();
      } catch {
        /* the next cycle tries again */
      } finally {
        l.running.current = false;
      }
    };
    const first = setTimeout(() => {
      void tick();
      if (every > 0) repeat = setInterval(() => void tick(), every * 60_000);
    }, FIRST_SYNC_MS);
    return () => {
      live = false;
      clearTimeout(first);
      if (repeat) clearInterval(repeat);
    };
  }, [on, primary, every]);
}

export interface Face {
  login: string;
  name: string;
  initials: string;
  colour: string;
}

/** Up to three people who changed tables most recently, newest first, the user left out. */
export function facesOf(s: TeamStatus | null): Face[] {
  if (!s) return [];
  const me = s.me.toLowerCase();
  const seen = new Set<string>();
  const out: Face[] = [];
  for (const f of [...s.fresh].sort((a, b) => b.at - a.at)) {
    const low = f.who.toLowerCase();
    if (low === "" || low === me || seen.has(low)) continue;
    seen.add(low);
    const name = shownName(f.who, s.names);
    out.push({ login: f.who, name, initials: loginInitials(name), colour: avatarColour(f.who) });
    if (out.length === 3) break;
  }
  return out;
}

/** Each freshly changed table's dot title, by table id. */
export function dotsOf(s: TeamStatus | null): Record<string, string> {
  const out: Record<string, string> = {};
  if (!s?.on) return out;
  for (const f of [...s.fresh].sort((a, b) => b.at - a.at))
    if (!(f.dsid in out)) out[f.dsid] = `${shownName(f.who, s.names)} changed this ${clockTime(f.at)}`;
  return out;
}

export interface TeamDeps {
  main: boolean;
  wsId: string;
  wsGen: number;
  status: TeamStatus | null;
  readTeam: () => void;
  tables: DatasetInfo[];
  tablesReplaced: (list: DatasetInfo[]) => void;
  touch: (ids: readonly string[]) => void;
  askUndo: (ids: string[]) => void;
  reloadGroups: () => void;
  reloadClosed: () => void;
  activate: (id: string) => void;
  /** The team screen is showing: the clash notice stays away. */
  screenOpen: boolean;
  closeScreen: () => void;
  say: (text: string) => void;
}

export interface ArrivalsNote {
  text: string;
  open: Arrived | null;
  n: number;
}

export function useTeam(d: TeamDeps) {
  const latest = useRef(d);
  latest.current = d;
  const gen = useRef(d.wsGen);
  gen.current = d.wsGen;
  const running = useRef(false);
  const [primary, setPrimary] = useState(false);
  const [note, setNote] = useState<ArrivalsNote | null>(null);
  const [later, setLater] = useState(false);
  const [settling, setSettling] = useState(false);

  useEffect(() => {
    let live = true;
    setPrimary(false);
    void amPrimary(d.wsId).then((p) => live && setPrimary(p));
    return () => {
      live = false;
    };
  }, [d.wsId]);

  // A new workspace starts without the old one's note and choices.
  useEffect(() => {
    setNote(null);
    setLater(false);
  }, [d.wsGen]);

  useEffect(() => {
    if (!note) return;
    const t = setTimeout(() => setNote(null), NOTE_MS);
    return () => clearTimeout(t);
  }, [note]);

  /**
   * Applies a sync's answer for the workspace generation its call started in; an answer that comes
   * back after the window moved to another workspace changes nothing (null).
   */
  const apply = useCallback((reply: unknown, startedIn: number): TeamSync | null => {
    if (startedIn !== gen.current) return null;
    const l = latest.current;
    const s = readSync(reply);
    if (s.tables) l.tablesReplaced(s.tables);
    const ids = s.arrived.map((a) => a.dsid).filter((id) => id !== "");
    l.touch(ids);
    if (!s.tables) l.askUndo(ids);
    if (s.arrived.some((a) => a.newTable)) {
      l.reloadGroups();
      l.reloadClosed();
    }
    const text = arrivalsSentence(s.arrived, l.status?.names ?? {});
    if (text) setNote((o) => ({ text, open: seeFirst(s.arrived), n: (o?.n ?? 0) + 1 }));
    if (s.clashes.length > 0) setLater(false);
    l.readTeam();
    return s;
  }, []);

  // Cycles run one after another: one asked for while another runs waits for it.
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  /** One cycle in the given mode; the answer goes through the handler. */
  const sync = useCallback(
    (mode: string): Promise<TeamSync | null> => {
      const next = chain.current
        .catch(() => undefined)
        .then(async () => {
          const startedIn = gen.current;
          running.current = true;
          try {
            return apply(await api.teamSync(mode), startedIn);
          } finally {
            running.current = false;
          }
        });
      chain.current = next;
      return next;
    },
    [apply],
  );

  const seen = useCallback(async () => {
    if (document.visibilityState !== "hidden") return true;
    if (!latest.current.main) return false;
    return (await listWindows()).some((w) => !w.me && w.visible);
  }, []);

  const on = !!d.status?.on;
  useTeamTimer({ on, primary, every: d.status?.every ?? 0, seen, run: () => sync("auto"), running });

  const seeArrival = useCallback(() => {
    const l = latest.current;
    const a = note?.open;
    setNote(null);
    if (!a) return;
    const t = l.tables.find((x) => x.id === a.dsid) ?? l.tables.find((x) => x.name === a.table && !isComparison(x));
    if (!t) return;
    l.closeScreen();
    l.activate(t.id);
  }, [note]);

  const clashes = d.status?.on ? d.status.clashes : [];
  const clash = clashes.length > 0 && !later && !d.screenOpen ? { first: clashes[0]!, more: clashes.length - 1 } : null;

  const settle = useCallback(
    (takeTheirs: boolean) => {
      const l = latest.current;
      const c = l.status?.clashes[0];
      if (!c || settling) return;
      setSettling(true);
      api
        .teamSettle(...settleArgs(c, 0, takeTheirs))
        .then(
          () => {
            if (takeTheirs) {
              const t = l.tables.find((x) => x.name === c.table && !isComparison(x));
              if (t) {
                l.touch([t.id]);
                l.askUndo([t.id]);
              }
            }
            l.readTeam();
          },
          (e: unknown) => l.say(errorText(e)),
        )
        .finally(() => setSettling(false));
    },
    [settling],
  );

  const faces = useMemo(() => facesOf(d.status), [d.status]);
  const dots = useMemo(() => dotsOf(d.status), [d.status]);

  return {
    on,
    status: d.status,
    gen: () => gen.current,
    apply,
    sync,
    note,
    closeNote: () => setNote(null),
    seeArrival,
    clash,
    decideLater: () => setLater(true),
    settle,
    settling,
    faces,
    count: teamCount(d.status),
    dots,
  };
}

export type Team = ReturnType<typeof useTeam>;
