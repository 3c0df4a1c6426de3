// One deal: its stepper of stages, where it stands, the conversation, its fields, its next step, its quote, and winning or losing it.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import type { FieldDef } from "../../fields/kinds";
import { readableTitle } from "../../fields/format";
import { asRelationships, type Link } from "../../relations/relations";
import { FormInput } from "../../rowform/FormInput";
import { addDays, daysBetween } from "../../base/dates";
import { firstName } from "../frame/pieces/marks";
import { MoreMenu } from "../frame/pieces/MoreMenu";
import { NamePromptBar } from "../frame/pieces/NamePrompt";
import type { Deal } from "./book";
import {
  type Mode,
  addStep,
  finishStep,
  lose,
  loseRefusal,
  moveStep,
  moveTo,
  post,
  reopen,
  win,
  winRefusal,
  writeDeal,
} from "./changes";
import { SHAPES, WHY_LOST } from "./declaration";
import { customerName, isProspect, personName } from "./pieces";
import {
  chanceOf,
  daysInStage,
  dueLabel,
  isDate,
  likelyOf,
  money,
  nextStepOf,
  openStages,
  outcomeOfDeal,
  plural,
  quoteStanding,
  shortDate,
  stepsByDeal,
  weekday,
  wonStage,
} from "./rules";
import type { SalesScreen } from "./screen";
import { readTable, type Row } from "./tables";

interface Props extends SalesScreen {
  deal: Deal;
  mode: Mode;
  close: () => void;
  /** Raised after every change, so the thread is read again. */
  round: number;
}

const lowerFirst = (s: string) => (s ? s[0]!.toLowerCase() + s.slice(1) : s);

/** "today", "tomorrow", "on Fri" or "on Jun 30", with the time after it when set. */
export function whenText(due: string, today: string, time: string): string {
  const n = daysBetween(today, due);
  const at = time.trim() ? ` at ${time.trim()}` : "";
  if (n === 0) return `today${at}`;
  if (n === 1) return `tomorrow${at}`;
  if (n !== null && n > 1 && n < 7) return `on ${weekday(due)}`;
  return `on ${shortDate(due)}${at}`;
}

/** The sentence under the deal's title. */
export function headNote(p: {
  outcome: string;
  closedOn: string;
  whyLost: string;
  owner: string;
  step: { what: string; due: string; dueAt: string } | null;
  today: string;
}): string {
  if (p.outcome === "Won")
    return `Won ${shortDate(p.closedOn)} — it counts toward ${p.owner ? `${firstName(p.owner)}’s` : "its owner’s"} commission.`;
  if (p.outcome === "Lost") return `Lost ${shortDate(p.closedOn)} · ${p.whyLost}.`;
  if (!p.step) return "Nothing planned next — a deal with no next step is how deals quietly die.";
  const l = dueLabel(p.step.due, p.today, p.step.dueAt);
  if (l.tone === "late") return `The next step is ${l.text.toLowerCase()}: ${lowerFirst(p.step.what)}.`;
  if (l.tone === "none") return `Next: ${p.step.what}.`;
  return `Next: ${p.step.what} — ${whenText(p.step.due, p.today, p.step.dueAt)}.`;
}

function useThread(p: Props): Row[] | null {
  const [rows, setRows] = useState<Row[] | null>(null);
  const t = p.tables.byShape(SHAPES.note);
  useEffect(() => {
    if (!t) return setRows([]);
    let live = true;
    readTable(t.info).then(
      (all) => {
        if (!live) return;
        const via = t.col("deal_no");
        const when = t.col("written_on");
        const mine = all.filter((r) => (r[via] ?? "").trim() === p.deal.key);
        mine.sort((a, b) =>
          (b[when] ?? "") > (a[when] ?? "")
            ? 1
            : (b[when] ?? "") < (a[when] ?? "")
              ? -1
              : Number(b.__rid) - Number(a.__rid),
        );
        setRows(mine);
      },
      () => live && setRows([]),
    );
    return () => {
      live = false;
    };
  }, [t?.info.id, p.deal.key, p.round]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: t is read as it stands then
  return rows;
}

function Thread({ p }: { p: Props }): ReactElement {
  const rows = useThread(p);
  const t = p.tables.byShape(SHAPES.note);
  if (!t)
    return (
      <p className="muted">
        This workspace has no Deal notes table yet — take the offer at the top of Sales to add it, and the conversation
        appears here.
      </p>
    );
  if (rows === null) return <p className="muted">Reading…</p>;
  if (rows.length === 0) return <p className="muted">Nothing said yet.</p>;
  const c = (r: Row, k: string) => (r[t.col(k)] ?? "").trim();
  return (
    <ol className="sales-thread">
      {rows.map((r) => {
        const kind = c(r, "kind").toLowerCase();
        const head = `${c(r, "author")} · ${shortDate(c(r, "written_on"))}`;
        if (kind === "stage")
          return (
            <li key={r.__rid} className="sales-divider">
              {c(r, "body")} · {c(r, "author")} · {shortDate(c(r, "written_on"))}
            </li>
          );
        const fromThem = c(r, "direction").toLowerCase() === "from them";
        const forThem = c(r, "visibility").toLowerCase() === "the customer";
        const tail =
          kind === "call"
            ? ` · logged a call · ${c(r, "minutes") || "0"} min`
            : kind === "meeting"
              ? " · a meeting"
              : fromThem
                ? " · they wrote this"
                : c(r, "sent_to")
                  ? ` · emailed to ${c(r, "sent_to")}`
                  : forThem
                    ? " · meant for them — not sent"
                    : " · just us";
        return (
          <li key={r.__rid} className={`sales-bubble${fromThem ? " them" : ""}`}>
            <p>{c(r, "body")}</p>
            <small className="muted">
              {head}
              {tail}
            </small>
          </li>
        );
      })}
    </ol>
  );
}

function Composer({ p }: { p: Props }): ReactElement {
  const [mode, setMode] = useState<Mode>(p.mode);
  const [text, setText] = useState("");
  const [minutes, setMinutes] = useState("");
  const [saving, setSaving] = useState(false);
  const d = p.deal;
  const email = d.contactEmail;
  const first = firstName(d.contact) || "them";
  const send = async () => {
    if (!text.trim() || saving) return;
    setSaving(true);
    await p.act((ctx) => post(ctx, d, mode, text.trim(), minutes));
    setSaving(false);
    setText("");
    setMinutes("");
    setMode("note");
  };
  return (
    <div className="sales-composer">
      <div className="sales-filters" role="tablist">
        <button type="button" role="tab" aria-selected={mode === "call"} onClick={() => setMode("call")}>
          Log a call
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={mode === "email"}
          disabled={!email}
          title={
            email
              ? `Emails ${email}; their reply comes back here`
              : "No email on the deal — add “Their email” to write from here"
          }
          onClick={() => setMode("email")}
        >
          Email {first}
        </button>
        <button type="button" role="tab" aria-selected={mode === "note"} onClick={() => setMode("note")}>
          Note, just us
        </button>
      </div>
      <textarea
        aria-label="What was said"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && e.ctrlKey) {
            e.preventDefault();
            void send();
          }
        }}
      />
      <NamePromptBar show={text.trim() !== ""} say={p.host.say} />
      {mode === "call" && (
        <input
          aria-label="Minutes"
          placeholder="minutes"
          inputMode="numeric"
          value={minutes}
          onChange={(e) => setMinutes(e.target.value.replace(/\D/g, ""))}
        />
      )}
      {mode === "email" && (
        <p className="muted">
          To {email}, with the deal’s number in the subject. Their reply is filed back onto this deal by the mailbox.
        </p>
      )}
      <button type="button" className="primary" disabled={saving || !text.trim()} onClick={() => void send()}>
        {saving ? "Saving…" : mode === "call" ? "Log it" : mode === "email" ? "Send" : "Add note"}
      </button>
    </div>
  );
}

function Fields({ p }: { p: Props }): ReactElement {
  const t = p.tables.byShape(SHAPES.deal)!;
  const [got, setGot] = useState<{ defs: FieldDef[]; links: Link[]; values: Record<string, string> } | null>(null);
  useEffect(() => {
    let live = true;
    Promise.all([
      api.fieldsGet(t.info.name) as Promise<FieldDef[] | null>,
      api.relationshipsGet(),
      api.recordGet(t.info.name, t.key, p.deal.key),
    ]).then(
      ([defs, rel, view]) => {
        const v = view as { columns?: string[]; values?: string[] } | null;
        const values = Object.fromEntries((v?.columns ?? []).map((c, i) => [c, v?.values?.[i] ?? ""]));
        if (live) setGot({ defs: defs ?? [], links: asRelationships(rel).links, values });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [t.info.name, p.deal.key, p.round]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: t.key is read as it stands then
  if (!got) return <p className="muted">Reading…</p>;
  const defs = new Map(got.defs.map((d) => [d.column, d]));
  return (
    <div className="sales-fields">
      {t.info.columns
        .filter((c) => c.name !== t.key)
        .map((c) => {
          const def = defs.get(c.name);
          const link = got.links.find((l) => l.from_table === t.info.name && l.from_column === c.name && !l.broken);
          const label = def?.label?.trim() || readableTitle(c.name);
          return (
            <label key={c.name} className="sales-field">
              <span>{label}</span>
              <FormInput
                def={def}
                value={got.values[c.name] ?? ""}
                readOnly={false}
                label={label}
                {...(link
                  ? { link: { api: api as never, fromTable: t.info.name, fromColumn: c.name, toTable: link.to_table } }
                  : {})}
                save={(v) => void p.act((ctx) => writeDeal(ctx, p.deal, { [declaredOf(t, c.name)]: v }).then(() => ""))}
              />
            </label>
          );
        })}
    </div>
  );
}

const declaredOf = (t: { col: (c: string) => string }, actual: string): string => {
  for (const f of [
    "deal_no",
    "title",
    "customer_id",
    "contact",
    "contact_email",
    "owner",
    "value",
    "recurring",
    "stage",
    "chance",
    "expected_close",
    "came_from",
    "opened_on",
    "stage_since",
    "closed_on",
    "why_lost",
    "quote",
  ])
    if (t.col(f) === actual) return f;
  return actual;
};

function NextStep({ p }: { p: Props }): ReactElement {
  const { book, deal: d, today } = p;
  const step = nextStepOf(stepsByDeal(book).get(d.key));
  const [form, setForm] = useState<"next" | "move" | null>(null);
  const [what, setWhat] = useState("");
  const [due, setDue] = useState(addDays(today, 2));
  const [at, setAt] = useState("");
  const whose = d.owner || p.myKey;
  const reset = () => (setForm(null), setWhat(""), setAt(""), setDue(addDays(today, 2)));
  const fields = (
    <div className="sales-step-form">
      <label>
        <span>The next step</span>
        <input
          aria-label="The next step"
          placeholder="Call Ines about the delivery schedule"
          value={what}
          onChange={(e) => setWhat(e.target.value)}
        />
      </label>
      <label>
        <span>When</span>
        <input aria-label="When" type="date" value={due} onChange={(e) => setDue(e.target.value)} />
      </label>
      <label>
        <span>Time</span>
        <input aria-label="Time" placeholder="optional" value={at} onChange={(e) => setAt(e.target.value)} />
      </label>
    </div>
  );
  if (!step)
    return (
      <div className="sales-card" aria-label="Next step">
        <h3>What’s next</h3>
        <p className="muted">
          Nothing planned. Say what happens next and when, and it’ll be on the Overview the day it’s due.
        </p>
        {fields}
        <button
          type="button"
          className="primary"
          disabled={!what.trim() || p.busy}
          onClick={() => void p.act((ctx) => addStep(ctx, { deal: d.key, what, due, dueAt: at, whose })).then(reset)}
        >
          Save the step
        </button>
      </div>
    );
  const l = dueLabel(step.due, today, step.dueAt);
  return (
    <div className="sales-card" aria-label="Next step">
      <h3>Next step</h3>
      <p>
        <span className={`sales-due tone-${l.tone}`}>{l.text}</span> {step.what}
      </p>
      <small className="muted">
        {isDate(step.due)
          ? step.dueAt
            ? `Due ${shortDate(step.due)} at ${step.dueAt}`
            : `Due ${shortDate(step.due)}`
          : "No date"}
        {step.whose && step.whose.toLowerCase() !== d.owner.toLowerCase() ? ` · ${personName(book, step.whose)}` : ""}
      </small>
      <div className="sales-actions">
        <button type="button" onClick={() => setForm(form === "next" ? null : "next")}>
          Done — what’s next?
        </button>
        <button type="button" onClick={() => setForm(form === "move" ? null : "move")}>
          Move it
        </button>
      </div>
      {form === "move" && (
        <div className="sales-step-form">
          <input aria-label="Move to" type="date" value={due} onChange={(e) => setDue(e.target.value)} />
          <button
            type="button"
            className="primary"
            disabled={p.busy}
            onClick={() => void p.act((ctx) => moveStep(ctx, step, due)).then(reset)}
          >
            Move it
          </button>
        </div>
      )}
      {form === "next" && (
        <>
          <h4>What’s next</h4>
          {fields}
          <div className="sales-actions">
            <button
              type="button"
              className="primary"
              disabled={!what.trim() || p.busy}
              onClick={() => void p.act((ctx) => finishStep(ctx, step, { what, due, dueAt: at })).then(reset)}
            >
              Done, and that’s next
            </button>
            <button
              type="button"
              title="Mark it done with nothing after it — the deal then shows as having no next step"
              disabled={p.busy}
              onClick={() => void p.act((ctx) => finishStep(ctx, step)).then(reset)}
            >
              Done, nothing next
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function QuoteCard({ p }: { p: Props }): ReactElement {
  const { book, deal: d } = p;
  const open = outcomeOfDeal(book, d) === "Open";
  const goQuotes = () => p.host.openPlugin("accounting", "cycle/quotes");
  if (!d.quote) {
    if (!open)
      return (
        <div className="sales-card" aria-label="Quote">
          <h3>Quote</h3>
          <p className="muted">No quote was made for this deal.</p>
        </div>
      );
    return (
      <div className="sales-card" aria-label="Quote">
        <h3>No quote yet</h3>
        <button
          type="button"
          className="primary"
          disabled={!!p.quoteBlock}
          title={p.quoteBlock || undefined}
          onClick={() => p.makeQuote(d)}
        >
          Make a quote
        </button>
        <p className="muted">
          When the customer accepts it, this deal is won and the quote goes on to an invoice, with its deposit if it has
          one.
        </p>
      </div>
    );
  }
  const s = book.quotes ? quoteStanding(book.quotes, d.quote) : null;
  if (!s)
    return (
      <div className="sales-card" aria-label="Quote">
        <h3>Quote</h3>
        <p className="muted">
          {d.quote} isn’t in {book.quotes ? "Accounting’s quotes" : "this workspace"} any more.
        </p>
      </div>
    );
  return (
    <div className="sales-card" aria-label="Quote">
      <h3>Quote</h3>
      <p>
        <b>{s.current.key}</b> · {money(s.total)}
        {s.options > 1 ? ` · ${s.options} options` : ""}
        {s.became ? ` · became ${s.became}` : ""}{" "}
        <span className="sales-tag">{s.accepted ? "Accepted" : s.declined ? "Declined" : s.state}</span>
      </p>
      <div className="sales-actions">
        <button type="button" onClick={goQuotes}>
          Open Quotes in Accounting
        </button>
        {s.declined && open && (
          <button type="button" disabled={!!p.quoteBlock} onClick={() => p.makeQuote(d)}>
            Make a new quote
          </button>
        )}
      </div>
      <p className="muted">
        {s.accepted
          ? "They said yes, so this deal is won. Accounting takes it on to an invoice, deposit and all."
          : "Sent and answered in Accounting. When the customer accepts it, this deal is won by itself."}
      </p>
    </div>
  );
}

function LoseForm({ p, close }: { p: Props; close: () => void }): ReactElement {
  const [why, setWhy] = useState(WHY_LOST[0]!);
  const [remark, setRemark] = useState("");
  return (
    <div className="sales-card" role="dialog" aria-label="Why was it lost?">
      <h3>Why was it lost?</h3>
      <div className="sales-filters">
        {WHY_LOST.map((w) => (
          <button key={w} type="button" aria-pressed={why === w} onClick={() => setWhy(w)}>
            {w}
          </button>
        ))}
      </div>
      <input
        aria-label="Anything worth remembering (optional)"
        placeholder="Anything worth remembering (optional)"
        value={remark}
        onChange={(e) => setRemark(e.target.value)}
      />
      <div className="sales-actions">
        <button type="button" onClick={close}>
          Cancel
        </button>
        <button
          type="button"
          className="primary"
          disabled={p.busy}
          onClick={() => void p.act((ctx) => lose(ctx, p.deal, why, remark)).then(close)}
        >
          Mark lost
        </button>
      </div>
    </div>
  );
}

export function DealPage(p: Props): ReactElement {
  const { book, deal: d, today } = p;
  const [editing, setEditing] = useState(false);
  const [losing, setLosing] = useState(false);
  const outcome = outcomeOfDeal(book, d);
  const open = outcome === "Open";
  const lanes = openStages(book);
  const won = wonStage(book);
  const steps = [...lanes, ...(won ? [won] : [])];
  const at = steps.findIndex((s) => s.name.toLowerCase() === d.stage.toLowerCase());
  const step = nextStepOf(stepsByDeal(book).get(d.key));
  const owner = personName(book, d.owner);
  const n = daysInStage(d, today);
  const chance = chanceOf(book, d);
  const close = d.expectedClose;
  const closeLate = open && isDate(close) && (daysBetween(today, close) ?? 0) < 0;
  const dealsTab = p.tables.byShape(SHAPES.deal);
  const notesTab = p.tables.byShape(SHAPES.note);
  const winNo = winRefusal(book, d);
  const loseNo = loseRefusal(book, d);
  return (
    <section className="sales-screen sales-deal" aria-label={`Deal ${d.key}`}>
      <small className="crumbs">
        Kelvra · Sales ›{" "}
        <button type="button" className="link" onClick={p.close}>
          Deals
        </button>{" "}
        › {d.key}
      </small>
      <div className="sales-actions">
        <button type="button" onClick={() => setEditing(!editing)}>
          {editing ? "Done editing" : "Edit the deal"}
        </button>
        <MoreMenu
          items={[
            ...(dealsTab
              ? [{ label: "Open deals as a table", onPick: () => p.host.openTable(dealsTab.info.name) }]
              : []),
            ...(notesTab
              ? [{ label: "Open the notes as a table", onPick: () => p.host.openTable(notesTab.info.name) }]
              : []),
          ]}
        />
      </div>
      {outcome === "Lost" ? (
        <p className="sales-tag">Lost</p>
      ) : (
        <ol className="sales-stepper" aria-label="Stages">
          {steps.map((s, i) => {
            const current = i === at;
            const label = s === won ? "Mark it won" : at >= 0 && i < at ? `Back to ${s.name}` : `Move it to ${s.name}`;
            return (
              <li key={s.name} className={current ? "current" : at >= 0 && i < at ? "done" : ""}>
                <button
                  type="button"
                  aria-current={current ? "step" : undefined}
                  disabled={current || p.busy || (s === won && !!winNo)}
                  title={current ? undefined : s === won && winNo ? winNo : label}
                  aria-label={current ? s.name : label}
                  onClick={() => void p.act((ctx) => (s === won ? win(ctx, d) : moveTo(ctx, d, s.name)))}
                >
                  {s.name}
                </button>
              </li>
            );
          })}
        </ol>
      )}
      <p className="sales-kicker">
        Deal · {customerName(book, d.customer)} · opened {shortDate(d.openedOn)} · {plural(n ?? 0, "day")} in {d.stage}
      </p>
      <h2 className="sales-title">{d.title}</h2>
      <p className="sales-head-note">
        {headNote({ outcome, closedOn: d.closedOn, whyLost: d.whyLost, owner, step, today })}
      </p>
      <div className="sales-figures">
        <div className="sales-figure">
          <b>{money(d.value)}</b>
          <small>
            {d.recurring.toLowerCase() === "monthly"
              ? "a month"
              : d.recurring.toLowerCase() === "yearly"
                ? "a year"
                : "value"}
          </small>
        </div>
        <div className="sales-figure">
          <b>{chance}%</b>
          <small>
            chance · {money(likelyOf(book, d))} likely{d.chance !== null && open ? " · typed" : ""}
          </small>
        </div>
        <div className={`sales-figure${closeLate ? " warn" : ""}`}>
          <b>{open ? (isDate(close) ? shortDate(close) : "—") : shortDate(d.closedOn)}</b>
          <small>
            {open
              ? !isDate(close)
                ? "no close date"
                : closeLate
                  ? "was expected to close"
                  : "expected to close"
              : outcome === "Won"
                ? "won"
                : "lost"}
          </small>
        </div>
      </div>
      <div className="sales-deal-body">
        <div className="sales-card" aria-label="What’s been said">
          <h3>What’s been said</h3>
          {notesTab && <Composer p={p} key={`${d.key}-${p.mode}`} />}
          <Thread p={p} />
        </div>
        <div>
          {editing && (
            <div className="sales-card" aria-label="Everything about it">
              <h3>Everything about it</h3>
              <Fields p={p} />
            </div>
          )}
          {open && <NextStep p={p} />}
          <div className="sales-card" aria-label="The deal">
            <h3>The deal</h3>
            <dl className="sales-facts">
              <dt>Customer</dt>
              <dd>
                {customerName(book, d.customer)}{" "}
                {isProspect(book, d.customer) && <span className="sales-tag">Prospect</span>}
              </dd>
              <dt>Who you talk to</dt>
              <dd>{d.contact || "—"}</dd>
              <dt>Whose</dt>
              <dd>{owner || "nobody yet"}</dd>
              <dt>Came from</dt>
              <dd>{d.cameFrom || "—"}</dd>
              <dt>Value</dt>
              <dd>{money(d.value)}</dd>
              <dt>Recurring</dt>
              <dd>{d.recurring || "One-off"}</dd>
            </dl>
            <button type="button" className="link" onClick={() => setEditing(true)}>
              Change any of it
            </button>
          </div>
          <QuoteCard p={p} />
        </div>
      </div>
      {losing && <LoseForm p={p} close={() => setLosing(false)} />}
      <footer className="sales-foot">
        {open ? (
          <>
            <span>
              Won deals count toward commission —{" "}
              {owner ? `${firstName(owner)}’s, on the next pay run.` : "on the next pay run, for whoever’s deal it is."}
            </span>
            <button
              type="button"
              disabled={!!loseNo || p.busy}
              title={loseNo || undefined}
              onClick={() => setLosing(true)}
            >
              Mark lost…
            </button>
            <button
              type="button"
              className="primary"
              disabled={!!winNo || p.busy}
              title={winNo || undefined}
              onClick={() => void p.act((ctx) => win(ctx, d))}
            >
              Mark won
            </button>
          </>
        ) : (
          <>
            <span>
              {outcome === "Won" ? `Won ${shortDate(d.closedOn)}.` : `Lost ${shortDate(d.closedOn)} — ${d.whyLost}.`}
              {lanes[0] ? ` Reopening puts it back on the board in ${lanes[0].name}.` : ""}
            </span>
            <button type="button" disabled={p.busy} onClick={() => void p.act((ctx) => reopen(ctx, d))}>
              Reopen
            </button>
          </>
        )}
      </footer>
    </section>
  );
}
