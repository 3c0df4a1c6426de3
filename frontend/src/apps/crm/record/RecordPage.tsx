// The general record page: head with actions, the invoice preview, conversation, what belongs to it, context and field cards.
import { useState, type ReactElement } from "react";
import { api } from "../../../api";
import { errorText } from "../../../api/bridge";
import { STANDARD_INVOICE_LAYOUT } from "../../shared/papers";
import { HistoryCard, WhatItDidCard } from "../../shared/papers";
import { centsOf } from "../../../money/cents";
import { PaperPreview } from "../../shared/papers";
import { SendDialog } from "../../shared/papers";
import { MoreMenu } from "../../frame/pieces/MoreMenu";
import { RecordCrumb } from "../RecordCrumb";
import { byDeclared } from "../crm";
import { AddFieldDialog, RetireDialog } from "../dialogs";
import { FieldCard } from "../FieldCard";
import { FieldVisitCard } from "../FieldVisitCard";
import { HourloomCard } from "../HourloomCard";
import { useWide } from "../Related";
import { kicker } from "../related";
import { hms, readable } from "../texts";
import type { TrailEntry } from "../types";
import { useCrm } from "../context";

import { BelongsCard } from "./BelongsCard";
import { ContextCard } from "./ContextCard";
import { Conversation } from "./Conversation";
import { useRecordPage } from "./useRecordPage";

interface Props {
  entry: TrailEntry;
  /** The table whose list is shown beside the page. */
  listTable: string;
  worked: (table: string) => ReadonlySet<string>;
  deleted: () => void;
  /** Opens an invoice on its own sheet; absent unless the invoices list is shown. */
  editInvoice?: (key: string) => void;
}

export function RecordPage(props: Props): ReactElement {
  const c = useCrm();
  const p = {
    ...c,
    ...props,
    newIn: (table: string, column: string, key: string, label: string) =>
      c.newIn(table, column, key, label, props.entry.table === byDeclared(c.crm, "Customers")?.t.name),
  };
  const [pick, setPick] = useState(0);
  const [dialog, setDialog] = useState<"retire" | "field" | null>(null);
  const [wide, setWide] = useWide();
  const r0 = useRecordPage(p.entry);
  if (r0.error) return <p className="crm-error">{r0.error}</p>;
  if (!r0.page) return <p className="muted">Reading {p.entry.key}…</p>;
  const {
    view,
    info,
    values,
    defs,
    names,
    refs,
    name,
    ct,
    t,
    credit,
    creditShape,
    html,
    isInvoice,
    send,
    setSend,
    reload,
    commit,
    openSend,
  } = r0.page;
  // A credit note or a received payment says what it did to the invoice it settles.
  const bound = p.crm.bindings[p.entry.table];
  const invoices = byDeclared(p.crm, "Invoices");
  const settles =
    bound?.shape === "acct.credit_note" && (values["against"] ?? "").trim()
      ? {
          key: values["against"]!.trim(),
          amount: centsOf(values[bound.core?.["total"] || "total"] ?? ""),
          word: "credited here",
        }
      : bound?.shape === "acct.payment" &&
          (values["settles"] ?? "").trim() &&
          (values["direction"] ?? "").trim().toLowerCase() !== "paid"
        ? { key: values["settles"]!.trim(), amount: centsOf(values["amount"] ?? ""), word: "paid here" }
        : null;
  const r = t?.retire && view.columns.includes(t.retire.column) ? t.retire : undefined;
  const retired = !!r && (values[r.column] ?? "").trim().toLowerCase() === r.value.toLowerCase();
  const declared = ct?.declared ?? p.entry.table;
  const opened = t?.opened ? (values[t.opened] ?? "") : "";
  const stream = t?.stream;
  const pills = (refs ?? []).filter((x) => x.table !== stream);
  const chosen = pills[Math.min(pick, pills.length - 1)];
  const assignee = t?.assignee && view.columns.includes(t.assignee) ? t.assignee : "";
  const mine = assignee ? p.meFor(p.entry.table, assignee) : "";
  const timing = p.timer && p.timer.table === p.entry.table && p.timer.key === view.key;
  const started = p.timer ? Date.parse(p.timer.started_at) : NaN;
  const notes = stream ? (refs ?? []).find((x) => x.table === stream) : undefined;
  return (
    <article className="tk tk-view rv">
      <header className="rv-head">
        <RecordCrumb back={p.back} label={declared} recordKey={view.key} />
        <span className="rv-actions">
          {assignee && mine && mine !== (values[assignee] ?? "").trim() && (
            <button type="button" onClick={() => void commit(assignee, mine)}>
              {(values[assignee] ?? "").trim() ? "Take it over" : "It's mine"}
            </button>
          )}
          {t?.actions?.includes("timer") &&
            (timing ? (
              <button type="button" onClick={p.stopTimer}>
                {hms((p.now - started) / 1000)} · stop
              </button>
            ) : (
              <button type="button" onClick={() => p.startTimer(p.entry.table, view.key, name)}>
                Start timing
              </button>
            ))}
          {isInvoice && p.editInvoice && (
            <button
              type="button"
              title="Open it on its own sheet to change it"
              onClick={() => p.editInvoice!(view.key)}
            >
              Edit
            </button>
          )}
          {isInvoice && (
            <>
              <button type="button" title="Print it on your printer" onClick={() => void openSend(true)}>
                Print
              </button>
              <button type="button" onClick={() => void openSend(false)}>
                Invoice…
              </button>
            </>
          )}
          <button type="button" onClick={() => setDialog("retire")}>
            {retired ? r!.undo : (r?.label ?? "Delete…")}
          </button>
          <MoreMenu
            items={[
              { label: "Open as a table", hint: "every record, in the grid", onPick: () => p.openTable(p.entry.table) },
            ]}
          />
        </span>
      </header>
      <p className="rv-kicker">{kicker(declared, view.key, opened)}</p>
      <h2 className="rv-title">
        {name || view.key}
        {retired && <span className="crm-retired">{r!.value}</span>}
      </h2>
      {view.matches > 1 && (
        <p className="muted">
          {view.matches} rows in {p.entry.table} share this identifier. Showing the first.
        </p>
      )}
      <div className={`rv-body${wide && chosen ? " is-wide" : ""}`}>
        <div className="rv-left">
          {isInvoice && (
            <section className="crm-card">
              <h4>The invoice</h4>
              <PaperPreview html={html} tall />
            </section>
          )}
          {creditShape && (
            <section className="crm-card">
              <h4>{credit?.to ? `Credit note for ${credit.to}` : "Credit note"}</h4>
              <PaperPreview html={credit?.html ?? null} />
            </section>
          )}
          {settles && (
            <section className="crm-card crm-settles">
              <WhatItDidCard invoiceKey={settles.key} amount={settles.amount} word={settles.word} />
              {invoices?.info && (
                <button type="button" onClick={() => p.open(invoices.t.name, settles.key, settles.key)}>
                  Open {settles.key}
                </button>
              )}
            </section>
          )}
          {notes && (
            <Conversation
              crm={p.crm}
              tables={p.tables}
              table={p.entry.table}
              recordKey={view.key}
              values={values}
              name={name}
              notes={notes}
              me={p.me}
              today={p.today}
              open={p.open}
              done={reload}
              say={p.say}
            />
          )}
          {refs === null ? (
            <p className="muted">Looking for related records…</p>
          ) : (
            pills.length > 0 && (
              <BelongsCard
                crm={p.crm}
                tables={p.tables}
                today={p.today}
                pills={pills}
                chosen={chosen}
                pick={setPick}
                wide={wide}
                setWide={setWide}
                make={(c) => p.newIn(c.table, c.via_column, view.key, name)}
                openTable={p.openTable}
                open={p.open}
              />
            )
          )}
          {info && <HistoryCard table={info} rid={view.rid} label={(c) => defs[c]?.label || readable(c)} />}
        </div>
        {!(wide && chosen) && (
          <div className="rv-right">
            <ContextCard
              crm={p.crm}
              tables={p.tables}
              table={p.entry.table}
              values={values}
              listTable={p.listTable}
              open={p.open}
            />
            {declared === "Tickets" && <FieldVisitCard ticket={view.key} assigneeName={names["assigned_to"] ?? ""} />}
            {declared === "Customers" && <HourloomCard customer={view.key} />}
            <FieldCard
              table={p.entry.table}
              columns={view.columns}
              values={values}
              defs={defs}
              links={p.crm.links}
              names={names}
              headline={t?.headline ?? []}
              worked={p.worked(p.entry.table)}
              commit={(c, v) => void commit(c, v)}
            />
            <section className="crm-card crm-add-field">
              <button type="button" onClick={() => setDialog("field")}>
                Add a field
              </button>
              <small className="muted">
                Something you track that isn't here yet — a gate code, a renewal date, a link to another table.
              </small>
            </section>
          </div>
        )}
      </div>
      {dialog === "retire" && (
        <RetireDialog
          info={info}
          t={t}
          declared={declared}
          rid={view.rid}
          name={name}
          retired={retired}
          retireField={r ? defs[r.column] : undefined}
          commit={commit}
          deleted={p.deleted}
          say={p.say}
          close={() => setDialog(null)}
        />
      )}
      {send && (
        <SendDialog
          doc={send.doc}
          layout={STANDARD_INVOICE_LAYOUT}
          standard
          email={send.doc.email}
          business={send.business}
          sentOn={values["sent_on"] ?? ""}
          autoPrint={send.print}
          saveBusiness={(b) => api.businessSet(b).catch((e: unknown) => p.say(errorText(e)))}
          sent={() => {
            if (view.columns.includes("sent_on") && !(values["sent_on"] ?? "").trim()) void commit("sent_on", p.today);
          }}
          close={() => setSend(null)}
          say={p.say}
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
