// The employee page: what is theirs and late, their week's hours, their rate, and a ticket or visit made theirs.
import { useState, type ReactElement } from "react";
import { centsGrouped } from "../../../money/cents";
import { sheetCents } from "../../../money/forgiving";
import { initials, personColor } from "../../frame/pieces/marks";
import { MoreMenu } from "../../frame/pieces/MoreMenu";
import { RecordCrumb } from "../RecordCrumb";
import { qtyText } from "../billing";
import { daysBefore } from "../conds";
import { byDeclared } from "../crm";
import { AddFieldDialog, RetireDialog } from "../dialogs";
import { FieldCard } from "../FieldCard";
import type { TrailEntry } from "../types";
import { dueText } from "../ticketRules";
import { to12h } from "../../shared/schedule";
import { useCrm } from "../context";

import { DAYS, useEmployee } from "./useEmployee";

interface Props {
  entry: TrailEntry;
}

export function EmployeePage(props: Props): ReactElement {
  const c = useCrm();
  const p = { ...c, ...props, bindings: c.bindings ?? undefined };
  const [dialog, setDialog] = useState<"retire" | "field" | null>(null);
  const r0 = useEmployee(p.entry);
  if (r0.error) return <p className="crm-error">{r0.error}</p>;
  if (!r0.employee) return <p className="muted">Reading {p.entry.key}…</p>;
  const { view, info, values, defs, theirs, day, unbilled, name, et, reload, commit } = r0.employee;
  const { bindings } = p;
  const v = (c: string) => (values[c] ?? "").trim();
  const r = et.t.retire && view.columns.includes(et.t.retire.column) ? et.t.retire : undefined;
  const left = !!r && v(r.column).toLowerCase() === r.value.toLowerCase();
  const late = (theirs?.tickets ?? []).filter(
    (t) => t.status.trim().toLowerCase() !== "on hold" && t.due.trim() && t.due.slice(0, 10) < p.today,
  );
  const hours = (theirs?.week ?? []).reduce((n, d) => n + d.hours, 0);
  const billable = (theirs?.week ?? []).reduce((n, d) => n + d.billable, 0);
  const top = Math.max(1, ...(theirs?.week ?? []).map((d) => d.hours));
  const visit = () => {
    const d = new Date();
    d.setDate(d.getDate() + 1);
    d.setHours(9, 0, 0, 0);
    p.newTicket({ assignee: view.key, due: dueText(d) });
  };
  const hasPayroll = p.tables.some((t) => /^payroll\./.test(p.crm.bindings[t.name]?.shape ?? ""));
  return (
    <article className="rv em">
      <header className="rv-head">
        <RecordCrumb back={p.back} label="Employees" recordKey={view.key} />
        <span className="rv-actions">
          {!left && byDeclared(p.crm, "Tickets")?.info && (
            <>
              <button
                type="button"
                title="A new ticket, already theirs"
                onClick={() => p.newTicket({ assignee: view.key })}
              >
                Assign a ticket
              </button>
              <button type="button" title="A visit on their schedule — a ticket with a time on it" onClick={visit}>
                Book a visit
              </button>
            </>
          )}
          <MoreMenu
            items={[
              ...(r
                ? [
                    {
                      label: (left ? r.undo : r.label) ?? "Mark as left",
                      hint: "everything in their name stays as it is",
                      onPick: () => setDialog("retire"),
                    },
                  ]
                : []),
              { label: "Open as a table", hint: "everybody, in the grid", onPick: () => p.openTable(p.entry.table) },
              {
                label: "Add a field",
                hint: "something you track that isn't here yet",
                onPick: () => setDialog("field"),
              },
            ]}
          />
        </span>
      </header>
      <div className="crm-pills">
        <span className="crm-avatar" style={{ background: personColor(name) }}>
          {initials(name)}
        </span>
        <p className="rv-kicker">
          {[v("role") || "On the team", v("started") ? `with you since ${v("started")}` : "", left ? "left" : ""]
            .filter(Boolean)
            .join(" · ")}
        </p>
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
                  Open tickets{" "}
                  <small className="muted">
                    {late.length ? `late first · ${late.length} late` : "soonest due first"}
                  </small>
                </h4>
                {!theirs.tickets.length && (
                  <p className="muted">
                    {left ? "They've left — nothing is assigned to them." : "Nothing open is assigned to them."}
                  </p>
                )}
                <ul className="bd-rows">
                  {theirs.tickets.slice(0, 8).map((t) => {
                    const days = t.due.trim() ? (daysBefore(t.due, p.today) ?? 0) : null;
                    const tag =
                      t.status.trim().toLowerCase() === "on hold"
                        ? "On hold"
                        : /waiting/i.test(t.status)
                          ? "Waiting"
                          : days !== null && days > 0
                            ? `${days} ${days === 1 ? "day" : "days"} late`
                            : days === 0
                              ? "due today"
                              : t.status;
                    return (
                      <li key={t.key}>
                        <button
                          type="button"
                          className="link"
                          onClick={() => p.open(byDeclared(p.crm, "Tickets")!.t.name, t.key, t.subject || t.key)}
                        >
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
                  This week{" "}
                  <small className="muted">
                    {hours ? `${qtyText(hours)} h so far · ${qtyText(billable)} h billable` : ""}
                  </small>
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
                        <button
                          type="button"
                          className="link"
                          onClick={() => p.open(byDeclared(p.crm, "Tickets")!.t.name, t.key, t.subject || t.key)}
                        >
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
                      {i.label}{" "}
                      <small className="muted">
                        {i.kind === "off" || i.kind === "sick" ? "all day" : i.time ? to12h(i.time) : "any time"}
                      </small>
                    </li>
                  ))}
                </ul>
              ) : (
                <p className="muted">
                  {theirs?.onClock ? "Nothing booked — on the clock now." : "Nothing booked for them today."}
                </p>
              )}
              {day.length > 0 && theirs?.onClock && <small className="muted">On the clock now.</small>}
            </section>
          )}
          {hasPayroll && (
            <section className="crm-card" aria-label="Pay">
              <h4>Pay</h4>
              <p className="muted">
                Their pay, pay runs and time off are kept in Payroll. Bills at is what an hour of theirs is charged —
                not what they're paid.
              </p>
              {p.openPlugin && (
                <button type="button" onClick={() => p.openPlugin!("payroll", "people")}>
                  Open in Payroll
                </button>
              )}
            </section>
          )}
          <FieldCard
            table={p.entry.table}
            columns={view.columns}
            values={values}
            defs={defs}
            links={p.crm.links}
            names={{}}
            headline={[]}
            worked={new Set()}
            commit={(c, x) => void commit(c, x)}
          />
        </div>
      </div>
      {dialog === "retire" && (
        <RetireDialog
          info={info}
          t={et.t}
          declared={et.declared}
          rid={view.rid}
          name={name}
          retired={left}
          retireField={r ? defs[r.column] : undefined}
          commit={commit}
          deleted={p.back}
          say={p.say}
          close={() => setDialog(null)}
        />
      )}
      {dialog === "field" && (
        <AddFieldDialog
          table={p.entry.table}
          tables={p.tables}
          added={reload}
          say={p.say}
          close={() => setDialog(null)}
        />
      )}
    </article>
  );
}
