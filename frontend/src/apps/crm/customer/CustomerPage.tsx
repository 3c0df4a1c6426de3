// The customer page: what needs doing on the account, Bill the month, everything of theirs, who to talk to and how they email in.
import { HourloomCard } from "../HourloomCard";
import { useState, type ReactElement } from "react";
import { tierColor, dayWords } from "../../shared/papers";
import { AttachedFiles } from "../../frame/pieces/AttachedFiles";
import { MoreMenu } from "../../frame/pieces/MoreMenu";
import { RecordCrumb } from "../RecordCrumb";
import { needsDoing, needsSentence } from "../boards";
import { byDeclared, byName, keyColumn } from "../crm";
import { AddFieldDialog, RetireDialog } from "../dialogs";
import { FieldCard } from "../FieldCard";
import type { TrailEntry } from "../types";
import { promiseOf } from "../settings";
import { kindOf, quotesOut } from "../theirThings";
import { useCrm } from "../context";

import { BillTheMonth } from "./BillTheMonth";
import { MailPolicyCard } from "./MailPolicyCard";
import { NeedsCard } from "./NeedsCard";
import { PeopleCard } from "./PeopleCard";
import { TheirsCard } from "./TheirsCard";
import { useCustomer } from "./useCustomer";

interface Props {
  entry: TrailEntry;
}

export function CustomerPage(props: Props): ReactElement {
  const c = useCrm();
  const p = {
    ...c,
    ...props,
    newIn: (table: string, column: string, key: string, label: string) => c.newIn(table, column, key, label, true),
    newTicket: (customer: string) => c.newTicket({ customer }),
  };
  const [pick, setPick] = useState(0);
  const [billing, setBilling] = useState(false);
  const [adding, setAdding] = useState(false);
  const [retiring, setRetiring] = useState(false);
  const r0 = useCustomer(p.entry);
  if (r0.error) return <p className="crm-error">{r0.error}</p>;
  if (!r0.customer) return <p className="muted">Reading {p.entry.key}…</p>;
  const { view, info, values, defs, refs, theirs, name, ct, reload, commit } = r0.customer;
  const v = (c: string) => (values[c] ?? "").trim();
  const key = view.key;
  const kinds = (refs ?? []).map((r) => ({ r, kind: kindOf(r.columns) }));
  const tickets = kinds.find((x) => x.kind === "ticket")?.r;
  const invoices = kinds.find((x) => x.kind === "invoice")?.r;
  const quotes = kinds.find((x) => x.kind === "quote")?.r;
  const tk = tickets ? (byName(p.crm, tickets.table)?.t.key ?? tickets.columns[0]!) : "";
  const ik = invoices ? (byName(p.crm, invoices.table)?.t.key ?? invoices.columns[0]!) : "";
  const all = theirs?.got ?? { tickets: [], invoices: [], quotes: [] };
  const needs = needsDoing({
    tickets: all.tickets.map((r) => ({
      key: r[tk] ?? "",
      subject: r["subject"] ?? "",
      status: r["status"] ?? "",
      due: r["due"] ?? "",
      priority: r["priority"] ?? "",
    })),
    invoices: all.invoices.map((r) => ({
      key: r[ik] ?? "",
      status: r["status"] ?? "",
      outstanding: r["outstanding"] ?? "",
      due: r["due_date"] ?? "",
    })),
    quotes: all.quotes.map((r) => ({
      key: r[quotes!.columns[0]!] ?? "",
      state: r["state"] ?? "",
      became: r["became"] ?? "",
      expires: r["expires_on"] ?? "",
      total: r["total"] ?? "",
    })),
    today: p.today,
    tickets_: tickets?.table ?? "",
    invoices_: invoices?.table ?? "",
    quotes_: quotes?.table ?? "",
  });
  const r = ct.t.retire && view.columns.includes(ct.t.retire.column) ? ct.t.retire : undefined;
  const retired = !!r && v(r.column).toLowerCase() === r.value.toLowerCase();
  const promise = v("tier") ? promiseOf(p.settings, v("tier")) : null;
  const pills = refs ?? [];
  const people = (refs ?? []).find(
    (x) =>
      x.columns.includes("email") && ["first_name", "full_name", "contact_name"].some((c) => x.columns.includes(c)),
  );
  const keyOf = (table: string, columns: readonly string[]) => {
    const at = p.tables.find((t) => t.name === table);
    return at ? keyColumn(p.crm, at) : (columns[0] ?? "");
  };
  const ticketT = byDeclared(p.crm, "Tickets");
  const invoiceT = byDeclared(p.crm, "Invoices");
  return (
    <article className="rv cu">
      <header className="rv-head">
        <RecordCrumb back={p.back} label="Customers" recordKey={key} />
        <span className="rv-actions">
          {/monthly/i.test(v("billing")) && (
            <button
              type="button"
              title="Every ticket of theirs not yet billed, on one invoice"
              onClick={() => setBilling(true)}
            >
              Bill the month
            </button>
          )}
          {ticketT?.info && (
            <button type="button" onClick={() => p.newTicket(key)}>
              Open a ticket
            </button>
          )}
          {invoiceT?.info && (
            <button type="button" onClick={() => p.newIn(invoiceT.t.name, "customer_id", key, name)}>
              Raise an invoice
            </button>
          )}
          <MoreMenu
            items={[
              ...(r
                ? [
                    {
                      label: (retired ? r.undo : r.label) ?? "Retire",
                      hint: "keeps everything they've ever been billed",
                      onPick: () => setRetiring(true),
                    },
                  ]
                : []),
              {
                label: "Open as a table",
                hint: "every customer, in the grid",
                onPick: () => p.openTable(p.entry.table),
              },
              { label: "Add a field", onPick: () => setAdding(true) },
            ]}
          />
        </span>
      </header>
      <p className="rv-kicker">
        Customer {key}
        {v("customer_since") ? ` · with you since ${v("customer_since")}` : ""}
      </p>
      <div className="crm-pills">
        <span className="crm-avatar" style={{ background: tierColor(v("tier")) || "#64748b" }} />
        <h2 className="rv-title">{name}</h2>
        {v("status") && <span className="crm-chip">{v("status")}</span>}
        {v("tier") && <small> {v("tier")}</small>}
      </div>
      {promise && (
        <p className="muted">
          answered {dayWords(promise.answer)} · touched every {dayWords(promise.touch)}
        </p>
      )}
      {theirs?.got && <p className="cu-sentence">{needsSentence(needs)}</p>}
      <dl className="tk-figs">
        {view.columns.includes("balance") && (
          <div className={v("balance") && Number(v("balance")) !== 0 ? "bad" : ""}>
            <dt>owed</dt>
            <dd>{v("balance") || "0.00"}</dd>
          </div>
        )}
        {view.columns.includes("open_tickets") && (
          <div>
            <dt>open tickets</dt>
            <dd>{v("open_tickets") || "0"}</dd>
          </div>
        )}
        {quotes && (
          <div>
            <dt>quotes out</dt>
            <dd>{theirs?.got ? quotesOut(all.quotes).length : "…"}</dd>
          </div>
        )}
        {view.columns.includes("tickets_30d") && (
          <div>
            <dt>tickets, 30 days</dt>
            <dd>{v("tickets_30d") || "0"}</dd>
          </div>
        )}
      </dl>
      <div className="rv-body">
        <div className="rv-left">
          <NeedsCard needs={needs} error={theirs?.error} open={p.open} />
          {refs && (
            <TheirsCard
              table={p.entry.table}
              pills={pills}
              pick={pick}
              setPick={setPick}
              make={(chosen) =>
                chosen.table === ticketT?.t.name
                  ? p.newTicket(key)
                  : p.newIn(chosen.table, chosen.via_column, key, name)
              }
              keyOf={keyOf}
              openTable={p.openTable}
              open={p.open}
            />
          )}
        </div>
        <div className="rv-right">
          <HourloomCard customer={key} />
          <section className="crm-card" aria-label="Files">
            <h4>Files</h4>
            <AttachedFiles table={p.entry.table} row={key} say={p.say} caption="Add a contract, photo or file" />
          </section>
          {people && people.rows.length > 0 && <PeopleCard people={people} />}
          <FieldCard
            table={p.entry.table}
            columns={view.columns}
            values={values}
            defs={defs}
            links={p.crm.links}
            names={{}}
            headline={ct.t.headline ?? []}
            worked={new Set(["balance", "last_invoice", "open_tickets", "tickets_30d"])}
            omit={["mail_policy", "mail_domains"]}
            commit={(c, x) => void commit(c, x)}
          />
          {view.columns.includes("mail_policy") && (
            <MailPolicyCard
              options={defs["mail_policy"]?.options}
              policy={v("mail_policy")}
              domains={v("mail_domains")}
              email={v("email")}
              commit={(o) => void commit("mail_policy", o)}
            />
          )}
          <section className="crm-card crm-add-field">
            <button type="button" onClick={() => setAdding(true)}>
              Add a field
            </button>
          </section>
        </div>
      </div>
      {billing && (
        <BillTheMonth
          crm={p.crm}
          tables={p.tables}
          customer={key}
          name={name}
          settings={p.settings}
          today={p.today}
          payDays={p.payDays}
          drafted={p.drafted}
          say={p.say}
          close={() => setBilling(false)}
        />
      )}
      {retiring && (
        <RetireDialog
          info={info}
          t={ct.t}
          declared={ct.declared}
          rid={view.rid}
          name={name}
          retired={retired}
          retireField={r ? defs[r.column] : undefined}
          commit={commit}
          deleted={p.back}
          say={p.say}
          close={() => setRetiring(false)}
        />
      )}
      {adding && (
        <AddFieldDialog
          table={p.entry.table}
          tables={p.tables}
          added={reload}
          say={p.say}
          close={() => setAdding(false)}
        />
      )}
    </article>
  );
}
