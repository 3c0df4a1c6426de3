// The employee page: what is theirs and late, their week's hours, their rate, and a ticket or visit made theirs.
import { useState, type ReactElement } from "react";
import { centsGrouped } from "../../../money/cents";
import { sheetCents } from "../../../money/forgiving";
import { initials, personColor } from "../../frame/pieces/marks";
import { MoreMenu } from "../../frame/pieces/MoreMenu";
import { RecordCrumb } from "../RecordCrumb";
import { byDeclared } from "../crm";
import { AddFieldDialog, RetireDialog } from "../dialogs";
import { FieldCard } from "../FieldCard";
import type { TrailEntry } from "../types";
import { dueText } from "../ticketRules";
import { useCrm } from "../context";

import { OpenTicketsCard } from "./OpenTicketsCard";
import { PayCard } from "./PayCard";
import { TodayCard } from "./TodayCard";
import { UnbilledCard } from "./UnbilledCard";
import { useEmployee } from "./useEmployee";
import { WeekCard } from "./WeekCard";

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
  const openTicket = (key: string, label: string) => p.open(byDeclared(p.crm, "Tickets")!.t.name, key, label);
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
              <OpenTicketsCard
                tickets={theirs.tickets}
                late={late.length}
                left={left}
                today={p.today}
                open={openTicket}
              />
              <WeekCard week={theirs.week} />
              {unbilled.length > 0 && <UnbilledCard unbilled={unbilled} open={openTicket} />}
            </>
          )}
        </div>
        <div className="rv-right">
          {bindings && <TodayCard day={day} onClock={!!theirs?.onClock} />}
          {hasPayroll && <PayCard openPayroll={p.openPlugin && (() => p.openPlugin!("payroll", "people"))} />}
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
