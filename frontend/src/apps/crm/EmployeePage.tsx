// The employee page: what is theirs and late, their week's hours, their rate, and a ticket or visit made theirs.
import { useCallback, useEffect, useMemo, useState, type ReactElement } from "react";
import type { DatasetInfo } from "../../base/table";
import { centsGrouped } from "../../money/cents";
import { sheetCents } from "../../money/forgiving";
import { initials, personColor } from "../frame/pieces/marks";
import { MoreMenu } from "../frame/pieces/MoreMenu";
import { readWeek, rowsWithKeys, type ScheduleItem } from "../shared/schedule/readers";
import { RecordCrumb } from "./RecordCrumb";
import { type DoneNotBilled, doneNotBilled, hundredths, qtyText, readBilling } from "./billing";
import { daysBefore, shiftDay } from "./conds";
import { type Crm, byDeclared, byName } from "./crm";
import { AddFieldDialog, RetireDialog } from "./dialogs";
import { FieldCard } from "./FieldCard";
import type { TicketPreset } from "./NewTicket";
import { mondayOf } from "./overviewReads";
import type { TrailEntry } from "./RecordPage";
import { commitOn, useRecord } from "./useRecord";
import { closedStatus, dueText } from "./ticketRules";
import { to12h } from "../shared/schedule/time";
import type { Bindings } from "../frame/shapes";
import type { CrmSettings } from "./settings";

interface Props {
  crm: Crm;
  entry: TrailEntry;
  tables: readonly DatasetInfo[];
  today: string;
  open: (table: string, key: string, label: string) => void;
  newTicket: (preset: TicketPreset) => void;
  named: (label: string) => void;
  back: () => void;
  openTable: (name: string) => void;
  changed: () => void;
  say: (t: string) => void;
  // Their day on the schedule, their unbilled work and the way to Payroll.
  bindings?: Bindings;
  settings?: CrmSettings;
  openPlugin?: (app: string, screen: string) => void;
}

interface Theirs {
  tickets: { key: string; subject: string; status: string; due: string }[];
  week: { day: string; hours: number; billable: number }[];
  onClock: boolean;
}

const DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];
const OFF = /vacation|holiday|sick|unpaid/i;

/** Their open tickets, late first then soonest due, and this week's hours from Monday. */
export async function readTheirs(crm: Crm, who: string, today: string): Promise<Theirs> {
  const out: Theirs = { tickets: [], week: [], onClock: false };
  const tk = byDeclared(crm, "Tickets");
  if (tk?.info) {
    const k = tk.t.key ?? "ticket_no";
    out.tickets = (await rowsWithKeys(tk.info, tk.t.assignee ?? "assigned_to", [who]))
      .map(({ cells: c }) => ({ key: c[k] ?? "", subject: c["subject"] ?? "", status: c["status"] ?? "", due: c["due"] ?? "" }))
      .filter((t) => !closedStatus(t.status));
  }
  const monday = mondayOf(today);
  out.week = DAYS.map((_, i) => ({ day: shiftDay(monday, i), hours: 0, billable: 0 }));
  const te = byDeclared(crm, "Time entries");
  if (te?.info)
    for (const { cells: c } of await rowsWithKeys(te.info, "who", [who], [{ column: "worked_on", op: "after", value: shiftDay(monday, -1) }])) {
      const d = out.week.find((w) => w.day === (c["worked_on"] ?? "").slice(0, 10));
      if (d && !OFF.test(c["pay_code"] ?? "")) {
        const h = hundredths(c["hours"] ?? "");
        d.hours += h;
        if ((c["billable"] ?? "").trim().toLowerCase() !== "no") d.billable += h;
      }
      if ((c["worked_on"] ?? "").startsWith(today) && (c["clock_in"] ?? "").trim() && !(c["clock_out"] ?? "").trim()) out.onClock = true;
    }
  const late = (t: Theirs["tickets"][number]) => t.status.trim().toLowerCase() !== "on hold" && !!t.due.trim() && t.due.slice(0, 10) < today;
  out.tickets.sort((a, b) => Number(late(b)) - Number(late(a)) || (a.due || "9999").localeCompare(b.due || "9999"));
  return out;
}

export function EmployeePage(p: Props): ReactElement {
  const [theirs, setTheirs] = useState<Theirs | null>(null);
  const [round, setRound] = useState(0);
  const { view, defs, error } = useRecord(p.entry, round);
  const [dialog, setDialog] = useState<"retire" | "field" | null>(null);
  const info = p.tables.find((t) => t.name === p.entry.table) ?? null;
  const et = byName(p.crm, p.entry.table)!;
  const reload = useCallback(() => setRound((r) => r + 1), []);
  const key = view?.key ?? "";
  useEffect(() => {
    if (!key) return;
    let live = true;
    readTheirs(p.crm, key, p.today).then(
      (t) => live && setTheirs(t),
      () => live && setTheirs({ tickets: [], week: [], onClock: false }),
    );
    return () => {
      live = false;
    };
  }, [key, p.crm, p.today, round]);
  const [day, setDay] = useState<ScheduleItem[]>([]);
  const [unbilled, setUnbilled] = useState<DoneNotBilled[]>([]);
  const { bindings, settings } = p;
  useEffect(() => {
    if (!key || !bindings) return;
    let live = true;
    readWeek(bindings, p.tables, p.today, p.today, p.today).then(
      (w) => live && setDay(w.items.filter((i) => i.who === key && i.day === p.today && i.kind !== "worked")),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [key, bindings, p.tables, p.today, round]);
  useEffect(() => {
    if (!key || !settings) return;
    let live = true;
    readBilling(p.crm, settings, {}).then(
      (d) => live && setUnbilled(doneNotBilled(d, settings, p.today).filter((t) => t.assignee.trim() === key)),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [key, settings, p.crm, p.today, round]);
  const values = useMemo(() => (view ? Object.fromEntries(view.columns.map((c, i) => [c, view.values[i] ?? ""])) : {}), [view]);
  const name = (values["full_name"] ?? "").trim() || p.entry.key;
  const { named } = p;
  useEffect(() => {
    if (view) named(name);
  }, [view, name, named]);
  if (error) return <p className="crm-error">{error}</p>;
  if (!view || !info) return <p className="muted">Reading {p.entry.key}…</p>;
  const v = (c: string) => (values[c] ?? "").trim();
  const r = et.t.retire && view.columns.includes(et.t.retire.column) ? et.t.retire : undefined;
  const left = !!r && v(r.column).toLowerCase() === r.value.toLowerCase();
  const late = (theirs?.tickets ?? []).filter((t) => t.status.trim().toLowerCase() !== "on hold" && t.due.trim() && t.due.slice(0, 10) < p.today);
  const hours = (theirs?.week ?? []).reduce((n, d) => n + d.hours, 0);
  const billable = (theirs?.week ?? []).reduce((n, d) => n + d.billable, 0);
  const top = Math.max(1, ...(theirs?.week ?? []).map((d) => d.hours));
  const visit = () => {
    const d = new Date();
    d.setDate(d.getDate() + 1);
    d.setHours(9, 0, 0, 0);
    p.newTicket({ assignee: view.key, due: dueText(d) });
  };
  const commit = (column: string, value: string) => commitOn({ info, view, column, value, changed: p.changed, say: p.say, reload });
  const hasPayroll = p.tables.some((t) => /^payroll\./.test(p.crm.bindings[t.name]?.shape ?? ""));
  return (
    <article className="rv em">
      <header className="rv-head">
        <RecordCrumb back={p.back} label="Employees" recordKey={view.key} />
        <span className="rv-actions">
          {!left && byDeclared(p.crm, "Tickets")?.info && (
            <>
              <button type="button" title="A new ticket, already theirs" onClick={() => p.newTicket({ assignee: view.key })}>
                Assign a ticket
              </button>
              <button type="button" title="A visit on their schedule — a ticket with a time on it" onClick={visit}>
                Book a visit
              </button>
            </>
          )}
          <MoreMenu
            items={[
              ...(r ? [{ label: (left ? r.undo : r.label) ?? "Mark as left", hint: "everything in their name stays as it is", onPick: () => setDialog("retire") }] : []),
              { label: "Open as a table", hint: "everybody, in the grid", onPick: () => p.openTable(p.entry.table) },
              { label: "Add a field", hint: "something you track that isn't here yet", onPick: () => setDialog("field") },
            ]}
          />
        </span>
      </header>
      <div className="crm-pills">
        <span className="crm-avatar" style={{ background: personColor(name) }}>
          {initials(name)}
        </span>
        <p className="rv-kicker">{[v("role") || "On the team", v("started") ? `with you since ${v("started")}` : "", left ? "left" : ""].filter(Boolean).join(" · ")}</p>
      </div>
      <h2 className="rv-title">{name}</h2>
      {theirs?.onClock && <p>On the clock now</p>}
      <dl className="tk-figs">
        <div>
          <dt>open tickets</dt>
          <dd>{theirs ? theirs.tickets.length : "…"}</dd>
        </div>
        <div className={late.length ? "bad" : ""}>
          <dt>late</dt>
          <dd>{late.length}</dd>
        </div>
        <div>
          <dt>this week</dt>
          <dd>{(hours / 100).toFixed(1)} h</dd>
        </div>
        <div>
          <dt>{v("bill_rate") ? "bills at / hour" : "no Bills at rate"}</dt>
          <dd>{v("bill_rate") ? centsGrouped(sheetCents(v("bill_rate"))) : "—"}</dd>
        </div>
      </dl>
      <div className="rv-body">
        <div className="rv-left">
          {!theirs ? (
            <p className="muted">Reading their tickets and hours…</p>
          ) : (
            <>
              <section className="crm-card" aria-label="Open tickets">
                <h4>
                  Open tickets <small className="muted">{late.length ? `late first · ${late.length} late` : "soonest due first"}</small>
                </h4>
                {!theirs.tickets.length && <p className="muted">{left ? "They've left — nothing is assigned to them." : "Nothing open is assigned to them."}</p>}
                <ul className="bd-rows">
                  {theirs.tickets.slice(0, 8).map((t) => {
                    const days = t.due.trim() ? (daysBefore(t.due, p.today) ?? 0) : null;
                    const tag = t.status.trim().toLowerCase() === "on hold" ? "On hold" : /waiting/i.test(t.status) ? "Waiting" : days !== null && days > 0 ? `${days} ${days === 1 ? "day" : "days"} late` : days === 0 ? "due today" : t.status;
                    return (
                      <li key={t.key}>
                        <button type="button" className="link" onClick={() => p.open(byDeclared(p.crm, "Tickets")!.t.name, t.key, t.subject || t.key)}>
                          {t.subject || t.key}
                        </button>{" "}
                        <small className={`crm-note-tag${days !== null && days > 0 ? " bad" : ""}`}>{tag}</small>
                      </li>
                    );
                  })}
                </ul>
              </section>
              <section className="crm-card" aria-label="This week">
                <h4>
                  This week <small className="muted">{hours ? `${qtyText(hours)} h so far · ${qtyText(billable)} h billable` : ""}</small>
                </h4>
                {!hours && <p className="muted">No hours recorded for them this week.</p>}
                {hours > 0 &&
                  theirs.week.map((d, i) => (
                    <div key={d.day} className="bd-bar">
                      <span className="bd-bar-label">{DAYS[i]}</span>
                      <span className="bd-track">
                        <span style={{ width: `${(d.billable / top) * 100}%`, background: "#10b981" }} />
                        <span style={{ width: `${((d.hours - d.billable) / top) * 100}%`, background: "#c9d4ea" }} />
                      </span>
                      <small className="muted">{qtyText(d.hours)} h</small>
                    </div>
                  ))}
              </section>
              {unbilled.length > 0 && (
                <section className="crm-card" aria-label="Done but not billed">
                  <h4>
                    Done but not billed <small className="muted">their closed work no invoice covers</small>
                  </h4>
                  <ul className="bd-rows">
                    {unbilled.map((t) => (
                      <li key={t.key}>
                        <button type="button" className="link" onClick={() => p.open(byDeclared(p.crm, "Tickets")!.t.name, t.key, t.subject || t.key)}>
                          {t.subject || t.key}
                        </button>{" "}
                        <small className="muted">
                          {t.customerName} · about {centsGrouped(t.cents)}
                        </small>
                      </li>
                    ))}
                  </ul>
                </section>
              )}
            </>
          )}
        </div>
        <div className="rv-right">
          {bindings && (
            <section className="crm-card" aria-label="Today">
              <h4>Today</h4>
              {day.length ? (
                <ul className="bd-rows">
                  {day.map((i, n) => (
                    <li key={n}>
                      {i.label} <small className="muted">{i.kind === "off" || i.kind === "sick" ? "all day" : i.time ? to12h(i.time) : "any time"}</small>
                    </li>
                  ))}
                </ul>
              ) : (
                <p className="muted">{theirs?.onClock ? "Nothing booked — on the clock now." : "Nothing booked for them today."}</p>
              )}
              {day.length > 0 && theirs?.onClock && <small className="muted">On the clock now.</small>}
            </section>
          )}
          {hasPayroll && (
            <section className="crm-card" aria-label="Pay">
              <h4>Pay</h4>
              <p className="muted">Their pay, pay runs and time off are kept in Payroll. Bills at is what an hour of theirs is charged — not what they're paid.</p>
              {p.openPlugin && (
                <button type="button" onClick={() => p.openPlugin!("payroll", "people")}>
                  Open in Payroll
                </button>
              )}
            </section>
          )}
          <FieldCard table={p.entry.table} columns={view.columns} values={values} defs={defs} links={p.crm.links} names={{}} headline={[]} worked={new Set()} commit={(c, x) => void commit(c, x)} />
        </div>
      </div>
      {dialog === "retire" && <RetireDialog info={info} t={et.t} declared={et.declared} rid={view.rid} name={name} retired={left} retireField={r ? defs[r.column] : undefined} commit={commit} deleted={p.back} say={p.say} close={() => setDialog(null)} />}
      {dialog === "field" && <AddFieldDialog table={p.entry.table} tables={p.tables} added={reload} say={p.say} close={() => setDialog(null)} />}
    </article>
  );
}
