// The ticket page: head and chips, the status stepper with its hold and closing panels, the conversation and the side cards.
import { useState, type ReactElement } from "react";
import { AttachedFiles } from "../../frame/pieces/AttachedFiles";
import { firstName } from "../../frame/pieces/marks";
import { BillingCard } from "../BillingCard";
import { useCrm } from "../context";
import { byDeclared, byName } from "../crm";
import { AddFieldDialog } from "../dialogs";
import { FieldCard } from "../FieldCard";
import { FieldVisitCard } from "../FieldVisitCard";
import { inOrderNote, phoneTicks, visitOf } from "../fieldBack";
import { PeopleOnIt } from "../PeopleOnIt";
import { SendBackPanel } from "../SendBack";
import { promiseOf } from "../settings";
import { checklistFor, checklistKey, closedStatus, dueLine, holdOf, readSteps } from "../ticketRules";
import { dayWords } from "../../shared/papers";
import type { TrailEntry } from "../types";
import { ClosePanel } from "./ClosePanel";
import { Composer } from "./Composer";
import { CustomerCard } from "./CustomerCard";
import { FactsCard } from "./FactsCard";
import { HoldPanel } from "./HoldPanel";
import { StandsCard } from "./StandsCard";
import { StepsCard } from "./StepsCard";
import { ThreadCard } from "./ThreadCard";
import { TicketHead } from "./TicketHead";
import { TimeCard } from "./TimeCard";
import { type Panel, low, useTicket } from "./useTicket";

export function TicketPage({ entry }: { entry: TrailEntry }): ReactElement {
  const c = useCrm();
  const [panel, setPanel] = useState<Panel>(null);
  const [every, setEvery] = useState(false);
  const [adding, setAdding] = useState(false);
  const { error, ticket: t } = useTicket(entry);

  if (error) return <p className="crm-error">{error}</p>;
  if (!t) return <p className="muted">Reading {entry.key}…</p>;
  const { key, view, values, defs, v, has, options, subject, standing, unbilled, monthly, link, commit } = t;
  const tk = byName(c.crm, entry.table)!;
  const assignee = tk.t.assignee ?? "assigned_to";
  const status = v("status");
  const closed = closedStatus(status);
  const onHold = low(status) === "on hold";
  const inField = c.field.has(key);
  const at = options.findIndex((o) => low(o) === low(status));
  const timing = !!c.timer && c.timer.table === entry.table && c.timer.key === key;
  const promise = promiseOf(c.settings, standing?.tier ?? "");
  const hold = holdOf(t.notes);
  const steps = readSteps(t.stepsText);
  const choose = (o: string) => {
    if (closedStatus(o)) return setPanel("close");
    if (low(o) === "on hold" && !onHold) return setPanel("hold");
    void commit("status", o);
  };
  const due = v("due");

  return (
    <article className="tk tk-view rv">
      <TicketHead
        t={t}
        closed={closed}
        timing={timing}
        every={every}
        setEvery={setEvery}
        addField={() => setAdding(true)}
      />
      <ol className="tk-steps" aria-label="Status">
        {options.map((o, i) => (
          <li key={o}>
            <button
              type="button"
              className={i === at ? "now" : i < at ? "done" : ""}
              aria-current={i === at ? "step" : undefined}
              title={i === at ? "Where it is" : `Move it to ${o}`}
              onClick={() => i !== at && choose(o)}
            >
              {o.replace(" on customer", "")}
            </button>
          </li>
        ))}
      </ol>
      <p className="muted tk-due">
        {due
          ? dueLine(due, new Date(c.now), { field: inField && !closed, onHold })
          : `Answer within ${dayWords(promise.answer)}${promise.tier ? ` — the ${promise.tier} promise` : ""}`}
      </p>
      {panel === "back" && (
        <SendBackPanel
          steps={steps}
          visit={visitOf(link, key)}
          owner={firstName(v(assignee))}
          cancel={() => setPanel(null)}
          send={(s, d, n) => void t.sendBack(s, d, n).then((sent) => sent && setPanel(null))}
        />
      )}
      {panel === "hold" && (
        <HoldPanel
          field={v("queue") === "Field"}
          cancel={() => setPanel(null)}
          hold={(w, n) => void t.putOnHold(w, n).then(() => setPanel(null))}
        />
      )}
      {panel === "close" && (
        <ClosePanel
          crm={c.crm}
          tables={c.tables}
          values={values}
          ticketKey={key}
          subject={subject}
          today={c.today}
          payDays={c.payDays}
          unbilled={unbilled}
          monthly={monthly}
          options={options}
          commit={commit}
          tell={(text, to, cc) => t.roomNote(text, true, to, cc)}
          drafted={c.drafted}
          cancel={() => setPanel(null)}
          say={c.say}
          done={() => setPanel(null)}
        />
      )}
      <div className="rv-body">
        <div className="rv-left">
          {byDeclared(c.crm, "Ticket notes")?.info && (
            <Composer
              crm={c.crm}
              values={values}
              closed={closed}
              post={t.roomNote}
              done={t.reload}
              say={c.say}
              me={c.me}
            />
          )}
          <ThreadCard t={t} />
          {has("steps") && !(closed && !steps.length) && (
            <StepsCard
              steps={steps}
              ticks={phoneTicks(link, key, steps)}
              order={inOrderNote(link, key)}
              defaults={checklistFor(v("issue_type"), v("sub_issue"), c.settings.checklists)}
              issueKey={v("issue_type") ? checklistKey(v("issue_type"), v("sub_issue")) : ""}
              write={t.writeStepList}
              keep={(k, s) => {
                c.setSettings({ ...c.settings, checklists: { ...c.settings.checklists, [k]: s.map((x) => x.text) } });
                c.say(`Saved — new ${k} tickets start with these ${s.length} steps.`);
              }}
            />
          )}
          {every && (
            <FieldCard
              table={entry.table}
              columns={view.columns}
              values={values}
              defs={defs}
              links={c.crm.links}
              names={{}}
              headline={[]}
              worked={new Set(["worked_hours", "last_update"])}
              commit={(col, x) => void commit(col, x)}
            />
          )}
        </div>
        <div className="rv-right">
          <FieldVisitCard ticket={entry.key} assigneeName={v(assignee)} />
          <StandsCard
            t={t}
            panel={panel}
            setPanel={setPanel}
            closed={closed}
            onHold={onHold}
            inField={inField}
            hold={hold}
          />
          {byDeclared(c.crm, "Ticket helpers")?.info && (
            <PeopleOnIt
              crm={c.crm}
              table={entry.table}
              ticket={key}
              values={values}
              assigneeColumn={assignee}
              hasAssignee={has(assignee)}
              def={defs[assignee]}
              closed={closed}
              settings={c.settings}
              today={c.today}
              commit={(col, x) => void commit(col, x)}
              say={c.say}
            />
          )}
          <FactsCard
            values={values}
            has={has}
            options={(col) => defs[col]?.options ?? tk.t.fields.find((f) => f.column === col)?.options ?? []}
            defs={defs}
            table={entry.table}
            crm={c.crm}
            now={c.now}
            commit={(col, x) => void commit(col, x)}
          />
          <CustomerCard t={t} />
          <TimeCard t={t} timing={timing} closed={closed} />
          {unbilled && (
            <BillingCard
              crm={c.crm}
              tables={c.tables}
              ticket={{ key, subject, customer: v("customer_id") }}
              unbilled={unbilled}
              monthly={monthly}
              hasBilling={has("billing")}
              settings={c.settings}
              setSettings={c.setSettings}
              today={c.today}
              payDays={c.payDays}
              commit={commit}
              drafted={c.drafted}
              say={c.say}
            />
          )}
          <section className="crm-card" aria-label="Photos and files">
            <AttachedFiles table={entry.table} row={key} say={c.say} caption="Add a photo or file" />
          </section>
        </div>
      </div>
      {adding && (
        <AddFieldDialog
          table={entry.table}
          tables={c.tables}
          added={t.reload}
          say={c.say}
          close={() => setAdding(false)}
        />
      )}
    </article>
  );
}
