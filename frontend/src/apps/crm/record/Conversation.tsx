// A record's notes, newest first, and a box to add one: for the room, or emailed to the customer.
import { useEffect, useState, type ReactElement } from "react";
import { errorText } from "../../../api/bridge";
import type { DatasetInfo } from "../../../base/table";
import { addNote, declaredNotesContext } from "../../frame/pieces/notes";
import { type Crm, byName, keyColumn } from "../crm";
import { type Backref } from "../Related";
import { reachAddress } from "../reach";

/** The notes of a record, newest first, and a box to add one. */
export function Conversation(a: {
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
  const at = {
    when: col(said?.when),
    who: col(said?.who),
    body: col(said?.body),
    vis: col(said?.visible?.column),
    inbound: col(said?.inbound?.column),
    sent: col(said?.sent),
    sentTo: col(said?.sentTo),
    id: col(said?.messageId),
  };
  const rows = [...a.notes.rows].sort((x, y) =>
    (y[at.when] ?? "") > (x[at.when] ?? "") ? 1 : (y[at.when] ?? "") < (x[at.when] ?? "") ? -1 : 0,
  );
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
  }, [a.crm, a.table, reachKeys]); // eslint-disable-line react-hooks/exhaustive-deps -- reachKeys stands for the values the address is read from
  const emailing = toCustomer && !!address;
  const post = async () => {
    if (!text.trim() || !nt || !info) return;
    setBusy(true);
    try {
      const n = declaredNotesContext(
        {
          name: nt.name,
          key: nt.key ?? keyColumn(a.crm, info),
          ...(nt.said ? { said: nt.said as never } : {}),
          links: nt.links ?? [],
          fields: nt.fields,
        },
        a.table,
        [...a.tables],
      );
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
            <input type="radio" checked={toCustomer} disabled={!address} onChange={() => setToCustomer(true)} /> The
            customer
          </label>
          {toCustomer && address && (
            <small className="muted">
              Emails {address} when you post it, and they can reply straight back to this {noun}.
            </small>
          )}
          {!address && (
            <small className="muted">
              Nobody on this {noun} has an email address, so there's nothing to reply to. Add one to the contact or the
              account and it'll show up here.
            </small>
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
          const tag = inbound
            ? "They wrote this"
            : visible && sent
              ? `Emailed ${sent}${to ? ` to ${to}` : ""}`
              : visible
                ? "Not sent"
                : "Just us";
          const key = (r[a.notes.columns.indexOf(noteKey)] ?? "").trim();
          return (
            <li key={i} className="crm-note">
              <strong>{(r[at.who] ?? "").trim() || "Someone"}</strong> <small className="muted">{r[at.when]}</small>{" "}
              <small
                className="crm-note-tag"
                title={visible && sent && at.id >= 0 ? (r[at.id] ?? "").trim() || undefined : undefined}
              >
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
