// The Appointments screen: tickets with a time on them on a month, week or day calendar, with the day's panel, moving and booking.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import type { DatasetInfo } from "../../base/table";
import {
  readAppointments,
  readPeople,
  readUnscheduled,
  readWeek,
  type Appointment,
  type Person,
  type ScheduleItem,
} from "../shared/schedule";
import { endTime, to12h } from "../shared/schedule";
import { moveAppointment } from "../shared/schedule";
import type { Bindings } from "../frame/shapes";
import {
  chipText,
  chipsOf,
  daysOf,
  fieldStateOf,
  hhmm,
  movedText,
  offOn,
  rangeLabel,
  rangeOf,
  statusChip,
  stepBy,
  titleOf,
  visitFor,
  weekdayMonthDay,
  type View,
} from "./appointments";
import { useHourloom } from "./useHourloom";
import { useEscape } from "./dialogs";
import "./mailbox.css";

export interface AppointmentsProps {
  bindings: Bindings;
  tables: readonly DatasetInfo[];
  today: string;
  openCustomer: (key: string, label: string) => void;
  openTicket: (key: string, label: string) => void;
  /** Opens the new-ticket form due at that day and time, for that person. */
  newTicket: (due: string, who: string) => void;
  changed: () => void;
  say: (t: string) => void;
}

interface Booking {
  /** The visit moved, or none for a booking. */
  visit?: Appointment;
  day: string;
}

interface Loaded {
  people: Person[];
  visits: Appointment[];
  items: ScheduleItem[];
}

/** The range's visits, the people and their schedule items, every read asked at once and people read once. */
async function loadRange(
  b: Bindings,
  tables: readonly DatasetInfo[],
  from: string,
  to: string,
  today: string,
): Promise<Loaded> {
  const people = readPeople(b, tables);
  people.catch(() => undefined);
  const [visits, week] = await Promise.all([
    readAppointments(b, tables, from, to, people),
    readWeek(b, tables, from, to, today, false, people),
  ]);
  return { people: await people, visits, items: week.items };
}

const longMonthDay = (iso: string) =>
  new Date(`${iso}T12:00:00`).toLocaleDateString("en-US", { month: "long", day: "numeric" });

export function Appointments(p: AppointmentsProps): ReactElement {
  const [view, setView] = useState<View>("month");
  const [picked, setPicked] = useState(p.today);
  const [who, setWho] = useState("");
  const [visits, setVisits] = useState<Appointment[] | null>(null);
  const [people, setPeople] = useState<Person[]>([]);
  const [items, setItems] = useState<ScheduleItem[]>([]);
  const [stamp, setStamp] = useState(0);
  const [booking, setBooking] = useState<Booking | null>(null);
  const dragged = useRef<Appointment | null>(null);
  const state = useHourloom();
  const field = useMemo(() => fieldStateOf(state), [state]);
  const { from, to } = rangeOf(view, picked);

  // The reads start as the screen is drawn, not once it is: the native side answers while the page lays it out.
  const reading = useRef<{ key: object; got: Promise<Loaded> } | null>(null);
  const asked = useMemo(() => ({}), [p.bindings, p.tables, from, to, p.today, stamp]); // eslint-disable-line react-hooks/exhaustive-deps -- a new object marks each read; these are what start one
  if (reading.current?.key !== asked)
    reading.current = { key: asked, got: loadRange(p.bindings, p.tables, from, to, p.today) };
  useEffect(() => {
    let live = true;
    reading.current!.got.then(
      (l) => {
        if (!live) return;
        setPeople(l.people);
        setVisits(l.visits);
        setItems(l.items);
      },
      (e: unknown) => {
        if (!live) return;
        p.say(errorText(e));
        setVisits((v) => v ?? []);
      },
    );
    return () => {
      live = false;
    };
  }, [asked]); // eslint-disable-line react-hooks/exhaustive-deps -- asked changes exactly when a read is due

  // The title counts today's visits even while another month is shown.
  const [todays, setTodays] = useState<Appointment[] | null>(null);
  const todayShown = p.today >= from && p.today <= to;
  useEffect(() => {
    if (todayShown) return;
    let live = true;
    readAppointments(p.bindings, p.tables, p.today, p.today).then(
      (v) => live && setTodays(v),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [p.bindings, p.tables, p.today, todayShown, stamp]);

  const reload = useCallback(() => {
    p.changed();
    setStamp((s) => s + 1);
  }, [p]);
  const mine = (visits ?? []).filter((a) => visitFor(a, who));
  const byDay = new Map<string, Appointment[]>();
  for (const a of mine) byDay.set(a.day, [...(byDay.get(a.day) ?? []), a]);
  const dayVisits = byDay.get(picked) ?? [];
  const active = people.filter((x) => x.active);

  const drop = async (day: string) => {
    const a = dragged.current;
    dragged.current = null;
    if (!a || a.day === day) return;
    try {
      await moveAppointment(p.bindings, p.tables, a.rid, day, a.time);
      p.say(movedText(a, day));
      reload();
    } catch (e) {
      p.say(errorText(e));
    }
  };

  const forTitle = todayShown ? visits : todays;
  const title = titleOf(forTitle, p.today, hhmm(new Date()));
  return (
    <section className="crm-appointments" aria-label="Appointments">
      <nav className="mbx-crumbs">
        <span>Kelvra</span> <span>·</span> <span>CRM</span> <span>›</span> <span>Appointments</span>
      </nav>
      <p className="rv-kicker">Appointments · tickets with a time on them</p>
      <h2 className="mbx-title">{title}</h2>
      <div className="appt-bar">
        <button type="button" aria-label="Earlier" title="Earlier" onClick={() => setPicked(stepBy(view, picked, -1))}>
          ‹
        </button>
        <strong className="appt-label">{rangeLabel(view, picked)}</strong>
        <button type="button" aria-label="Later" title="Later" onClick={() => setPicked(stepBy(view, picked, 1))}>
          ›
        </button>
        <button type="button" onClick={() => setPicked(p.today)}>
          Today
        </button>
        {(["month", "week", "day"] as const).map((v) => (
          <button type="button" key={v} aria-pressed={view === v} onClick={() => setView(v)}>
            {v === "month" ? "Month" : v === "week" ? "Week" : "Day"}
          </button>
        ))}
        <label>
          Whose visits <PersonSelect label="Whose visits" none="Everyone" people={active} value={who} pick={setWho} />
        </label>
      </div>
      <div className={view === "day" ? "appt-main is-day" : "appt-main"}>
        {view !== "day" ? (
          <div className="appt-grid" role="grid" aria-label="Calendar">
            {["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"].map((d) => (
              <div className="appt-head" key={d} role="columnheader">
                {d}
              </div>
            ))}
            {daysOf(from, to).map((day) => {
              const { shown, more } = chipsOf(byDay.get(day) ?? [], view);
              const cls = [
                "appt-day",
                day.slice(0, 7) !== picked.slice(0, 7) && view === "month" ? "is-other" : "",
                day === p.today ? "is-today" : "",
                day === picked ? "is-picked" : "",
              ]
                .filter(Boolean)
                .join(" ");
              return (
                <div
                  key={day}
                  className={cls}
                  role="gridcell"
                  data-day={day}
                  aria-selected={day === picked}
                  onClick={() => setPicked(day)}
                  onDragOver={(e) => e.preventDefault()}
                  onDrop={(e) => {
                    e.preventDefault();
                    void drop(day);
                  }}
                >
                  <span className="appt-n">{Number(day.slice(8))}</span>
                  {shown.map((a) => (
                    <span
                      key={`${a.rid}`}
                      className="appt-chip"
                      draggable
                      data-rid={a.rid}
                      title={[to12h(a.time), a.customerName, a.ticket, a.subject].filter(Boolean).join(" · ")}
                      onDragStart={(e) => {
                        dragged.current = a;
                        e.dataTransfer?.setData("text/plain", String(a.rid));
                      }}
                    >
                      {chipText(a)}
                    </span>
                  ))}
                  {more > 0 && <span className="appt-more">+{more} more</span>}
                </div>
              );
            })}
          </div>
        ) : (
          <div />
        )}
        <aside className="crm-card appt-side" aria-label="The picked day">
          <h3>{weekdayMonthDay(picked)}</h3>
          {!dayVisits.length && <p className="muted">No visits booked{who ? " for them" : ""}.</p>}
          {dayVisits.map((a) => {
            const crew = [a.assigneeName, ...a.helpers].filter(Boolean).join(" + ");
            const end = endTime(a.time, a.hours);
            return (
              <div className="appt-visit" key={a.rid}>
                <button
                  type="button"
                  className="mbx-link"
                  onClick={() => a.customer && p.openCustomer(a.customer, a.customerName || a.customer)}
                >
                  {a.customerName || "(no customer)"}
                </button>
                <div>
                  {to12h(a.time)}
                  {end && ` – ${to12h(end)}`}
                </div>
                <div className="muted">
                  {[a.ticket, a.subject || "(no subject)"].join(" · ")}
                  {crew ? ` · ${crew}` : " · nobody assigned"}
                </div>
                <span className="crm-pill">{statusChip(a, field, p.today)}</span>
                {a.assignee && offOn(items, a.assignee, a.day) && (
                  <p className="crm-error">
                    {a.assigneeName || a.assignee} is marked off this day — move the visit or give it to somebody else.
                  </p>
                )}
                <div className="mset-row">
                  <button
                    type="button"
                    disabled={!a.customer}
                    onClick={() => p.openCustomer(a.customer, a.customerName || a.customer)}
                  >
                    Customer
                  </button>
                  <button type="button" onClick={() => p.openTicket(a.ticket, a.ticket)}>
                    Ticket
                  </button>
                  <button type="button" onClick={() => setBooking({ visit: a, day: a.day })}>
                    Move or reassign
                  </button>
                </div>
              </div>
            );
          })}
          <button type="button" className="mbx-link" onClick={() => setBooking({ day: picked })}>
            + Book a visit on {longMonthDay(picked)}
          </button>
        </aside>
      </div>
      {booking && (
        <BookDialog
          booking={booking}
          people={active}
          bindings={p.bindings}
          tables={p.tables}
          close={() => setBooking(null)}
          newTicket={(due, person) => {
            setBooking(null);
            p.newTicket(due, person);
          }}
          done={(text) => {
            setBooking(null);
            p.say(text);
            reload();
          }}
        />
      )}
    </section>
  );
}

interface BookProps {
  booking: Booking;
  people: Person[];
  bindings: Bindings;
  tables: readonly DatasetInfo[];
  close: () => void;
  newTicket: (due: string, who: string) => void;
  done: (text: string) => void;
}

function BookDialog(p: BookProps): ReactElement {
  const v = p.booking.visit;
  const [day, setDay] = useState(p.booking.day);
  const [time, setTime] = useState(v?.time ?? "09:00");
  const [who, setWho] = useState(v?.assignee ?? "");
  const [rid, setRid] = useState<number | null>(v?.rid ?? null);
  const [open, setOpen] = useState<{ rid: number; ticket: string; subject: string; customerName: string }[] | null>(
    null,
  );
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (v) return;
    readUnscheduled(p.bindings, p.tables).then(setOpen, (e: unknown) => setError(errorText(e)));
  }, []); // eslint-disable-line react-hooks/exhaustive-deps -- the open tickets are read once, when the dialog opens
  useEscape(p.close);
  const label = v ? `Move ${v.customerName || v.ticket}'s visit` : `Book a visit on ${weekdayMonthDay(p.booking.day)}`;
  const ready = rid !== null && /^\d{4}-\d{2}-\d{2}$/.test(day) && /^\d{1,2}:\d{2}$/.test(time);
  const go = async () => {
    if (rid === null) return;
    setBusy(true);
    setError("");
    try {
      await moveAppointment(p.bindings, p.tables, rid, day, time, who !== (v?.assignee ?? "") ? who : undefined);
      p.done(v ? "Visit moved." : "Visit booked.");
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
  return (
    <div className="crm-overlay" onMouseDown={(e) => e.target === e.currentTarget && p.close()}>
      <div className="crm-dialog mset" role="dialog" aria-label={label}>
        <h3>{label}</h3>
        <p className="muted">
          {v
            ? `${v.ticket} · ${v.subject}. The ticket's Due and who's going change with it.`
            : "An appointment is a ticket with a time on it. Pick an open ticket, or start a new one for this time."}
        </p>
        {!v && (
          <label>
            Which ticket?
            <select
              aria-label="Which ticket?"
              value={rid === null ? "" : String(rid)}
              onChange={(e) => setRid(e.target.value === "" ? null : Number(e.target.value))}
            >
              <option value="">{open ? "Pick a ticket" : "Reading the tickets…"}</option>
              {(open ?? []).map((t) => (
                <option key={t.rid} value={String(t.rid)}>
                  {[t.ticket, t.customerName, t.subject].filter(Boolean).join(" · ")}
                </option>
              ))}
            </select>
          </label>
        )}
        <div className="mset-row">
          <label>
            Date
            <input type="date" aria-label="Date" value={day} onChange={(e) => setDay(e.target.value)} />
          </label>
          <label>
            Time
            <input type="time" aria-label="Time" value={time} onChange={(e) => setTime(e.target.value)} />
          </label>
          <label>
            Who
            <PersonSelect label="Who" none="Nobody yet" people={p.people} value={who} pick={setWho} />
          </label>
        </div>
        {error && <p className="crm-error">{error}</p>}
        <div className="mset-row">
          {!v && (
            <button type="button" onClick={() => p.newTicket(`${day} ${time}`, who)}>
              New ticket for this time…
            </button>
          )}
          <span style={{ flex: 1 }} />
          <button type="button" onClick={p.close}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={!ready || busy} onClick={() => void go()}>
            {v ? "Move it" : "Book it"}
          </button>
        </div>
      </div>
    </div>
  );
}

function PersonSelect(p: {
  label: string;
  none: string;
  people: readonly Person[];
  value: string;
  pick: (key: string) => void;
}): ReactElement {
  return (
    <select aria-label={p.label} value={p.value} onChange={(e) => p.pick(e.target.value)}>
      <option value="">{p.none}</option>
      {p.people.map((x) => (
        <option key={x.key} value={x.key}>
          {x.name}
        </option>
      ))}
    </select>
  );
}
