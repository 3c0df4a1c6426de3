// The invoices board: what's owed and how late, whom to chase with a reminder, what falls due, money in and the month chart.
import { useEffect, useState, type ReactElement } from "react";
import { errorText } from "../../api/bridge";
import type { DatasetInfo } from "../../base/table";
import { centsGrouped } from "../../money/cents";
import { type DoneNotBilled } from "./billing";
import { BoardView } from "./BoardView";
import type { Cond } from "../frame/shapes";
import { type Crm } from "./crm";
import {
  type InvoiceCols,
  type Reminder,
  draftReminder,
  nameShown,
  readInvoicesBoard,
  sendReminder,
} from "./invoiceReads";
import {
  BUCKETS,
  BUCKET_COLORS,
  CHASE_SHOWN,
  NOTHING_OWED,
  type BoardInvoice,
  type InvoicesFigures,
  bucketConds,
  chartStep,
  invoicesFigures,
} from "./invoicesBoard";
import { doneCard } from "./ticketsBoard";
import { FinishedJobsCard } from "./FinishedJobsCard";
import { monthDay } from "../../base/dates";

interface Props {
  crm: Crm;
  tables: readonly DatasetInfo[];
  today: string;
  stamp: number;
  done: readonly DoneNotBilled[];
  ticketsSection: string;
  narrow: (conds: Cond[], view?: string) => void;
  open: (section: string, key: string, label: string) => void;
  say: (t: string) => void;
}

const n = (k: number, one: string, many = `${one}s`) => `${k.toLocaleString("en-US")} ${k === 1 ? one : many}`;

/** A chase row's amount: the owed, and "of" the total "left" when part was paid. */
export const owedText = (i: BoardInvoice): string =>
  i.owed !== i.total ? `${centsGrouped(i.owed)} of ${centsGrouped(i.total)} left` : centsGrouped(i.owed);

export function InvoicesBoard(p: Props): ReactElement {
  const [f, setF] = useState<InvoicesFigures | null>(null);
  const [cols, setCols] = useState<InvoiceCols | null>(null);
  const [payments, setPayments] = useState(false);
  const [remind, setRemind] = useState<BoardInvoice | null>(null);
  // A read that failed is said, never drawn as nothing owed.
  const [failed, setFailed] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    readInvoicesBoard(p.crm, p.tables, p.today)
      .then(async (d) => ({
        d,
        f: await nameShown(p.crm, invoicesFigures(d.invoices, d.payments, p.today, d.invoiced, d.collected)),
      }))
      .then(
        ({ d, f }) => {
          if (!live) return;
          setFailed(null);
          setF(f);
          setCols(d.cols);
          setPayments(d.payments !== null);
        },
        (e: unknown) => {
          if (!live) return;
          setF(null);
          setFailed(errorText(e));
        },
      );
    return () => {
      live = false;
    };
  }, [p.crm, p.tables, p.today, p.stamp]);
  if (failed) return <p role="alert">Couldn't add up the invoices: {failed}</p>;
  if (!f) return <p className="muted">Adding it up…</p>;
  const section = p.crm.tables.find((x) => x.declared === "Invoices")?.t.name ?? "Invoices";
  if (f.empty)
    return (
      <div className="bd">
        <header className="bd-head">
          <small className="muted">Owed to you</small>
          <strong className="bd-big">0.00</strong>
          <span className="muted">{NOTHING_OWED}</span>
        </header>
        <FinishedJobsCard stamp={p.stamp} invoices={section} open={p.open} say={p.say} />
        {p.done.length > 0 && (
          <BoardView
            board={{ eyebrow: "", big: "", sub: "", grid: [[doneCard(p.done, p.ticketsSection)]] }}
            slice={() => undefined}
            open={p.open}
          />
        )}
      </div>
    );
  const largest = Math.max(...f.months.map((m) => Math.max(Number(m.invoiced), Number(m.collected)))) / 100;
  const step = chartStep(largest);
  const scale = step * 3;
  const totalCents = f.buckets.reduce((s, b) => s + b.cents, 0n);
  const press = (i: number) => cols && p.narrow(bucketConds(i, p.today, cols.due, cols.tracked, cols.stage));
  return (
    <div className="bd">
      <header className="bd-head">
        <small className="muted">Owed to you</small>
        <strong className="bd-big">{centsGrouped(f.owed)}</strong>
        <span className="muted">
          {n(f.customers, "customer")}
          {f.overdue ? ` · ${n(f.overdue, "invoice")} overdue` : " · nothing overdue"}
        </span>
      </header>
      <section className="crm-card bd-slices" aria-label="How late">
        <h4>
          How late <small className="muted">press a slice to show just those</small>
        </h4>
        <div className="bd-track bd-slice-bar">
          {f.buckets.map((b, i) =>
            b.cents > 0n ? (
              <button
                type="button"
                key={b.label}
                title={`${b.label}: ${centsGrouped(b.cents)}, ${n(b.count, "invoice")} — show them`}
                style={{ width: `${(Number(b.cents) / Number(totalCents)) * 100}%`, background: BUCKET_COLORS[i] }}
                onClick={() => press(i)}
              />
            ) : null,
          )}
        </div>
        <div className="crm-pills">
          {f.buckets.map((b, i) => (
            <button type="button" key={b.label} disabled={!b.count} onClick={() => press(i)}>
              <span className="bd-dot" style={{ background: BUCKET_COLORS[i] }} /> {BUCKETS[i]} {centsGrouped(b.cents)}
            </button>
          ))}
        </div>
      </section>
      <div className="bd-grid">
        <section className="crm-card" aria-label="Chase these">
          <h4>
            Chase these <small className="muted">overdue, oldest first</small>
          </h4>
          {!f.chase.length && <p className="muted">Nothing is overdue.</p>}
          <ul className="bd-rows">
            {f.chase.slice(0, CHASE_SHOWN).map((i) => (
              <li key={i.key}>
                <span className="bd-row-name">
                  <button type="button" className="link" onClick={() => p.open(section, i.key, i.key)}>
                    {i.customerName}
                  </button>
                  <small className="muted">
                    {" "}
                    {i.key} · {owedText(i)} · due {monthDay(i.due)} · {n(i.late, "day")}
                  </small>
                </span>
                <button type="button" onClick={() => setRemind(i)}>
                  Send a reminder
                </button>
              </li>
            ))}
          </ul>
          {f.chase.length > CHASE_SHOWN && (
            <small className="muted">and {f.chase.length - CHASE_SHOWN} more in the list</small>
          )}
        </section>
        <section className="crm-card" aria-label="Coming up">
          <h4>
            Coming up <small className="muted">due in the next 7 days</small>
          </h4>
          {!f.coming.length && <p className="muted">Nothing falls due this week.</p>}
          <ul className="bd-rows">
            {f.coming.slice(0, 5).map((i) => (
              <li key={i.key}>
                {i.key} due {monthDay(i.due)}{" "}
                <small className="muted">{i.inDays === 0 ? "today" : `in ${n(i.inDays, "day")}`}</small>{" "}
                <span className="num">{centsGrouped(i.owed)}</span>
              </li>
            ))}
          </ul>
        </section>
        <section className="crm-card" aria-label="Lately">
          <h4>Lately</h4>
          {payments && !f.lately.length && <p className="muted">No money in over the last two weeks.</p>}
          <ul className="bd-rows">
            {f.lately.map((x, i) => (
              <li key={i}>
                {x.customer} paid {x.invoice} <small className="muted">{x.date}</small>{" "}
                <span className="num">+{centsGrouped(x.cents)}</span>
              </li>
            ))}
          </ul>
          {f.neverSent.length > 0 && (
            <p>
              {n(f.neverSent.length, "invoice")} never sent{" "}
              <small className="muted">issued and owed, but nothing went to the customer</small>{" "}
              <button type="button" onClick={() => p.narrow([], "Never sent")}>
                {f.neverSent.length === 1 ? "Show it" : "Show them"}
              </button>
            </p>
          )}
        </section>
      </div>
      <section className="crm-card" aria-label="Chart">
        <h4>
          {payments ? "Invoiced and collected" : "Invoiced"} <small className="muted">by month</small>
        </h4>
        <svg
          viewBox="0 0 640 140"
          className="bd-chart"
          role="img"
          aria-label={payments ? "Invoiced and collected by month" : "Invoiced by month"}
        >
          {[0, 1, 2, 3].map((g) => (
            <line key={g} x1="0" x2="640" y1={120 - (g * 110) / 3} y2={120 - (g * 110) / 3} stroke="#e5e7eb" />
          ))}
          {f.months.map((m, i) => {
            const h = (c: bigint) => (Number(c) / 100 / scale) * 110;
            const x = 20 + i * 105;
            return (
              <g key={m.month}>
                <rect x={x} y={120 - h(m.invoiced)} width={24} height={h(m.invoiced)} fill="#3b6ef5">
                  <title>{`${m.label} ${centsGrouped(m.invoiced)}`}</title>
                </rect>
                {payments && (
                  <rect x={x + 26} y={120 - h(m.collected)} width={24} height={h(m.collected)} fill="#10b981" />
                )}
                <text x={x} y={135} fontSize="10">
                  {m.label}
                </text>
              </g>
            );
          })}
        </svg>
      </section>
      <FinishedJobsCard stamp={p.stamp} invoices={section} open={p.open} say={p.say} />
      {p.done.length > 0 && (
        <BoardView
          board={{ eyebrow: "", big: "", sub: "", grid: [[doneCard(p.done, p.ticketsSection)]] }}
          slice={() => undefined}
          open={p.open}
        />
      )}
      {remind && (
        <ReminderDialog
          crm={p.crm}
          tables={p.tables}
          invoice={remind}
          today={p.today}
          say={p.say}
          close={() => setRemind(null)}
        />
      )}
    </div>
  );
}

function ReminderDialog(p: {
  crm: Crm;
  tables: readonly DatasetInfo[];
  invoice: BoardInvoice;
  today: string;
  say: (t: string) => void;
  close: () => void;
}): ReactElement {
  const [r, setR] = useState<Reminder | string | null>(null);
  const [subject, setSubject] = useState("");
  const [body, setBody] = useState("");
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    draftReminder(p.crm, p.tables, p.invoice, p.today).then(
      (x) => {
        if (!live) return;
        setR(x);
        if (typeof x !== "string") {
          setSubject(x.subject);
          setBody(x.body);
        }
      },
      (e: unknown) => live && setR(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [p.crm, p.tables, p.invoice, p.today]);
  useEffect(() => {
    const k = (e: KeyboardEvent) => e.key === "Escape" && !busy && p.close();
    window.addEventListener("keydown", k);
    return () => window.removeEventListener("keydown", k);
  }, [busy, p]);
  const send = async () => {
    if (!r || typeof r === "string") return;
    setBusy(true);
    try {
      p.say(await sendReminder(r, subject, body));
      p.close();
    } catch (e) {
      p.say(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="crm-overlay">
      <div className="crm-dialog" role="dialog" aria-label={`Reminder about ${p.invoice.key}`}>
        <h3>Reminder about {p.invoice.key}</h3>
        {r === null ? (
          <p className="muted">Writing it…</p>
        ) : typeof r === "string" ? (
          <p>{r}</p>
        ) : (
          <>
            <p className="muted">To {r.to} · the invoice goes with it as a PDF.</p>
            <label>
              Subject
              <input aria-label="Subject" value={subject} onChange={(e) => setSubject(e.target.value)} />
            </label>
            <label>
              Message
              <textarea aria-label="Message" rows={10} value={body} onChange={(e) => setBody(e.target.value)} />
            </label>
            <small className="muted">Nothing is sent until you press Send, and nothing sends itself later.</small>
          </>
        )}
        <div className="dialog-bar">
          {r === null || typeof r === "string" ? (
            <button type="button" onClick={p.close}>
              Close
            </button>
          ) : (
            <>
              <button type="button" onClick={p.close} disabled={busy}>
                Cancel
              </button>
              <button type="button" className="primary" disabled={busy} onClick={() => void send()}>
                {busy ? "Sending…" : "Send"}
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
