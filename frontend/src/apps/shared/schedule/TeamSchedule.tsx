// The team schedule: a week grid of the team with booked jobs, days off, hours worked and follow-ups.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { errorText } from "../../../api/bridge";
import { ReadAhead } from "../../frame/readAhead";
import type { Bindings } from "../../frame/shapes";
import { readPeople, readWeek, type Person, type ScheduleItem, type Tables, type Week } from "./readers";
import { addDays, monthDay, monthDayYear, shortDay, to12h, weekdayMonthDay, weekOf } from "./time";
import { markDayOff, removeDayOff } from "./writers";
import { MarkOffDialog } from "./MarkOffDialog";
import "./schedule.css";

export interface TeamScheduleProps {
  appName: string;
  bindings: Bindings;
  tables: Tables;
  today: string;
  /** 0 Sunday, 1 Monday. */
  firstWeekday?: number;
  openTicket?: (ticket: string) => void;
  changed: () => void;
  say: (text: string) => void;
}

const isOff = (it: ScheduleItem) => it.kind === "off" || it.kind === "sick";
const PLAIN_LABELS = /^(vacation|sick|day off)$/i;
const hoursText = (h: number) => String(Math.round(h * 100) / 100);

/** What an item says in its cell. */
export function itemText(it: ScheduleItem): string {
  switch (it.kind) {
    case "job":
      return `${it.time ? `${to12h(it.time)} ` : ""}${it.label}`;
    case "worked":
      return `Worked ${hoursText(it.hours)} h`;
    case "followup":
      return `${it.time ? `${to12h(it.time)} ` : ""}${it.label}`;
    default: {
      const amount = it.hours >= 8 ? "all day" : `${hoursText(it.hours)} h`;
      return `${it.kind === "sick" ? "Sick" : "Off"} · ${amount}${PLAIN_LABELS.test(it.label) ? "" : ` · ${it.label}`}`;
    }
  }
}

/** The title heading the grid. */
export function scheduleTitle(a: {
  loading: boolean;
  people: readonly Person[];
  items: readonly ScheduleItem[];
  first: string;
  thisWeek: boolean;
  today: string;
}): string {
  if (a.loading) return "Reading the week…";
  if (!a.people.length) return "Nobody on the team yet.";
  if (!a.thisWeek) return `Week of ${monthDay(a.first)}.`;
  const off = new Set(a.items.filter((it) => isOff(it) && it.day === a.today).map((it) => it.who)).size;
  return off === 0 ? "Everybody's in today." : `${off} ${off === 1 ? "person is" : "people are"} off today.`;
}

/** The people in the grid: the active and anybody with something this week, or everybody. */
export function shownPeople(people: readonly Person[], items: readonly ScheduleItem[], everybody: boolean): Person[] {
  const busy = new Set(items.map((it) => it.who));
  return people.filter((p) => everybody || p.active || busy.has(p.key));
}

const NONE: ScheduleItem[] = [];

/** Everything a week's read depends on, each table's data version among it; null when a table has none to keep it by. */
export function weekKey(
  first: string,
  reads: number,
  today: string,
  firstWeekday: number,
  tables: Tables,
): string | null {
  if (tables.some((t) => typeof t.version !== "number")) return null;
  return JSON.stringify([first, reads, today, firstWeekday, tables.map((t) => [t.id, t.version, t.rows])]);
}

// A big team's week is thousands of cells: each redraws only when its own items or flags change.
const Cell = memo(function Cell(p: {
  person: Person;
  day: string;
  items: ScheduleItem[];
  canMark: boolean;
  openTicket?: ((t: string) => void) | undefined;
  mark: (person: Person, day: string) => void;
  unmark: (person: Person, it: ScheduleItem) => void;
}): ReactElement {
  const clash = p.items.some((it) => isOff(it) && it.hours >= 8);
  const hasOff = p.items.some(isOff);
  return (
    <td className="sched-cell" data-day={p.day}>
      {p.items.map((it, i) => {
        const text = itemText(it);
        const jobClash = it.kind === "job" && clash;
        const title =
          it.kind === "job"
            ? `${it.ref} · ${it.label}${it.status ? ` · ${it.status}` : ""}${jobClash ? ` · ${p.person.name} is off this day` : ""}`
            : it.kind === "followup"
              ? `Sales follow-up ${it.ref}`
              : text;
        return (
          <div key={i} className={`sched-item is-${it.kind}`} title={title}>
            {it.kind === "job" && p.openTicket ? (
              <button type="button" className="link" onClick={() => p.openTicket!(it.ref)}>
                {text}
              </button>
            ) : (
              <span>{text}</span>
            )}
            {jobClash && (
              <span className="sched-clash" aria-label="Off this day">
                !
              </span>
            )}
            {p.canMark && it.kind === "off" && it.removable && it.rid !== undefined && (
              <button
                type="button"
                className="sched-x"
                aria-label="No longer off"
                title="Take this day off back"
                onClick={() => p.unmark(p.person, it)}
              >
                ×
              </button>
            )}
          </div>
        );
      })}
      {p.canMark && !hasOff && (
        <button
          type="button"
          className="sched-add"
          title={`Mark ${p.person.name} off on this day`}
          onClick={() => p.mark(p.person, p.day)}
        >
          + off
        </button>
      )}
    </td>
  );
});

export const TeamSchedule = memo(function TeamSchedule({
  appName,
  bindings,
  tables,
  today,
  firstWeekday = 1,
  openTicket,
  changed,
  say,
}: TeamScheduleProps): ReactElement {
  const [shift, setShift] = useState(0);
  const days = useMemo(() => weekOf(addDays(today, shift * 7), firstWeekday), [today, shift, firstWeekday]);
  const first = days[0]!;
  const last = days[6]!;
  // The week shown and the read it came from: a week whose read isn't back yet is loading from the first render.
  const [shown, setShown] = useState<{ key: string; week: Week | null }>({ key: "", week: null });
  const [everybody, setEverybody] = useState(false);
  const [marking, setMarking] = useState<{ person: Person; day: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [reads, setReads] = useState(0);
  const sayRef = useRef(say);
  sayRef.current = say;

  // The team is read once for every week until the tables change; a failed read is asked again next time.
  const team = useRef<{ of: readonly unknown[]; read: Promise<Person[]> } | null>(null);
  const teamRead = () => {
    const of = [bindings, tables, reads];
    if (!team.current || team.current.of.some((v, i) => v !== of[i])) {
      const read = readPeople(bindings, tables);
      team.current = { of, read };
      read.catch(() => {
        if (team.current?.read === read) team.current = null;
      });
    }
    return team.current.read;
  };
  // The next week is read ahead once the page is quiet, so "›" usually finds it read.
  const ahead = useRef<ReadAhead<Week> | null>(null);
  ahead.current ??= new ReadAhead<Week>();
  useEffect(() => () => ahead.current?.drop(), [bindings]);
  const aheadKey = (from: string) => weekKey(from, reads, today, firstWeekday, tables);
  const key = `${first}|${reads}`;
  // The read a press started for the week it moves to.
  const pressed = useRef<{ key: string; read: Promise<Week> } | null>(null);
  // Asked before the emptied grid is painted, so the native side reads while the page draws.
  useLayoutEffect(() => {
    let live = true;
    const kept =
      ahead.current!.for(aheadKey(first) ?? "")?.read ?? (pressed.current?.key === key ? pressed.current.read : null);
    pressed.current = null;
    const read = kept ?? readWeek(bindings, tables, first, last, today, true, teamRead());
    read.then(
      (w) => live && w && setShown((s) => (s.key === key && s.week === w ? s : { key, week: w })),
      (e: unknown) => {
        if (!live) return;
        setShown((s) => ({ key, week: s.week }));
        sayRef.current(errorText(e));
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the team's read and the key read these same inputs
  }, [bindings, tables, first, last, today, key, reads]);
  const loading = shown.key !== key;
  const week = shown.week;
  // Once a week is shown, the one after it is read ahead; a failure there is met, and said, when it is shown.
  useEffect(() => {
    const next = addDays(first, 7);
    const k = aheadKey(next);
    if (loading || !k) return;
    const span = weekOf(next, firstWeekday);
    ahead.current!.want(k, () => readWeek(bindings, tables, span[0]!, span[6]!, today, true, teamRead()));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key holds every input of the read
  }, [loading, key, tables]);
  // A move to a week already read shows it in the same drawing, never emptying the grid in between; a week not
  // read yet is asked at the press, before the emptied grid is drawn.
  const moveTo = (to: number) => {
    const span = weekOf(addDays(today, to * 7), firstWeekday);
    const from = span[0]!;
    const k = aheadKey(from) ?? "";
    const w = ahead.current!.answered(k);
    if (w) setShown({ key: `${from}|${reads}`, week: w });
    else if (!ahead.current!.for(k) && from !== first) {
      const read = readWeek(bindings, tables, from, span[6]!, today, true, teamRead());
      // A read another press overtook is left unheard.
      read.catch(() => undefined);
      pressed.current = { key: `${from}|${reads}`, read };
    }
    setShift(to);
  };

  const reread = useCallback(() => {
    changed();
    setReads((n) => n + 1);
  }, [changed]);

  const unmarkNow = async (person: Person, it: ScheduleItem) => {
    setBusy(true);
    try {
      await removeDayOff(bindings, tables, it.rid!);
      say(`${person.name} is no longer off on ${monthDay(it.day)}.`);
      reread();
    } catch (e) {
      say(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const people = week?.people ?? [];
  const items = loading ? NONE : (week?.items ?? NONE);
  const byCell = useMemo(() => {
    const m = new Map<string, ScheduleItem[]>();
    for (const it of items) {
      const k = `${it.who}\u0000${it.day}`;
      const list = m.get(k);
      if (list) list.push(it);
      else m.set(k, [it]);
    }
    return m;
  }, [items]);
  const unmarkRef = useRef(unmarkNow);
  unmarkRef.current = unmarkNow;
  const unmark = useCallback((person: Person, it: ScheduleItem) => void unmarkRef.current(person, it), []);
  const mark = useCallback((person: Person, day: string) => setMarking({ person, day }), []);
  const thisWeek = days.includes(today);
  const canMark = !!week?.sources.off;
  const title = scheduleTitle({ loading, people, items, first, thisWeek, today });
  // While a week is read its grid stays empty: drawing a big team twice per move costs more than the read.
  const rows = loading ? [] : shownPeople(people, items, everybody);

  return (
    <section className="sched" aria-label="Team schedule" aria-busy={busy || loading}>
      <nav className="sched-crumbs" aria-label="Where you are">
        <span>Kelvra</span> › <span>{appName}</span> › <span>Team schedule</span>
      </nav>
      <p className="sched-kicker">
        Team schedule · {monthDay(first)} – {monthDayYear(last)}
      </p>
      <h2>{title}</h2>
      <p className="muted">
        Booked jobs, days off and hours worked, from what Kelvra keeps. Planned shifts live in Hourloom and aren't shown
        here yet.
      </p>
      <div className="sched-bar">
        <button type="button" aria-label="Previous week" title="Previous week" onClick={() => moveTo(shift - 1)}>
          ‹
        </button>
        <button type="button" aria-label="Next week" title="Next week" onClick={() => moveTo(shift + 1)}>
          ›
        </button>
        <button type="button" disabled={shift === 0} onClick={() => moveTo(0)}>
          This week
        </button>
      </div>
      {!canMark && week && (
        <p className="muted">Days off are kept by Payroll. Set Payroll up and you can mark people off from here.</p>
      )}
      <div className="sched-scroll">
        <table className="sched-grid">
          {/* The days share what the person's column leaves, so the whole week fits the screen. */}
          <colgroup>
            <col style={{ width: 150 }} />
            {days.map((d) => (
              <col key={d} />
            ))}
          </colgroup>
          <thead>
            <tr>
              <th scope="col">Person</th>
              {days.map((d) => (
                <th key={d} scope="col" className={d === today ? "is-today" : undefined}>
                  {shortDay(d)}
                  {d === today ? " · today" : ""}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((p) => (
              <tr key={p.key} data-person={p.key}>
                <th scope="row" className="sched-person">
                  <span className="sched-name">{p.name}</span>
                  <small>
                    {p.key}
                    {p.active ? "" : " · inactive"}
                  </small>
                </th>
                {/* Cells are kept by their place in the week, so a move redraws only what differs. */}
                {days.map((d, i) => (
                  <Cell
                    key={i}
                    person={p}
                    day={d}
                    items={byCell.get(`${p.key}\u0000${d}`) ?? NONE}
                    canMark={canMark && !busy}
                    openTicket={openTicket}
                    mark={mark}
                    unmark={unmark}
                  />
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="sched-legend">
        {week?.sources.jobs && <span className="is-job">Booked job (CRM)</span>}
        {week?.sources.off && <span className="is-off">Day off (Payroll)</span>}
        <span className="is-sick">Sick</span>
        {week?.sources.worked && <span className="is-worked">Hours worked</span>}
        {week?.sources.followups && <span className="is-followup">Follow-up (Sales)</span>}
        <label>
          <input type="checkbox" checked={everybody} onChange={(e) => setEverybody(e.target.checked)} /> Show people
          who've left
        </label>
      </div>
      {marking && (
        <MarkOffDialog
          person={marking.person.name}
          day={weekdayMonthDay(marking.day)}
          close={() => setMarking(null)}
          mark={async (hours, note) => {
            try {
              await markDayOff(bindings, tables, marking.person.key, marking.day, hours, note);
              say(`${marking.person.name} is off on ${weekdayMonthDay(marking.day)}.`);
              setMarking(null);
              reread();
            } catch (e) {
              say(errorText(e));
            }
          }}
        />
      )}
    </section>
  );
});
