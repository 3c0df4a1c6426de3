// The customer page: what needs doing on the account, Bill the month, everything of theirs, who to talk to and how they email in.
import { HourloomCard } from "./HourloomCard";
import { useCallback, useEffect, useMemo, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { DatasetInfo } from "../../base/table";
import { centsGrouped } from "../../money/cents";
import { tierColor, dayWords } from "../shared/papers/tiers";
import { AttachedFiles } from "../frame/pieces/AttachedFiles";
import { MoreMenu } from "../frame/pieces/MoreMenu";
import { RecordCrumb } from "./RecordCrumb";
import { type NewLine, type Unbilled, draftInvoice, monthName, readBilling, unbilledWork } from "./billing";
import { mailPolicySentence, needsDoing, needsSentence } from "./boards";
import { type Crm, byDeclared, byName, keyColumn } from "./crm";
import { AddFieldDialog, RetireDialog } from "./dialogs";
import { FieldCard } from "./FieldCard";
import { type Backref, RelatedPills } from "./Related";
import { TheirList } from "./TheirList";
import type { TrailEntry } from "./RecordPage";
import { commitOn, useRecord } from "./useRecord";
import { type CrmSettings, promiseOf } from "./settings";
import { closedStatus } from "./ticketRules";
import { type Theirs, kindOf, loadedRows, quotesOut, readTheirs } from "./theirThings";

interface Props {
  crm: Crm;
  entry: TrailEntry;
  tables: readonly DatasetInfo[];
  today: string;
  settings: CrmSettings;
  payDays: number;
  open: (table: string, key: string, label: string) => void;
  newIn: (table: string, column: string, key: string, label: string) => void;
  newTicket: (customer: string) => void;
  drafted: (key: string) => void;
  named: (label: string) => void;
  back: () => void;
  openTable: (name: string) => void;
  changed: () => void;
  say: (t: string) => void;
}

const POLICIES = ["Known contacts only", "Anyone at their domain", "Nobody"];

export function CustomerPage(p: Props): ReactElement {
  const [refs, setRefs] = useState<Backref[] | null>(null);
  const [pick, setPick] = useState(0);
  const [round, setRound] = useState(0);
  const { view, defs, error } = useRecord(p.entry, round);
  const [billing, setBilling] = useState(false);
  const [adding, setAdding] = useState(false);
  const [retiring, setRetiring] = useState(false);
  const info = p.tables.find((t) => t.name === p.entry.table) ?? null;
  const ct = byName(p.crm, p.entry.table)!;
  const reload = useCallback(() => setRound((r) => r + 1), []);
  // What can need doing, over every related row: the backrefs carry only the first few hundred of each table.
  const [read, setRead] = useState<{ of: string; got: Theirs | null; error: string } | null>(null);
  // Kept while a change is read again; another record's never shows.
  const theirs = read && read.of === `${p.entry.table}/${p.entry.key}` ? read : null;
  useEffect(() => {
    let live = true;
    const of = `${p.entry.table}/${p.entry.key}`;
    api.linkBackrefs(p.entry.table, p.entry.key).then(
      (rs: unknown) => {
        const got = (rs as Backref[] | null) ?? [];
        if (!live) return;
        setRefs(got);
        readTheirs(got, p.tables, p.entry.key).then(
          (t) => live && setRead({ of, got: t, error: "" }),
          (e: unknown) => live && setRead({ of, got: null, error: errorText(e) }),
        );
      },
      () => {
        if (!live) return;
        setRefs([]);
        setRead({ of, got: { tickets: [], invoices: [], quotes: [] }, error: "" });
      },
    );
    return () => {
      live = false;
    };
  }, [p.entry.table, p.entry.key, round]); // eslint-disable-line react-hooks/exhaustive-deps
  const values = useMemo(() => (view ? Object.fromEntries(view.columns.map((c, i) => [c, view.values[i] ?? ""])) : {}), [view]);
  const { named } = p;
  const name = (values[ct.t.display ?? "account_name"] ?? "").trim() || p.entry.key;
  useEffect(() => {
    if (view) named(name);
  }, [view, name, named]);
  if (error) return <p className="crm-error">{error}</p>;
  if (!view || !info) return <p className="muted">Reading {p.entry.key}…</p>;
  const v = (c: string) => (values[c] ?? "").trim();
  const key = view.key;
  const rows = (r: Backref | undefined) => (r ? loadedRows(r) : []);
  const kinds = (refs ?? []).map((r) => ({ r, kind: kindOf(r.columns) }));
  const tickets = kinds.find((x) => x.kind === "ticket")?.r;
  const invoices = kinds.find((x) => x.kind === "invoice")?.r;
  const quotes = kinds.find((x) => x.kind === "quote")?.r;
  const tk = tickets ? byName(p.crm, tickets.table)?.t.key ?? tickets.columns[0]! : "";
  const ik = invoices ? byName(p.crm, invoices.table)?.t.key ?? invoices.columns[0]! : "";
  const all = theirs?.got ?? { tickets: [], invoices: [], quotes: [] };
  const needs = needsDoing({
    tickets: all.tickets.map((r) => ({ key: r[tk] ?? "", subject: r["subject"] ?? "", status: r["status"] ?? "", due: r["due"] ?? "", priority: r["priority"] ?? "" })),
    invoices: all.invoices.map((r) => ({ key: r[ik] ?? "", status: r["status"] ?? "", outstanding: r["outstanding"] ?? "", due: r["due_date"] ?? "" })),
    quotes: all.quotes.map((r) => ({ key: r[quotes!.columns[0]!] ?? "", state: r["state"] ?? "", became: r["became"] ?? "", expires: r["expires_on"] ?? "", total: r["total"] ?? "" })),
    today: p.today,
    tickets_: tickets?.table ?? "",
    invoices_: invoices?.table ?? "",
    quotes_: quotes?.table ?? "",
  });
  const r = ct.t.retire && view.columns.includes(ct.t.retire.column) ? ct.t.retire : undefined;
  const retired = !!r && v(r.column).toLowerCase() === r.value.toLowerCase();
  const promise = v("tier") ? promiseOf(p.settings, v("tier")) : null;
  const pills = refs ?? [];
  const chosen = pills[Math.min(pick, pills.length - 1)];
  const people = (refs ?? []).find((x) => x.columns.includes("email") && ["first_name", "full_name", "contact_name"].some((c) => x.columns.includes(c)));
  const keyOf = (table: string, columns: readonly string[]) => {
    const at = p.tables.find((t) => t.name === table);
    return at ? keyColumn(p.crm, at) : (columns[0] ?? "");
  };
  const commit = (column: string, value: string) => commitOn({ info, view, column, value, changed: p.changed, say: p.say, reload });
  const ticketT = byDeclared(p.crm, "Tickets");
  const invoiceT = byDeclared(p.crm, "Invoices");
  return (
    <article className="rv cu">
      <header className="rv-head">
        <RecordCrumb back={p.back} label="Customers" recordKey={key} />
        <span className="rv-actions">
          {/monthly/i.test(v("billing")) && (
            <button type="button" title="Every ticket of theirs not yet billed, on one invoice" onClick={() => setBilling(true)}>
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
              ...(r ? [{ label: (retired ? r.undo : r.label) ?? "Retire", hint: "keeps everything they've ever been billed", onPick: () => setRetiring(true) }] : []),
              { label: "Open as a table", hint: "every customer, in the grid", onPick: () => p.openTable(p.entry.table) },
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
          <section className="crm-card" aria-label="What needs doing here">
            <h4>
              What needs doing here <small className="muted">this account's own share of the overview</small>
            </h4>
            {theirs?.error && <p className="crm-error">{theirs.error}</p>}
            <ul className="bd-rows">
              {needs.map((n, i) => (
                <li key={i}>
                  <button type="button" className="link" onClick={() => p.open(n.open.section, n.open.key, n.open.label)}>
                    {n.title}
                  </button>{" "}
                  <small className={`crm-note-tag ${n.tone}`}>{n.fact}</small> <small className="muted">{n.beside}</small>
                </li>
              ))}
            </ul>
          </section>
          {refs && !pills.length && (
            <section className="crm-card" aria-label="Everything of theirs">
              <h4>Everything of theirs</h4>
              <p className="muted">Nothing links to {p.entry.table} yet. Link a column on another table to see its records here.</p>
            </section>
          )}
          {refs && pills.length > 0 && (
            <section className="crm-card" aria-label="Everything of theirs">
              <h4>
                Everything of theirs <small className="muted">press one to see it</small>
              </h4>
              <RelatedPills pills={pills} chosen={chosen} pick={setPick} />
              {chosen && (
                <>
                  <div className="crm-rel-bar">
                    <button type="button" onClick={() => (chosen.table === ticketT?.t.name ? p.newTicket(key) : p.newIn(chosen.table, chosen.via_column, key, name))}>
                      + New
                    </button>
                    <button type="button" onClick={() => p.openTable(chosen.table)}>
                      Open as a table
                    </button>
                  </div>
                  <TheirList ref_={chosen} keyColumn={keyOf(chosen.table, chosen.columns)} open={p.open} />
                </>
              )}
            </section>
          )}
        </div>
        <div className="rv-right">
          <HourloomCard customer={key} />
          <section className="crm-card" aria-label="Files">
            <h4>Files</h4>
            <AttachedFiles table={p.entry.table} row={key} say={p.say} caption="Add a contract, photo or file" />
          </section>
          {people && people.rows.length > 0 && (
            <section className="crm-card" aria-label="Who to talk to">
              <h4>Who to talk to</h4>
              <ul>
                {rows(people)
                  .slice(0, 6)
                  .map((x, i) => (
                    <li key={i}>
                      <strong>{x["full_name"] || [x["first_name"], x["last_name"]].filter(Boolean).join(" ") || x["contact_name"]}</strong> <small className="muted">{[x["job_title"] || x["role"], x["email"], x["phone"]].filter(Boolean).join(" · ")}</small>
                    </li>
                  ))}
              </ul>
            </section>
          )}
          <FieldCard table={p.entry.table} columns={view.columns} values={values} defs={defs} links={p.crm.links} names={{}} headline={ct.t.headline ?? []} worked={new Set(["balance", "last_invoice", "open_tickets", "tickets_30d"])} omit={["mail_policy", "mail_domains"]} commit={(c, x) => void commit(c, x)} />
          {view.columns.includes("mail_policy") && (
            <section className="crm-card" aria-label="How they email in">
              <h4>How they email in</h4>
              <div className="crm-pills">
                {(defs["mail_policy"]?.options ?? POLICIES).map((o) => (
                  <button type="button" key={o} aria-pressed={(v("mail_policy") || "Known contacts only") === o} onClick={() => void commit("mail_policy", o)}>
                    {o}
                  </button>
                ))}
              </div>
              <p className="muted">{mailPolicySentence(v("mail_policy"), v("mail_domains"), v("email"))}</p>
            </section>
          )}
          <section className="crm-card crm-add-field">
            <button type="button" onClick={() => setAdding(true)}>
              Add a field
            </button>
          </section>
        </div>
      </div>
      {billing && <BillTheMonth crm={p.crm} tables={p.tables} customer={key} name={name} settings={p.settings} today={p.today} payDays={p.payDays} drafted={p.drafted} say={p.say} close={() => setBilling(false)} />}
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
      {adding && <AddFieldDialog table={p.entry.table} tables={p.tables} added={reload} say={p.say} close={() => setAdding(false)} />}
    </article>
  );
}

interface MonthTicket {
  key: string;
  subject: string;
  status: string;
  u: Unbilled;
}

function BillTheMonth(p: { crm: Crm; tables: readonly DatasetInfo[]; customer: string; name: string; settings: CrmSettings; today: string; payDays: number; drafted: (key: string) => void; say: (t: string) => void; close: () => void }): ReactElement {
  const [list, setList] = useState<MonthTicket[] | null>(null);
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const month = monthName(p.today);
  useEffect(() => {
    let live = true;
    readBilling(p.crm, p.settings, { customer: p.customer }).then(
      (d) => {
        if (!live) return;
        const got = d.tickets
          .map((t) => ({ key: t.key, subject: t.subject, status: t.status, u: unbilledWork(t, d, p.settings, p.today) }))
          .filter((x) => !x.u.notBillable && x.u.cents > 0n)
          .sort((a, b) => a.key.localeCompare(b.key, undefined, { numeric: true }));
        setList(got);
        setTicked(new Set(got.filter((x) => closedStatus(x.status)).map((x) => x.key)));
      },
      (e: unknown) => {
        p.say(errorText(e));
        if (live) setList([]);
      },
    );
    return () => {
      live = false;
    };
  }, [p.crm, p.customer, p.settings, p.today]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const k = (e: KeyboardEvent) => e.key === "Escape" && p.close();
    window.addEventListener("keydown", k);
    return () => window.removeEventListener("keydown", k);
  }, [p]);
  const chosen = (list ?? []).filter((x) => ticked.has(x.key));
  const total = chosen.reduce((n, x) => n + x.u.cents, 0n);
  const draft = async () => {
    setBusy(true);
    try {
      const lines: NewLine[] = chosen.flatMap((x) => x.u.lines);
      const r = await draftInvoice({ crm: p.crm, tables: p.tables, customer: p.customer, lines, reference: `${month} work`, wording: `for ${p.name}'s ${month} work`, today: p.today, payDays: p.payDays });
      p.say(r.said);
      p.close();
      p.drafted(r.key);
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="crm-overlay">
      <div className="crm-dialog" role="dialog" aria-label="Bill the month">
        <h3>Bill the month</h3>
        <p>
          {p.name}: the {month} invoice
        </p>
        <small className="muted">Every ticket with work not yet billed. Finished ones are ticked; tick an open one to bill its time so far.</small>
        {list === null ? (
          <p className="muted">Adding it up…</p>
        ) : !list.length ? (
          <p>Nothing to bill — every ticket of theirs is on an invoice, or marked not billable.</p>
        ) : (
          <ul>
            {list.map((x) => (
              <li key={x.key}>
                <label>
                  <input type="checkbox" checked={ticked.has(x.key)} onChange={() => setTicked((t) => (t.has(x.key) ? new Set([...t].filter((k) => k !== x.key)) : new Set([...t, x.key])))} /> {x.subject}{" "}
                  <small className="muted">{[x.key, x.status || "Open", ...x.u.lines.map((l) => l.label)].join(" · ")}</small> <span className="num">{centsGrouped(x.u.cents)}</span>
                </label>
              </li>
            ))}
          </ul>
        )}
        <div className="dialog-bar">
          <span className="muted">
            {chosen.length} {chosen.length === 1 ? "ticket" : "tickets"} · {centsGrouped(total)}
          </span>
          <button type="button" onClick={p.close}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={busy || !chosen.length} onClick={() => void draft()}>
            {busy ? "Drafting…" : "Draft the invoice"}
          </button>
        </div>
      </div>
    </div>
  );
}
