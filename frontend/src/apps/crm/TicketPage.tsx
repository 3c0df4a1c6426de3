// The ticket page: head and chips, the status stepper with its hold and closing panels, the conversation and the side cards.
import { FieldVisitCard } from "./FieldVisitCard";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import type { FieldDef } from "../../fields/kinds";
import type { DatasetInfo } from "../../base/table";
import { centsGrouped } from "../../money/cents";
import { tierColor } from "../shared/papers/tiers";
import { AttachedFiles } from "../frame/pieces/AttachedFiles";
import { MoreMenu } from "../frame/pieces/MoreMenu";
import { NamePromptBar } from "../frame/pieces/NamePrompt";
import { firstName } from "../frame/pieces/marks";
import { addNote, declaredNotesContext } from "../frame/pieces/notes";
import { dayWords } from "../shared/papers/tiers";
import { BillingCard } from "./BillingCard";
import { RecordCrumb } from "./RecordCrumb";
import { type Crm, byDeclared, byName, commitCell } from "./crm";
import { useRecord } from "./useRecord";
import { PeopleOnIt } from "./PeopleOnIt";
import { SendBackPanel } from "./SendBack";
import { PHONE_TICK, inOrderNote, phoneTicks, sentBackNote, visitOf, visitSummary } from "./fieldBack";
import { useHourloom } from "./useHourloom";
import { sendJobBack } from "../shared/timeclock/fieldHelpers";
import { AddFieldDialog } from "./dialogs";
import { FieldCard } from "./FieldCard";
import { reachAddress } from "./reach";
import type { Timer, TrailEntry } from "./RecordPage";
import { type CrmSettings, promiseOf } from "./settings";
import { type Candidate, type Note, type Standing, type TimeEntry, candidatesOf, standingOf, startingRecipients, ticketNotes, ticketTime, typedAddresses } from "./ticketReads";
import { printTicket } from "./ticketPrint";
import { type Unbilled, draftInvoice, readBilling, unbilledWork } from "./billing";
import { FormInput } from "../../rowform/FormInput";
import { monthDay } from "../../base/dates";
import { HOLD_COLOR, backToWorkNote, checklistFor, checklistKey, closedOption, closedStatus, doneMail, dueLine, friendlyDue, holdNote, holdOf, readSteps, stepperOptions, withHold, writeSteps, type HoldWhat, type Step } from "./ticketRules";
import { hms } from "./texts";
import { MAIL_SETTINGS_HINT, useMailSettings } from "./mailOpening";

interface Props {
  crm: Crm;
  entry: TrailEntry;
  tables: readonly DatasetInfo[];
  today: string;
  me: string;
  settings: CrmSettings;
  setSettings: (s: CrmSettings) => void;
  field: ReadonlySet<string>;
  timer: Timer | null;
  now: number;
  payDays: number;
  startTimer: (table: string, key: string, label: string) => void;
  stopTimer: () => void;
  open: (table: string, key: string, label: string) => void;
  /** An invoice was drafted: open it, with its sheet. */
  drafted: (key: string) => void;
  named: (label: string) => void;
  back: () => void;
  openTable: (name: string) => void;
  changed: () => void;
  say: (t: string) => void;
}

const TELL = "crm.tellDone";
const low = (s: string) => s.trim().toLowerCase();

export function TicketPage(p: Props): ReactElement {
  const mailSettings = useMailSettings();
  const [readError, setReadError] = useState("");
  const [notes, setNotes] = useState<Note[]>([]);
  const [time, setTime] = useState<TimeEntry[]>([]);
  const [standing, setStanding] = useState<Standing | null>(null);
  const [unbilled, setUnbilled] = useState<Unbilled | null>(null);
  const [monthly, setMonthly] = useState(false);
  const [round, setRound] = useState(0);
  const [panel, setPanel] = useState<"hold" | "close" | "back" | null>(null);
  const link = useHourloom();
  const [every, setEvery] = useState(false);
  const [adding, setAdding] = useState(false);
  const info = p.tables.find((t) => t.name === p.entry.table) ?? null;
  const tk = byName(p.crm, p.entry.table)!;
  const reload = useCallback(() => setRound((r) => r + 1), []);
  const { view, defs, error: recordError } = useRecord(p.entry, round);
  const error = recordError || readError;

  // What hangs off the record: its thread, time, the customer's standing and the billing, read once the record is.
  // The CRM's view and the settings come as new objects after every write; they are read again only when what
  // they hold moved (a table's data version, its columns, the links, a setting).
  const crmKey = `${p.crm.tables.map((x) => `${x.t.name}:${x.info?.id ?? ""}:${x.info?.version ?? ""}:${x.info?.columns.length ?? 0}`).join("|")}|${p.crm.links.length}`;
  const settingsKey = JSON.stringify(p.settings);
  const latest = useRef(p);
  latest.current = p;
  useEffect(() => {
    if (!view) return;
    let live = true;
    const p = latest.current;
    void (async () => {
      try {
        const vals = Object.fromEntries(view.columns.map((c, i) => [c, view.values[i] ?? ""]));
        const [n, t, s] = await Promise.all([ticketNotes(p.crm, view.key).catch(() => []), ticketTime(p.crm, view.key).catch(() => []), standingOf(p.crm, (vals["customer_id"] ?? "").trim(), p.today).catch(() => null)]);
        if (!live) return;
        setNotes(n);
        setTime(t);
        setStanding(s);
        const d = await readBilling(p.crm, p.settings, { ticket: view.key });
        const one = d.tickets[0];
        if (live && one) {
          setUnbilled(unbilledWork(one, d, p.settings, p.today));
          setMonthly(d.monthly.has(one.customer));
        }
      } catch (e) {
        if (live) setReadError(errorText(e));
      }
    })();
    return () => {
      live = false;
    };
  }, [view, crmKey, settingsKey, p.today]);
  const values = useMemo(() => (view ? Object.fromEntries(view.columns.map((c, i) => [c, view.values[i] ?? ""])) : {}), [view]);
  const { named } = p;
  useEffect(() => {
    if (view) named((values["subject"] ?? "").trim() || view.key);
  }, [view, values, named]);
  // Presses on the steps show at once and go out one after another, each from the list the one before wrote:
  // a press made before the page has read the last one back builds on it instead of undoing it.
  const [shownSteps, setShownSteps] = useState<string | null>(null);
  const stepWrites = useRef<{ chain: Promise<unknown>; text: string | null; out: number }>({ chain: Promise.resolve(), text: null, out: 0 });
  useEffect(() => {
    const w = stepWrites.current;
    if (w.out > 0) return;
    w.text = null;
    setShownSteps(null);
  }, [view]);

  if (error) return <p className="crm-error">{error}</p>;
  if (!view || !info) return <p className="muted">Reading {p.entry.key}…</p>;
  const key = view.key;
  const v = (c: string) => (values[c] ?? "").trim();
  const has = (c: string) => view.columns.includes(c);
  const status = v("status");
  const closed = closedStatus(status);
  const onHold = low(status) === "on hold";
  const inField = p.field.has(key);
  const options = stepperOptions(defs["status"]?.options ?? tk.t.fields.find((f) => f.column === "status")?.options);
  const at = options.findIndex((o) => low(o) === low(status));
  const subject = v("subject") || key;
  const timing = p.timer && p.timer.table === p.entry.table && p.timer.key === key;
  const promise = promiseOf(p.settings, standing?.tier ?? "");
  const hold = holdOf(notes);
  const steps = readSteps(shownSteps ?? v("steps"));

  const commit = async (column: string, value: string, before = values[column] ?? ""): Promise<boolean> => {
    try {
      const done = await commitCell(info, view.rid, column, value, before);
      if (done) p.changed();
      return true;
    } catch (e) {
      p.say(errorText(e));
      return false;
    } finally {
      reload();
    }
  };
  const writeStepList = (next: Step[]) => {
    const w = stepWrites.current;
    const text = writeSteps(next);
    const before = w.text ?? values["steps"] ?? "";
    w.text = text;
    w.out++;
    setShownSteps(text);
    w.chain = w.chain.then(async () => {
      const ok = await commit("steps", text, before);
      w.out--;
      // A refused write leaves the list as stored, which the read after it shows.
      if (!ok) w.text = null;
    });
  };
  const roomNote = async (body: string, toCustomer = false, to = "", cc: string[] = []) => {
    const nt = byDeclared(p.crm, "Ticket notes");
    if (!nt?.info) return "";
    const n = declaredNotesContext({ name: nt.t.name, key: nt.t.key ?? "note_no", ...(nt.t.said ? { said: nt.t.said as never } : {}), links: nt.t.links ?? [], fields: nt.t.fields }, p.entry.table, [...p.tables]);
    if (!n) return "";
    const r = await addNote(n, key, p.me || "You", body, toCustomer, p.today, toCustomer && to ? { to, cc, subject: `[${key}] ${subject}` } : undefined);
    if (r.error) return `Saved, but it didn't send — ${r.error}`;
    if (r.sent) return r.sent.filing_failed ? `Sent to ${to} — but no copy went to your Sent folder: ${r.sent.filing_failed}` : `Sent to ${to}.`;
    return "";
  };
  const putOnHold = async (what: HoldWhat, note: string) => {
    const def = defs["status"];
    const next = def?.kind === "choice" ? withHold(def.options ?? []) : null;
    if (def && next) await api.fieldSet({ ...def, options: next, colors: { ...(def.colors ?? {}), "On hold": HOLD_COLOR } }).catch(() => undefined);
    await roomNote(holdNote(what, note));
    await commit("status", options.find((o) => low(o) === "on hold") ?? "On hold");
    setPanel(null);
  };
  const backToWork = async () => {
    await roomNote(backToWorkNote(hold?.what ?? ""));
    await commit("status", options.find((o) => low(o) === "open") ?? "Open");
  };
  // The next visit: the link re-queues the job, then the ticket takes the time, the steps and a note saying so.
  const sendBack = async (next: Step[], at: string, note: string) => {
    const visit = visitOf(link, key) + 1;
    try {
      await sendJobBack(key, subject);
    } catch (e) {
      return p.say(errorText(e));
    }
    await commit("due", at);
    if (has("steps")) await commit("steps", writeSteps(next));
    await roomNote(sentBackNote(visit, note));
    setPanel(null);
  };
  const choose = (o: string) => {
    if (closedStatus(o)) return setPanel("close");
    if (low(o) === "on hold" && !onHold) return setPanel("hold");
    void commit("status", o);
  };
  const print = () =>
    void printTicket(p.crm, values, key).then(
      (path) => p.say(`Saved ${path}`),
      (e: unknown) => p.say(errorText(e)),
    );
  const due = v("due");
  const late = standing && standing.late > 0n;

  return (
    <article className="tk tk-view rv">
      <header className="rv-head">
        <RecordCrumb back={p.back} label="Tickets" recordKey={key} />
        <span className="rv-actions">
          {timing ? (
            <button type="button" title="Stop, and write down what you did" onClick={p.stopTimer}>
              {hms((p.now - Date.parse(p.timer!.started_at)) / 1000).replace(/:\d\d$/, "")} on the clock · stop
            </button>
          ) : (
            !closed && (
              <button type="button" title="Time on it counts from now" onClick={() => p.startTimer(p.entry.table, key, subject)}>
                Start the clock
              </button>
            )
          )}
          <MoreMenu
            items={[
              { label: "Print the ticket", onPick: print },
              { label: "Open as a table", onPick: () => p.openTable(p.entry.table) },
              { label: "Add a field", onPick: () => setAdding(true) },
              { label: every ? "Hide every field" : "Every field", onPick: () => setEvery(!every) },
              ...(mailSettings ? [{ label: "Mail settings", hint: MAIL_SETTINGS_HINT, onPick: mailSettings }] : []),
            ]}
          />
        </span>
      </header>
      <div className="crm-pills tk-chips">
        {v("priority") && <span className="crm-chip">{v("priority")}</span>}
        {standing && (
          <>
            <span className="crm-chip">
              <span className="crm-avatar" style={{ background: tierColor(standing.tier) || "#64748b" }} /> {standing.name}
              {standing.tier && <small> {standing.tier}</small>}
            </span>
            <button type="button" className={`crm-chip${late ? " bad" : ""}`} title={`Open ${standing.name} — their invoices and what's owed`} onClick={() => p.open(byDeclared(p.crm, "Customers")!.t.name, v("customer_id"), standing.name)}>
              {late ? `● Owes ${centsGrouped(standing.owed)} · ${dayWords(standing.mostLate).replace("same day", "0 days")} late` : standing.owed > 0n ? `● Owes ${centsGrouped(standing.owed)}${standing.nextDue ? ` · due ${monthDay(standing.nextDue)}` : ""}` : "✓ Up to date"}
            </button>
          </>
        )}
        <small className="muted">{[v("source") && `by ${v("source").toLowerCase()}`, [v("issue_type"), v("sub_issue")].filter(Boolean).join(" › "), v("config_item")].filter(Boolean).join(" · ")}</small>
      </div>
      <h2 className="rv-title">{subject}</h2>
      <ol className="tk-steps" aria-label="Status">
        {options.map((o, i) => (
          <li key={o}>
            <button type="button" className={i === at ? "now" : i < at ? "done" : ""} aria-current={i === at ? "step" : undefined} title={i === at ? "Where it is" : `Move it to ${o}`} onClick={() => i !== at && choose(o)}>
              {o.replace(" on customer", "")}
            </button>
          </li>
        ))}
      </ol>
      <p className="muted tk-due">{due ? dueLine(due, new Date(p.now), { field: inField && !closed, onHold }) : `Answer within ${dayWords(promise.answer)}${promise.tier ? ` — the ${promise.tier} promise` : ""}`}</p>
      {panel === "back" && <SendBackPanel steps={steps} visit={visitOf(link, key)} owner={firstName(v(tk.t.assignee ?? "assigned_to"))} cancel={() => setPanel(null)} send={(s, d, n) => void sendBack(s, d, n)} />}
      {panel === "hold" && <HoldPanel field={v("queue") === "Field"} cancel={() => setPanel(null)} hold={(w, n) => void putOnHold(w, n)} />}
      {panel === "close" && (
        <ClosePanel
          crm={p.crm}
          tables={p.tables}
          values={values}
          ticketKey={key}
          subject={subject}
          today={p.today}
          payDays={p.payDays}
          unbilled={unbilled}
          monthly={monthly}
          options={options}
          commit={commit}
          tell={(text, to, cc) => roomNote(text, true, to, cc)}
          drafted={p.drafted}
          cancel={() => setPanel(null)}
          say={p.say}
          done={() => setPanel(null)}
        />
      )}
      <div className="rv-body">
        <div className="rv-left">
          {byDeclared(p.crm, "Ticket notes")?.info && <Composer crm={p.crm} values={values} closed={closed} post={roomNote} done={reload} say={p.say} me={p.me} />}
          <section className="crm-card" aria-label="Thread">
            {!notes.length && <p className="muted">Nothing said yet.</p>}
            <ul>
              {notes.map((n) => (
                <li key={n.key} className="crm-note" title="Double-click to open the note" onDoubleClick={() => p.open(byDeclared(p.crm, "Ticket notes")!.t.name, n.key, n.key)}>
                  <strong>{n.who || "Someone"}</strong> <small className="muted">{n.when}</small>{" "}
                  <small className="crm-note-tag">{n.inbound ? " · they wrote this" : n.visible && n.sent ? ` · emailed${n.sentTo ? ` to ${n.sentTo}` : ""}` : n.visible ? " · meant for them — not sent" : " · just us"}</small>
                  <p>{n.body}</p>
                </li>
              ))}
            </ul>
            <small className="muted">Opened {v(tk.t.opened ?? "opened_on") || "—"} · started as New</small>
          </section>
          {has("steps") && !(closed && !steps.length) && (
            <StepsCard
              steps={steps}
              ticks={phoneTicks(link, key, steps)}
              order={inOrderNote(link, key)}
              defaults={checklistFor(v("issue_type"), v("sub_issue"), p.settings.checklists)}
              issueKey={v("issue_type") ? checklistKey(v("issue_type"), v("sub_issue")) : ""}
              write={writeStepList}
              keep={(k, s) => {
                p.setSettings({ ...p.settings, checklists: { ...p.settings.checklists, [k]: s.map((x) => x.text) } });
                p.say(`Saved — new ${k} tickets start with these ${s.length} steps.`);
              }}
            />
          )}
          {every && (
            <FieldCard table={p.entry.table} columns={view.columns} values={values} defs={defs} links={p.crm.links} names={{}} headline={[]} worked={new Set(["worked_hours", "last_update"])} commit={(c, x) => void commit(c, x)} />
          )}
        </div>
        <div className="rv-right">
          <FieldVisitCard ticket={p.entry.key} assigneeName={v(tk.t.assignee ?? "assigned_to")} />
          <section className="crm-card" aria-label="Where it stands">
            {closed ? (
              <button type="button" onClick={() => void commit("status", options.find((o) => low(o) === "open") ?? "Open")}>
                Reopen
              </button>
            ) : inField && !onHold ? (
              <>
                <p>Done in the field · waiting for {firstName(v(tk.t.assignee ?? "assigned_to")) || "sign-off"}</p>
                {visitSummary(link, key) && <small className="muted tk-visit">{visitSummary(link, key)}</small>}
                <button type="button" onClick={() => setPanel("close")}>
                  Close it
                </button>
                <button type="button" onClick={() => setPanel("back")}>
                  Send back to the crew
                </button>
                <small className="muted">Close it asks what fixed it, whether to bill it and whether to tell them. Hourloom never closes a ticket.</small>
              </>
            ) : onHold ? (
              <>
                <p>On hold · waiting on {hold?.what ?? "something"}</p>
                {hold && (
                  <small className="muted">
                    Since {hold.since}, by {firstName(hold.by)}. {hold.note}
                  </small>
                )}
                <p className="muted">Not counting as late while it's on hold.{v("queue") === "Field" ? " Off the Hourloom schedule until it's back to work." : ""}</p>
                <button type="button" onClick={() => void backToWork()}>
                  Back to work
                </button>
                <button type="button" onClick={() => setPanel("close")}>
                  Close it
                </button>
              </>
            ) : (
              <>
                <button type="button" onClick={() => setPanel("hold")}>
                  Put on hold
                </button>
                {/waiting/i.test(status) ? (
                  <button type="button" onClick={() => void commit("status", options.find((o) => low(o) === "open") ?? "Open")}>
                    They're back — Open
                  </button>
                ) : (
                  <button type="button" onClick={() => void commit("status", options.find((o) => /waiting/i.test(o)) ?? "Waiting on customer")}>
                    Waiting on {firstName(standing?.name ?? "") || "them"}
                  </button>
                )}
                <button type="button" onClick={() => setPanel("close")}>
                  Close it
                </button>
              </>
            )}
            {!panel && (
              <small className="muted">
                {closed
                  ? `Closed · ${v("resolution") || "no resolution written"}`
                  : unbilled && unbilled.lines.length
                    ? "Closing asks what fixed it — and whether to bill for it."
                    : "Closing asks what fixed it — one line, kept apart from the thread."}
              </small>
            )}
          </section>
          {byDeclared(p.crm, "Ticket helpers")?.info && (
            <PeopleOnIt crm={p.crm} table={p.entry.table} ticket={key} values={values} assigneeColumn={tk.t.assignee ?? "assigned_to"} hasAssignee={has(tk.t.assignee ?? "assigned_to")} def={defs[tk.t.assignee ?? "assigned_to"]} closed={closed} settings={p.settings} today={p.today} commit={(c, x) => void commit(c, x)} say={p.say} />
          )}
          <FactsCard values={values} has={has} options={(c) => defs[c]?.options ?? tk.t.fields.find((f) => f.column === c)?.options ?? []} defs={defs} table={p.entry.table} crm={p.crm} now={p.now} commit={(c, x) => void commit(c, x)} />
          {standing && (
            <section className="crm-card" aria-label="Customer">
              <h4>{standing.name}</h4>
              <p className="muted">
                {standing.open.length} open · {centsGrouped(standing.owed)} owed · {standing.thisYear} tickets this year
              </p>
              {standing.open.filter((t) => t.key !== key).length > 0 && (
                <>
                  <small>{standing.open.filter((t) => t.key !== key).length === 1 ? "Their other open ticket" : "Their other open tickets"}</small>
                  <ul>
                    {standing.open
                      .filter((t) => t.key !== key)
                      .slice(0, 3)
                      .map((t) => (
                        <li key={t.key}>
                          <button type="button" onClick={() => p.open(p.entry.table, t.key, t.subject || t.key)}>
                            {t.subject || t.key}
                          </button>
                          {t.due.trim() && t.due.slice(0, 10) < p.today && <span className="crm-error"> ● overdue</span>}
                        </li>
                      ))}
                  </ul>
                </>
              )}
            </section>
          )}
          <section className="crm-card" aria-label="Time on it">
            <h4>
              Time on it <small className="muted">billable to {standing?.name || "the customer"}</small>
            </h4>
            {timing ? (
              <button type="button" onClick={p.stopTimer}>
                Stop · {hms((p.now - Date.parse(p.timer!.started_at)) / 1000).replace(/:\d\d$/, "")}
              </button>
            ) : (
              <button type="button" disabled={closed} onClick={() => p.startTimer(p.entry.table, key, subject)}>
                Start
              </button>
            )}
            <small className="muted">{timing ? "Stopping asks what you did and logs the hours here." : "Time on it counts from the moment you press."}</small>
            <ul>
              {time.slice(0, 5).map((e, i) => (
                <li key={i}>
                  {e.when} · {e.what || e.who || "—"} <span className="num">{e.hours} h</span>
                </li>
              ))}
            </ul>
          </section>
          {unbilled && (
            <BillingCard
              crm={p.crm}
              tables={p.tables}
              ticket={{ key, subject, customer: v("customer_id") }}
              unbilled={unbilled}
              monthly={monthly}
              hasBilling={has("billing")}
              settings={p.settings}
              setSettings={p.setSettings}
              today={p.today}
              payDays={p.payDays}
              commit={commit}
              drafted={p.drafted}
              say={p.say}
            />
          )}
          <section className="crm-card" aria-label="Photos and files">
            <AttachedFiles table={p.entry.table} row={key} say={p.say} caption="Add a photo or file" />
          </section>
        </div>
      </div>
      {adding && <AddFieldDialog table={p.entry.table} tables={p.tables} added={reload} say={p.say} close={() => setAdding(false)} />}
    </article>
  );
}

function FactsCard(p: {
  values: Record<string, string>;
  has: (c: string) => boolean;
  options: (c: string) => string[];
  defs: Record<string, FieldDef>;
  table: string;
  crm: Crm;
  now: number;
  commit: (column: string, value: string) => void;
}): ReactElement {
  const [editing, setEditing] = useState(false);
  const v = (c: string) => (p.values[c] ?? "").trim();
  const queue = v("queue");
  const link = (c: string) => {
    const l = p.crm.links.find((x) => x.from_table === p.table && x.from_column === c);
    return l ? { api, fromTable: p.table, fromColumn: c, toTable: l.to_table } : undefined;
  };
  return (
    <section className="crm-card" aria-label="Facts">
      {p.has("queue") && (
        <>
          <div className="crm-pills" role="group" aria-label="Queue">
            <small className="muted">Queue</small>
            {(p.options("queue").length ? p.options("queue") : ["Triage", "Support", "Field", "Accounts"]).map((o) => (
              <button type="button" key={o} aria-pressed={queue === o} onClick={() => p.commit("queue", queue === o ? "" : o)}>
                {o}
              </button>
            ))}
          </div>
          <small className="muted">{queue === "Field" ? "Field tickets go to Hourloom once they have a due time and somebody assigned." : "Only Field tickets go to Hourloom."}</small>
        </>
      )}
      {p.has("due") && (
        <p>
          Due{" "}
          {editing ? (
            <input
              type="datetime-local"
              aria-label="Due at"
              autoFocus
              defaultValue={v("due").replace(" ", "T").slice(0, 16)}
              onBlur={(e) => {
                setEditing(false);
                const next = e.target.value.replace("T", " ");
                if (next !== v("due")) p.commit("due", next);
              }}
            />
          ) : (
            <button type="button" className="link" onClick={() => setEditing(true)}>
              {v("due") ? friendlyDue(v("due"), new Date(p.now)) : "no promise yet"}
            </button>
          )}
        </p>
      )}
      <p>
        Time on it {v("worked_hours") || "0"} h{v("estimated_hours") ? ` of ~${v("estimated_hours")}` : ""}
      </p>
      {(["config_item", "service"] as const).filter(p.has).map((c) => (
        <label key={c} className="tk-field">
          <span>{c === "config_item" ? "Asset" : "Service"}</span>
          <FormInput def={p.defs[c]} value={v(c)} readOnly={false} save={(x) => p.commit(c, x)} label={c === "config_item" ? "Asset" : "Service"} link={link(c)} />
        </label>
      ))}
    </section>
  );
}

function HoldPanel(p: { field: boolean; cancel: () => void; hold: (what: HoldWhat, note: string) => void }): ReactElement {
  const [what, setWhat] = useState<HoldWhat>("parts");
  const [note, setNote] = useState("");
  const choices: [HoldWhat, string, string][] = [
    ["parts", "Parts", "ordered or needed"],
    ["materials", "Materials", "stock, supplies"],
    ["something else", "Something else", "say what below"],
  ];
  const needs = what === "something else" && !note.trim();
  return (
    <section className="crm-card tk-panel" aria-label="What's it waiting on?">
      <h4>What's it waiting on?</h4>
      <div className="crm-pills">
        {choices.map(([w, label, hint]) => (
          <button type="button" key={w} aria-pressed={what === w} onClick={() => setWhat(w)}>
            {label} <small className="muted">{hint}</small>
          </button>
        ))}
      </div>
      <input aria-label="Hold note" placeholder={what === "something else" ? "What it's waiting on" : "e.g. ordered, due Thursday"} value={note} onChange={(e) => setNote(e.target.value)} />
      <small className="muted">A note for the room; the customer never sees it. It doesn't count as late while it's on hold.{p.field ? " It comes off the Hourloom schedule now, and goes back on with Back to work." : ""}</small>
      <div>
        <button type="button" onClick={p.cancel}>
          Not yet
        </button>
        <button type="button" className="primary" disabled={needs} onClick={() => p.hold(what === "something else" ? "something else" : what, note)}>
          Put on hold
        </button>
      </div>
    </section>
  );
}

function ClosePanel(p: {
  crm: Crm;
  tables: readonly DatasetInfo[];
  values: Record<string, string>;
  ticketKey: string;
  subject: string;
  today: string;
  payDays: number;
  unbilled: Unbilled | null;
  monthly: boolean;
  options: string[];
  commit: (c: string, v: string) => Promise<boolean>;
  tell: (text: string, to: string, cc: string[]) => Promise<string>;
  drafted: (key: string) => void;
  cancel: () => void;
  say: (t: string) => void;
  done: () => void;
}): ReactElement {
  const [resolution, setResolution] = useState(p.values["resolution"] ?? "");
  const billable = !!p.unbilled && p.unbilled.lines.length > 0 && !p.unbilled.notBillable;
  const [bill, setBill] = useState<"monthly" | "invoice" | "not" | "later">(p.monthly ? "monthly" : "invoice");
  const [tell, setTell] = useState(() => localStorage.getItem(TELL) !== "0");
  const [to, setTo] = useState<{ email: string; name: string } | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    void reachAddress(p.crm, byDeclared(p.crm, "Tickets")!.t.name, p.values).then(async (addr) => {
      const cands = await candidatesOf(p.crm, p.values["customer_id"] ?? "", p.values["contact_id"] ?? "").catch(() => []);
      const first = startingRecipients(cands, addr)[0];
      if (live) setTo(first ? { email: first.email, name: first.name } : null);
    });
    return () => {
      live = false;
    };
  }, [p.crm, p.values]);
  const text = doneMail({ name: to?.name ?? "", subject: p.subject, key: p.ticketKey, resolution, crew: [] });
  const invoicing = billable && bill === "invoice";
  const close = async () => {
    setBusy(true);
    try {
      if (resolution.trim() && "resolution" in p.values) await p.commit("resolution", resolution.trim());
      await p.commit("status", closedOption(p.options));
      if (tell && to) {
        const said = await p.tell(text, to.email, []);
        if (said) p.say(said);
      }
      if (billable && bill === "not" && "billing" in p.values) await p.commit("billing", "Not billable");
      if (invoicing) {
        const r = await draftInvoice({ crm: p.crm, tables: p.tables, customer: p.values["customer_id"] ?? "", lines: p.unbilled!.lines, reference: `From ${p.ticketKey}`, wording: `from ${p.ticketKey}`, today: p.today, payDays: p.payDays });
        p.say(r.said);
        p.drafted(r.key);
      }
      p.done();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const choices: [typeof bill, string, string][] = p.monthly
    ? [
        ["monthly", "Add to their monthly invoice", "Waits for Bill the month on their page."],
        ["invoice", "Invoice it on its own", "Opens an invoice for just this, filled in."],
        ["not", "Not billable", "Warranty, goodwill, a mistake of ours."],
      ]
    : [
        ["invoice", "Invoice it now", "Opens the invoice, filled in. You check it and issue it."],
        ["not", "Not billable", "Warranty, goodwill, a mistake of ours."],
        ["later", "Not yet", "It stays on the ticket as not billed."],
      ];
  return (
    <section className="crm-card tk-panel" aria-label="Closing">
      <h4>What fixed it</h4>
      <input aria-label="What fixed it" value={resolution} onChange={(e) => setResolution(e.target.value)} />
      <small className="muted">One line — the answer, kept apart from the thread, for next time.</small>
      {billable && (
        <div role="radiogroup" aria-label="Bill for this now?">
          <p>
            Bill for this now? <small className="muted">On the ticket: about {centsGrouped(p.unbilled!.cents)} not billed yet.</small>
          </p>
          {choices.map(([c, label, hint]) => (
            <label key={c}>
              <input type="radio" checked={bill === c} onChange={() => setBill(c)} /> {label} <small className="muted">{hint}</small>
            </label>
          ))}
        </div>
      )}
      {to && (
        <label>
          <input
            type="checkbox"
            checked={tell}
            onChange={(e) => {
              setTell(e.target.checked);
              localStorage.setItem(TELL, e.target.checked ? "1" : "0");
            }}
          />{" "}
          Tell {firstName(to.name) || "them"} it's done <small className="muted">{text}</small>
        </label>
      )}
      <div>
        <button type="button" onClick={p.cancel}>
          Not yet
        </button>
        <button type="button" className="primary" disabled={busy} onClick={() => void close()}>
          {invoicing ? "Close it and invoice" : "Close the ticket"}
        </button>
      </div>
    </section>
  );
}

function Composer(p: { crm: Crm; values: Record<string, string>; closed: boolean; me: string; post: (body: string, toCustomer: boolean, to: string, cc: string[]) => Promise<string>; done: () => void; say: (t: string) => void }): ReactElement {
  const [text, setText] = useState("");
  const [toThem, setToThem] = useState(false);
  const [cands, setCands] = useState<Candidate[]>([]);
  const [chosen, setChosen] = useState<Candidate[]>([]);
  const [other, setOther] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const customer = p.values["customer_id"] ?? "";
  const contact = p.values["contact_id"] ?? "";
  useEffect(() => {
    let live = true;
    void (async () => {
      const list = await candidatesOf(p.crm, customer, contact).catch(() => []);
      const reply = await reachAddress(p.crm, byDeclared(p.crm, "Tickets")!.t.name, p.values);
      if (!live) return;
      setCands(list);
      setChosen(startingRecipients(list, reply));
    })();
    return () => {
      live = false;
    };
  }, [p.crm, customer, contact]); // eslint-disable-line react-hooks/exhaustive-deps
  const first = chosen[0];
  const send = async () => {
    if (!text.trim()) return;
    setBusy(true);
    try {
      const said = await p.post(text.trim(), toThem && !!first, first?.email ?? "", chosen.slice(1).map((c) => c.email));
      if (said) p.say(said);
      setText("");
      p.done();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const addTyped = (t: string) => {
    const more = typedAddresses(t).filter((e) => !chosen.some((c) => c.email.toLowerCase() === e.toLowerCase()));
    setChosen([...chosen, ...more.map((e) => ({ email: e, name: e, call: "", note: "" }))]);
    setOther(null);
  };
  const toggle = (c: Candidate) => setChosen(chosen.some((x) => x.email === c.email) ? chosen.filter((x) => x.email !== c.email) : [...chosen, c]);
  return (
    <section className="crm-card crm-said" aria-label="Conversation">
      <textarea
        aria-label="Write back"
        placeholder={p.closed ? "Closed — a note here reopens nothing, but it's kept." : "Write back, or leave a note for the room…"}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => (e.ctrlKey || e.metaKey) && e.key === "Enter" && void send()}
      />
      <NamePromptBar show={text.trim() !== ""} say={p.say} />
      <div className="crm-pills" role="radiogroup" aria-label="Who sees this">
        <button type="button" aria-pressed={!toThem} onClick={() => setToThem(false)}>
          Just us
        </button>
        <button type="button" aria-pressed={toThem} disabled={!cands.length && !first} title={!cands.length && !first ? "Nobody on this ticket has an email address" : undefined} onClick={() => setToThem(true)}>
          Email {first?.call || firstName(first?.name ?? "") || "them"}
          {chosen.length > 1 ? ` +${chosen.length - 1}` : ""}
        </button>
        <small className="muted">Ctrl + Enter</small>
        <button type="button" className="primary" disabled={busy || !text.trim()} onClick={() => void send()}>
          {busy ? "Sending…" : toThem ? "Send" : "Add note"}
        </button>
      </div>
      {toThem && (
        <div className="tk-recipients">
          {cands.map((c) => (
            <button type="button" key={c.email} aria-pressed={chosen.some((x) => x.email === c.email)} onClick={() => toggle(c)}>
              {c.name} <small className="muted">{c.note}</small>
            </button>
          ))}
          {other === null ? (
            <button type="button" onClick={() => setOther("")}>
              Someone else…
            </button>
          ) : (
            <input
              aria-label="Someone else"
              autoFocus
              placeholder="name@example.com — Enter adds"
              value={other}
              onChange={(e) => setOther(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" || e.key === ",") {
                  e.preventDefault();
                  addTyped(other);
                } else if (e.key === "Escape") setOther(null);
              }}
              onBlur={() => addTyped(other)}
            />
          )}
          <p className="muted">
            {first
              ? `To ${first.name}${chosen.length > 1 ? `, copied to ${chosen.slice(1).map((c) => c.name).join(", ")}` : ""} · from ${p.me || "you"}; their reply lands back here.`
              : "Pick who it goes to — the first is To, the rest are copied."}
          </p>
        </div>
      )}
    </section>
  );
}

function StepsCard(p: { steps: Step[]; ticks: string[]; order: string; defaults: string[]; issueKey: string; write: (s: Step[]) => void; keep: (key: string, s: Step[]) => void }): ReactElement {
  const [adding, setAdding] = useState("");
  const done = p.steps.filter((s) => s.done).length;
  const differs = p.issueKey && p.steps.length > 0 && p.steps.map((s) => s.text).join("\n") !== p.defaults.join("\n");
  return (
    <section className="crm-card" aria-label="First steps">
      <h4>
        First steps <small className="muted">{p.steps.length ? `${done} of ${p.steps.length}` : "none yet"}
          {p.order}
        </small>
      </h4>
      {p.steps.map((s, i) => (
        <div key={i} className="tk-step">
          <label>
            <input type="checkbox" checked={s.done} onChange={() => p.write(p.steps.map((x, j) => (j === i ? { ...x, done: !x.done } : x)))} /> {s.text}
          </label>
          {p.ticks[i] && (
            <small className="muted" title={PHONE_TICK} aria-label={`${PHONE_TICK}: ${p.ticks[i]}`}>
              {p.ticks[i]}
            </small>
          )}
          <button type="button" aria-label="Remove this step" title="Remove this step" onClick={() => p.write(p.steps.filter((_, j) => j !== i))}>
            ✕
          </button>
        </div>
      ))}
      <input
        aria-label="Add a step"
        placeholder="+ Add a step, then Enter"
        value={adding}
        onChange={(e) => setAdding(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") setAdding("");
          if (e.key !== "Enter" || !adding.trim()) return;
          p.write([...p.steps, { text: adding.trim().replace(/\s+/g, " "), done: false }]);
          setAdding("");
        }}
      />
      {differs && (
        <button type="button" onClick={() => p.keep(p.issueKey, p.steps)}>
          Use these for every {p.issueKey} ticket
        </button>
      )}
    </section>
  );
}

