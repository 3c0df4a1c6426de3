// The general record page: head with actions, the invoice preview, conversation, what belongs to it, context and field cards.
import { useCallback, useEffect, useMemo, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import type { DatasetInfo } from "../../base/table";
import { invoiceDocument, STANDARD_INVOICE_LAYOUT, type InvoiceDocument } from "../shared/papers/invoice";
import { HistoryCard, WhatItDidCard } from "../shared/papers/Cards";
import { centsOf } from "../../money/cents";
import { PaperPreview } from "../shared/papers/Preview";
import { SendDialog } from "../shared/papers/SendDialog";
import { MoreMenu } from "../frame/pieces/MoreMenu";
import { addNote, declaredNotesContext } from "../frame/pieces/notes";
import { RecordCrumb } from "./RecordCrumb";
import { type Crm, type CrmTable, byDeclared, byName, commitCell, keyColumn, readDefs } from "./crm";
import { AddFieldDialog, RetireDialog } from "./dialogs";
import { FieldCard } from "./FieldCard";
import { FieldVisitCard } from "./FieldVisitCard";
import { HourloomCard } from "./HourloomCard";
import { type Backref, RelatedList, RelatedPills, useWide } from "./Related";
import { kicker } from "./related";
import { creditPaper, invoicePaper } from "./paper";
import { reachAddress } from "./reach";
import { hms, readable, recordName } from "./texts";

export interface TrailEntry {
  table: string;
  keyColumn: string;
  key: string;
  label: string;
}

export interface RecordView {
  table: string;
  key_column: string;
  key: string;
  rid: number;
  columns: string[];
  values: string[];
  matches: number;
}

export interface Timer {
  table: string;
  key: string;
  started_at: string;
  label?: string;
}

interface Props {
  crm: Crm;
  entry: TrailEntry;
  tables: readonly DatasetInfo[];
  /** The table whose list is shown beside the page. */
  listTable: string;
  worked: (table: string) => ReadonlySet<string>;
  today: string;
  me: string;
  meFor: (table: string, column: string) => string;
  timer: Timer | null;
  now: number;
  startTimer: (table: string, key: string, label: string) => void;
  stopTimer: () => void;
  open: (table: string, key: string, label: string) => void;
  named: (label: string) => void;
  back: () => void;
  newIn: (table: string, column: string, key: string, label: string) => void;
  openTable: (name: string) => void;
  /** The record changed: the list beside it reads again. */
  changed: () => void;
  deleted: () => void;
  /** Opens an invoice on its own sheet; absent unless the invoices list is shown. */
  editInvoice?: (key: string) => void;
  say: (t: string) => void;
}

export function RecordPage(p: Props): ReactElement {
  const [view, setView] = useState<RecordView | null>(null);
  const [error, setError] = useState("");
  const [defs, setDefs] = useState<Record<string, FieldDef>>({});
  const [names, setNames] = useState<Record<string, string>>({});
  const [refs, setRefs] = useState<Backref[] | null>(null);
  const [pick, setPick] = useState(0);
  const [round, setRound] = useState(0);
  const [dialog, setDialog] = useState<"retire" | "field" | null>(null);
  const [html, setHtml] = useState<string | null>(null);
  const [send, setSend] = useState<{ doc: InvoiceDocument; business: Record<string, unknown>; print: boolean } | null>(null);
  const [wide, setWide] = useWide();
  const info = p.tables.find((t) => t.name === p.entry.table) ?? null;
  const ct: CrmTable | undefined = byName(p.crm, p.entry.table);
  const t = ct?.t;
  const reload = useCallback(() => setRound((r) => r + 1), []);

  useEffect(() => {
    let live = true;
    setError("");
    void (async () => {
      try {
        const v = (await api.recordGet(p.entry.table, p.entry.keyColumn, p.entry.key)) as RecordView;
        if (!live) return;
        setView(v);
        const d = await readDefs(p.entry.table);
        const n: Record<string, string> = {};
        for (const l of p.crm.links.filter((x) => x.from_table === p.entry.table)) {
          const at = v.columns.indexOf(l.from_column);
          const value = (v.values[at] ?? "").trim();
          if (at < 0 || !value) continue;
          const got = (await api.linkResolve(p.entry.table, l.from_column, [value]).catch(() => ({}))) as Record<string, string>;
          if (got?.[value] && got[value] !== value) n[l.from_column] = got[value]!;
        }
        if (!live) return;
        setDefs(d);
        setNames(n);
        const rs = ((await api.linkBackrefs(p.entry.table, p.entry.key).catch(() => [])) as Backref[]) ?? [];
        if (live) setRefs(rs);
      } catch (e) {
        if (live) setError(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [p.entry.table, p.entry.keyColumn, p.entry.key, p.crm, round]);

  const values = useMemo(() => (view ? Object.fromEntries(view.columns.map((c, i) => [c, view.values[i] ?? ""])) : {}), [view]);
  const linkCols = useMemo(() => new Set(p.crm.links.filter((l) => l.from_table === p.entry.table).map((l) => l.from_column)), [p.crm, p.entry.table]);
  const kinds = useMemo(() => Object.fromEntries(Object.values(defs).map((d) => [d.column, d.kind ?? "text"])), [defs]);
  const name = view ? recordName({ values, columns: view.columns, display: t?.display, keyColumn: view.key_column, linkColumns: linkCols, kinds }) : p.entry.label;
  const { named } = p;
  useEffect(() => {
    if (view) named(name);
  }, [view, name, named]);

  const creditShape = p.crm.bindings[p.entry.table]?.shape === "acct.credit_note";
  const [credit, setCredit] = useState<{ html: string; to: string } | null>(null);
  useEffect(() => {
    if (!creditShape || !view) return setCredit(null);
    let live = true;
    creditPaper({ crm: p.crm, table: p.entry.table, values, key: view.key, core: p.crm.bindings[p.entry.table]?.core ?? {} }).then(
      (c) => live && setCredit(c),
      () => live && setCredit(null),
    );
    return () => {
      live = false;
    };
  }, [creditShape, view, values, p.crm, p.entry.table]);
  const isInvoice = ct?.id === "core.invoice";
  useEffect(() => {
    if (!isInvoice || !view) return setHtml(null);
    let live = true;
    void (async () => {
      try {
        const html = await invoicePaper(p.crm, p.tables, view.key, p.today);
        if (live) setHtml(html);
      } catch {
        if (live) setHtml(null);
      }
    })();
    return () => {
      live = false;
    };
  }, [isInvoice, view, p.crm, p.tables, p.today]);

  if (error) return <p className="crm-error">{error}</p>;
  if (!view || !info) return <p className="muted">Reading {p.entry.key}…</p>;

  const commit = async (column: string, value: string) => {
    try {
      if (await commitCell(info, view.rid, column, value, values[column] ?? "")) {
        setView({ ...view, values: view.columns.map((c, i) => (c === column ? value : (view.values[i] ?? ""))) });
        p.changed();
        reload();
      }
    } catch (e) {
      p.say(errorText(e));
      reload();
    }
  };
  const openSend = async (print: boolean) => {
    try {
      const business = ((await api.businessGet().catch(() => null)) ?? {}) as Record<string, unknown>;
      setSend({ doc: await invoiceDocument({ decl: p.crm.decl, tables: p.tables, key: view.key, business, today: p.today }), business, print });
    } catch (e) {
      p.say(errorText(e));
    }
  };
  // A credit note or a received payment says what it did to the invoice it settles.
  const bound = p.crm.bindings[p.entry.table];
  const invoices = byDeclared(p.crm, "Invoices");
  const settles =
    bound?.shape === "acct.credit_note" && (values["against"] ?? "").trim()
      ? { key: values["against"]!.trim(), amount: centsOf(values[bound.core?.["total"] || "total"] ?? ""), word: "credited here" }
      : bound?.shape === "acct.payment" && (values["settles"] ?? "").trim() && (values["direction"] ?? "").trim().toLowerCase() !== "paid"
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
            <button type="button" title="Open it on its own sheet to change it" onClick={() => p.editInvoice!(view.key)}>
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
          <MoreMenu items={[{ label: "Open as a table", hint: "every record, in the grid", onPick: () => p.openTable(p.entry.table) }]} />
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
          {notes && <Conversation crm={p.crm} tables={p.tables} table={p.entry.table} recordKey={view.key} values={values} name={name} notes={notes} me={p.me} today={p.today} open={p.open} done={reload} say={p.say} />}
          {refs === null ? (
            <p className="muted">Looking for related records…</p>
          ) : (
            pills.length > 0 && (
              <section className="crm-card" aria-label="What belongs to it">
                <h4>
                  What belongs to it <small className="muted">press one to see it</small>
                </h4>
                <RelatedPills pills={pills} chosen={chosen} pick={setPick} />
                {chosen && (
                  <>
                    <div className="crm-rel-bar">
                      <button type="button" onClick={() => p.newIn(chosen.table, chosen.via_column, view.key, name)}>
                        + New
                      </button>
                      <button type="button" onClick={() => p.openTable(chosen.table)}>
                        Open as a table
                      </button>
                      <button type="button" onClick={() => setWide(!wide)}>
                        {wide ? "Show its details again" : "Full view"}
                      </button>
                    </div>
                    <RelatedList crm={p.crm} ref_={chosen} tables={p.tables} today={p.today} wide={wide} open={p.open} />
                  </>
                )}
              </section>
            )
          )}
          {info && <HistoryCard table={info} rid={view.rid} label={(c) => defs[c]?.label || readable(c)} />}
        </div>
        {!(wide && chosen) && (
          <div className="rv-right">
            <ContextCard crm={p.crm} tables={p.tables} table={p.entry.table} values={values} listTable={p.listTable} open={p.open} />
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
              <small className="muted">Something you track that isn't here yet — a gate code, a renewal date, a link to another table.</small>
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
      {dialog === "field" && <AddFieldDialog table={p.entry.table} tables={p.tables} added={reload} say={p.say} close={() => setDialog(null)} />}
    </article>
  );
}

/** The record the open one links to in the table whose list is shown. */
function ContextCard(a: { crm: Crm; tables: readonly DatasetInfo[]; table: string; values: Record<string, string>; listTable: string; open: (table: string, key: string, label: string) => void }): ReactElement | null {
  const link = a.listTable !== a.table ? a.crm.links.find((l) => l.from_table === a.table && l.to_table === a.listTable && (a.values[l.from_column] ?? "").trim()) : undefined;
  const key = link ? (a.values[link.from_column] ?? "").trim() : "";
  const [got, setGot] = useState<{ values: Record<string, string>; defs: Record<string, FieldDef> } | string | null>(null);
  useEffect(() => {
    if (!link || !key) return;
    let live = true;
    setGot(null);
    void (async () => {
      try {
        const v = (await api.recordGet(link.to_table, link.to_column, key)) as RecordView;
        const defs = await readDefs(link.to_table);
        if (live) setGot({ values: Object.fromEntries(v.columns.map((c, i) => [c, v.values[i] ?? ""])), defs });
      } catch (e) {
        if (live) setGot(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [link?.to_table, link?.to_column, key]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!link || !key) return null;
  const summary = (byName(a.crm, link.to_table)?.t.summary ?? []).filter((c) => typeof got === "object" && got && c in got.values);
  return (
    <section className="crm-card crm-context" aria-label={link.to_table}>
      <h4>{link.to_table}</h4>
      {got === null ? (
        <p className="muted">Looking…</p>
      ) : typeof got === "string" ? (
        <p className="crm-error">{got}</p>
      ) : (
        <>
          <button type="button" className="crm-context-name" onClick={() => a.open(link.to_table, key, (summary[0] && got.values[summary[0]]) || key)}>
            {(summary[0] && got.values[summary[0]]) || key}
          </button>
          <small className="muted"> {key}</small>
          <dl>
            {summary.slice(1).flatMap((c) =>
              (got.values[c] ?? "").trim()
                ? [
                    <div key={c}>
                      <dt>{got.defs[c]?.label || readable(c)}</dt>
                      <dd>{got.values[c]}</dd>
                    </div>,
                  ]
                : [],
            )}
          </dl>
        </>
      )}
    </section>
  );
}

/** The notes of a record, newest first, and a box to add one. */
function Conversation(a: {
  crm: Crm;
  tables: readonly DatasetInfo[];
  table: string;
  recordKey: string;
  values: Readonly<Record<string, string>>;
  name: string;
  notes: Backref;
  me: string;
  today: string;
  open: (table: string, key: string, label: string) => void;
  done: () => void;
  say: (t: string) => void;
}): ReactElement {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [toCustomer, setToCustomer] = useState(false);
  const [address, setAddress] = useState("");
  const nt = byName(a.crm, a.notes.table)?.t;
  const said = nt?.said;
  const col = (c: string | undefined) => (c ? a.notes.columns.indexOf(c) : -1);
  const at = { when: col(said?.when), who: col(said?.who), body: col(said?.body), vis: col(said?.visible?.column), inbound: col(said?.inbound?.column), sent: col(said?.sent), sentTo: col(said?.sentTo), id: col(said?.messageId) };
  const rows = [...a.notes.rows].sort((x, y) => ((y[at.when] ?? "") > (x[at.when] ?? "") ? 1 : (y[at.when] ?? "") < (x[at.when] ?? "") ? -1 : 0));
  const info = a.tables.find((x) => x.name === a.notes.table);
  const noteKey = nt?.key && a.notes.columns.includes(nt.key) ? nt.key : (a.notes.columns[0] ?? "");
  const noun = "ticket";
  const reachKeys = JSON.stringify((byName(a.crm, a.table)?.t.reachAt ?? []).map((r) => a.values[r.via] ?? ""));
  useEffect(() => {
    let live = true;
    void reachAddress(a.crm, a.table, a.values).then((e) => live && setAddress(e));
    return () => {
      live = false;
    };
  }, [a.crm, a.table, reachKeys]); // eslint-disable-line react-hooks/exhaustive-deps
  const emailing = toCustomer && !!address;
  const post = async () => {
    if (!text.trim() || !nt || !info) return;
    setBusy(true);
    try {
      const n = declaredNotesContext({ name: nt.name, key: nt.key ?? keyColumn(a.crm, info), ...(nt.said ? { said: nt.said as never } : {}), links: nt.links ?? [], fields: nt.fields }, a.table, [...a.tables]);
      if (!n) throw new Error(`${a.notes.table} can't take notes here.`);
      const mail = emailing ? { to: address, subject: `[${a.recordKey}] ${a.name || a.table}` } : undefined;
      const r = await addNote(n, a.recordKey, a.me, text.trim(), toCustomer, a.today, mail);
      setText("");
      if (r.error) a.say(r.error);
      a.done();
    } catch (e) {
      a.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="crm-card crm-said" aria-label="Conversation">
      <h4>Conversation</h4>
      <textarea
        aria-label="Add a note…"
        placeholder="Add a note…"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => (e.ctrlKey || e.metaKey) && e.key === "Enter" && void post()}
      />
      {at.vis >= 0 && (
        <div className="crm-said-who" role="radiogroup" aria-label="Who sees this">
          <label>
            <input type="radio" checked={!toCustomer} onChange={() => setToCustomer(false)} /> Just us
          </label>
          <label title={address ? undefined : `Nobody on this ${noun} has an email address`}>
            <input type="radio" checked={toCustomer} disabled={!address} onChange={() => setToCustomer(true)} /> The customer
          </label>
          {toCustomer && address && (
            <small className="muted">
              Emails {address} when you post it, and they can reply straight back to this {noun}.
            </small>
          )}
          {!address && (
            <small className="muted">Nobody on this {noun} has an email address, so there's nothing to reply to. Add one to the contact or the account and it'll show up here.</small>
          )}
        </div>
      )}
      <div className="crm-said-bar">
        <small className="muted">Ctrl+Enter to post</small>
        <button type="button" className="primary" disabled={busy || !text.trim()} onClick={() => void post()}>
          Add note
        </button>
      </div>
      {!rows.length && <p className="muted">Nothing said yet.</p>}
      <ul>
        {rows.map((r, i) => {
          const inbound = at.inbound >= 0 && (r[at.inbound] ?? "").trim() === said?.inbound?.them;
          const visible = at.vis >= 0 && (r[at.vis] ?? "").trim() === said?.visible?.customer;
          const sent = at.sent >= 0 ? (r[at.sent] ?? "").trim() : "";
          const to = at.sentTo >= 0 ? (r[at.sentTo] ?? "").trim() : "";
          const tag = inbound ? "They wrote this" : visible && sent ? `Emailed ${sent}${to ? ` to ${to}` : ""}` : visible ? "Not sent" : "Just us";
          const key = (r[a.notes.columns.indexOf(noteKey)] ?? "").trim();
          return (
            <li key={i} className="crm-note">
              <strong>{(r[at.who] ?? "").trim() || "Someone"}</strong> <small className="muted">{r[at.when]}</small>{" "}
              <small className="crm-note-tag" title={visible && sent && at.id >= 0 ? (r[at.id] ?? "").trim() || undefined : undefined}>
                {tag}
              </small>
              {key && (
                <button type="button" className="crm-note-open" onClick={() => a.open(a.notes.table, key, key)}>
                  Open
                </button>
              )}
              <p>{r[at.body]}</p>
            </li>
          );
        })}
      </ul>
      {a.notes.total > rows.length && (
        <p className="muted">
          Showing the most recent {rows.length} of {a.notes.total}.
        </p>
      )}
    </section>
  );
}
