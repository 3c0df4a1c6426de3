// The reports screen: seven reports over a period, drill-down, PDF and CSV, the whole set, and payment reminders.
import { useEffect, useState, type ReactElement } from "react";
import { api } from "../../api";
import { errorText, shellCall, SHELL } from "../../api/bridge";
import type { DatasetInfo } from "../../base/table";
import { centsGrouped, centsText } from "../../money/cents";
import { TrendChart } from "../frame/pieces/TrendChart";
import { basisWords } from "../shared/statements";
import { statementCsv } from "../shared/statements";
import { type LedgerAccount, type LedgerTotals, detailFrom, totalsFrom } from "../shared/statements";
import { reportDocument, reportHead, statementTable } from "../shared/statements";
import { balanceSheet, profitAndLoss, type StatementLine } from "../shared/statements";
import type { Books } from "./books";
import { SHAPE } from "./declaration";
import type { PartyNames } from "./docs";
import { onReminder, takeReminder } from "./reminders";
import { dayBefore, today } from "./helpers";
import {
  type AgedRow,
  type ReportId,
  BUCKET_ORDER,
  REPORTS,
  ageingCsv,
  ageingDocument,
  amendedNotice,
  asAt,
  bucketText,
  cashMovement,
  countedLines,
  drillAccount,
  draftsNotice,
  fileBase,
  ledgerDocument,
  monthsOf,
  periodText,
  reportOf,
  savedSentence,
  sidesOf,
  trialLines,
} from "./reports";
import {
  type Cashed,
  type Reminder,
  cashTotals,
  draftReminder,
  ledgerForExport,
  sendReminder,
  untracedNote,
  wholeSetSentence,
  writeLedgerCsv,
  writeWholeSet,
} from "./reportFiles";
import { bestEffort } from "../../api/bestEffort";

/** What the screen keeps while the app is mounted. */
export interface Kept {
  from: string;
  to: string;
  basis: string;
  reminded: Record<string, string>;
}
export const keptPeriod = (t = today()): Kept => ({
  from: `${t.slice(0, 8)}01`,
  to: t,
  basis: "accrual",
  reminded: {},
});

interface Loaded {
  lines: StatementLine[];
  totals: LedgerTotals | null;
  detail: LedgerAccount[];
  aged: AgedRow[];
  cashed: Cashed | null;
  missing: string;
}
const EMPTY: Loaded = { lines: [], totals: null, detail: [], aged: [], cashed: null, missing: "" };

export interface ReportsProps {
  books: Books;
  tables: DatasetInfo[];
  /** Customers' and vendors' names, as the app holds them. */
  names: PartyNames;
  say: (t: string) => void;
  tab: string;
  setTab: (t: string) => void;
  kept: Kept;
}

export function Reports({ books, tables, names, say, tab: first, setTab, kept }: ReportsProps): ReactElement {
  const [tab, choose] = useState<ReportId>(reportOf(first).id);
  const [from, setFrom] = useState(kept.from);
  const [to, setTo] = useState(kept.to);
  const [basis, setBasis] = useState(kept.basis);
  const [data, setData] = useState<Loaded>(EMPTY);
  const [loading, setLoading] = useState(false);
  const [only, setOnly] = useState("");
  const [months, setMonths] = useState<{ label: string; inc: bigint; out: bigint }[]>([]);
  const [writing, setWriting] = useState(false);
  const [reminder, setReminder] = useState<Reminder | null>(null);
  const [body, setBody] = useState("");
  const [reminded, setReminded] = useState(kept.reminded);
  Object.assign(kept, { from, to, basis, reminded });
  const pick = (id: ReportId) => (choose(id), setTab(id));
  const offered = !!books.ledger && !!books.chart && !!books.info(SHAPE.payment);
  const cash = basis === "cash" && offered;
  const r = reportOf(tab);

  useEffect(() => {
    if (!books.ledger || !books.chart) return;
    let live = true;
    setLoading(true);
    setData(EMPTY);
    void (async () => {
      const out: Loaded = { ...EMPTY };
      try {
        if (tab === "ar" || tab === "ap") {
          const spec = tab === "ar" ? books.ar : books.ap;
          if (!spec) out.missing = "There's nowhere to read that from yet — set up bills and payments first.";
          else out.aged = (await api.ledgerAging(spec, to)) as AgedRow[];
        } else if (tab === "detail") {
          out.detail = detailFrom(await api.ledgerDetail(books.ledger, books.chart, from, to));
          out.totals = totalsFrom(await api.ledgerReport(books.ledger, books.chart, from, to));
        } else if (tab === "balance") {
          out.totals = totalsFrom(await api.ledgerReport(books.ledger, books.chart, "", to));
          out.lines = balanceSheet(out.totals);
        } else {
          const answer = await api.ledgerReport(books.ledger, books.chart, from, to);
          out.totals = totalsFrom(answer);
          if (tab === "trial") out.lines = trialLines(out.totals, sidesOf(answer));
          else if (tab === "pl") {
            if (cash) {
              out.cashed = await cashTotals(books, tables, from, to, out.totals);
              out.lines = out.cashed ? profitAndLoss(out.cashed.totals) : [];
            } else out.lines = profitAndLoss(out.totals);
          } else {
            let prior: LedgerTotals | null = null;
            try {
              prior = from ? totalsFrom(await api.ledgerReport(books.ledger, books.chart, "", dayBefore(from))) : null;
            } catch {
              prior = null;
            }
            out.lines = cashMovement(out.totals, prior);
          }
        }
      } catch (e) {
        if (live) say(errorText(e));
      }
      if (live) (setData(out), setLoading(false));
    })();
    return () => {
      live = false;
    };
  }, [tab, from, to, cash, books.ledger, books.chart, books.ar, books.ap]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: books, say, tables are read as they stand then

  // The month chart: accrual profit and loss over 2 to 36 months.
  useEffect(() => {
    setMonths([]);
    if (tab !== "pl" || cash || !books.ledger || !books.chart) return;
    const ms = monthsOf(from, to);
    if (!ms.length) return;
    let live = true;
    void (async () => {
      const got: { label: string; inc: bigint; out: bigint }[] = [];
      for (const m of ms) {
        let inc = 0n;
        let out = 0n;
        try {
          const t = totalsFrom(await api.ledgerReport(books.ledger, books.chart, m.from, m.to));
          for (const a of t.accounts) {
            if (/income/i.test(a.kind)) inc += a.balance;
            else if (/expense/i.test(a.kind)) out += a.balance;
          }
        } catch {
          /* a month that fails counts as nothing */
        }
        got.push({ label: m.from.slice(0, 7), inc, out });
      }
      if (live) setMonths(got);
    })();
    return () => {
      live = false;
    };
  }, [tab, from, to, cash, books.ledger, books.chart]);

  const period = periodText(tab, from, to, tab === "pl" && offered ? basisWords(cash ? "cash" : "accrual") : undefined);
  const base = fileBase(tab, cash ? "cash" : "accrual", to);
  const ar = tab === "ar";
  const partyNames = ar ? names.ar : names.ap;
  const detail = only ? data.detail.filter((a) => a.account === only) : data.detail;
  const nothing =
    loading || (tab === "ar" || tab === "ap" ? !!data.missing : tab === "detail" ? false : data.lines.length === 0);

  const html = async (): Promise<string | null> => {
    if (tab === "ar" || tab === "ap") return ageingDocument(r.label, books.books, period, data.aged, ar, partyNames);
    if (tab === "detail") {
      const gl = await ledgerForExport(books, from, to);
      if (gl.refusal) {
        say(gl.refusal);
        return null;
      }
      return ledgerDocument(
        books.books,
        period,
        data.totals?.amended ?? [],
        only ? gl.accounts.filter((a) => a.account === only) : gl.accounts,
        new Map(),
      );
    }
    const head = reportHead(r.label, books.books, period, data.totals?.amended ?? []);
    return reportDocument(r.label, head, statementTable(data.lines, tab === "trial"));
  };
  const pdf = async () => {
    try {
      const h = await html();
      if (h) await api.makePdf(base, h);
    } catch (e) {
      say(errorText(e));
    }
  };
  const csv = async () => {
    try {
      const ask = async () =>
        (await shellCall(SHELL.save, {
          title: "Save",
          defaultPath: `${base}.csv`,
          filters: [{ name: "CSV", extensions: ["csv"] }],
        })) as string | null;
      if (tab === "detail") {
        const path = await ask();
        if (!path) return;
        const gl = await writeLedgerCsv(books, from, to, path, only);
        return say(gl.refusal || savedSentence(gl.rows, path));
      }
      const [text, n] =
        tab === "ar" || tab === "ap"
          ? [ageingCsv(data.aged, ar, partyNames), data.aged.length]
          : [statementCsv(data.lines, tab === "trial"), countedLines(data.lines)];
      const path = await ask();
      if (!path) return;
      await api.writeTextFile(path, text);
      say(savedSentence(n, path));
    } catch (e) {
      say(errorText(e));
    }
  };
  const wholeSet = async () => {
    const v: unknown = await bestEffort(
      "asking where the files go",
      shellCall(SHELL.open, { title: "Where should the files go?", directory: true, multiple: false }),
    );
    const folder = typeof v === "string" ? v : Array.isArray(v) && typeof v[0] === "string" ? v[0] : "";
    if (!folder) return;
    setWriting(true);
    try {
      say(
        wholeSetSentence(
          folder,
          await writeWholeSet({ books, tables, folder, from, to, basis: cash ? "cash" : "accrual", names }),
        ),
      );
    } catch (e) {
      say(errorText(e));
    } finally {
      setWriting(false);
    }
  };
  const remind = async (row: AgedRow) => {
    try {
      const d = await draftReminder(books, tables, row, names.ar.get(row.party) || row.party, to);
      if (typeof d === "string") return say(d);
      setReminder(d);
      setBody(d.body);
    } catch (e) {
      say(errorText(e));
    }
  };
  // A reminder "Chase" or "Send a reminder" wrote opens here in the panel, once, whether it was written before
  // this screen opened or while it shows.
  useEffect(() => {
    if (tab !== "ar") return;
    const open = () => {
      const r = takeReminder();
      if (r)
        void remind({
          document: r.document,
          party: r.customer,
          date: "",
          total: Number(r.total),
          paid: 0,
          credited: 0,
          outstanding: Number(r.outstanding),
          days: 0,
          bucket: "",
        });
    };
    open();
    return onReminder(open);
  }, [tab]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: remind is read as it stands then
  const send = async () => {
    if (!reminder) return;
    try {
      await sendReminder(reminder, body);
      const now = new Date().toISOString().slice(11, 16);
      setReminded((m) => ({ ...m, [reminder.invoice]: now }));
      setReminder(null);
      say(`Reminder sent to ${reminder.to} about ${reminder.invoice}, with the invoice attached.`);
    } catch (e) {
      say(errorText(e));
    }
  };

  const notices = [amendedNotice(data.totals?.amended ?? []), draftsNotice(data.totals?.unposted ?? 0)].filter(Boolean);
  return (
    <div className="acct-screen acct-reports">
      <div className="acct-head">
        <small className="crumbs">Kelvra · Accounting › Reports</small>
        <div className="acct-head-buttons">
          <button type="button" title="Save the figures as a spreadsheet" disabled={nothing} onClick={() => void csv()}>
            CSV
          </button>
          <button type="button" title="Open it as a PDF" disabled={nothing} onClick={() => void pdf()}>
            PDF
          </button>
          <button
            type="button"
            title="Every report for this period, into one folder — the set an accountant asks for"
            disabled={writing || !books.ledger}
            onClick={() => void wholeSet()}
          >
            {writing ? "Writing…" : "Save the whole set"}
          </button>
        </div>
        <div className="acct-buttons">
          {!asAt(tab) && (
            <label>
              From <input type="date" aria-label="From" value={from} onChange={(e) => setFrom(e.target.value)} />
            </label>
          )}
          <label>
            {asAt(tab) ? "As at" : "To"}{" "}
            <input
              type="date"
              aria-label={asAt(tab) ? "As at" : "To"}
              value={to}
              onChange={(e) => setTo(e.target.value)}
            />
          </label>
          {tab === "pl" && offered && (
            <span
              className="acct-pills"
              title="Accrual counts income when you invoice it; cash counts it when the money lands"
            >
              <button type="button" className={!cash ? "is-on" : undefined} onClick={() => setBasis("accrual")}>
                Accrual
              </button>
              <button type="button" className={cash ? "is-on" : undefined} onClick={() => setBasis("cash")}>
                Cash
              </button>
            </span>
          )}
        </div>
        <small className="kicker">{period}</small>
        <h1>{r.label}</h1>
        <nav className="acct-tabs" role="tablist">
          {REPORTS.map((x) => (
            <button
              type="button"
              role="tab"
              key={x.id}
              aria-selected={x.id === tab}
              className={x.id === tab ? "is-on" : undefined}
              onClick={() => (pick(x.id), setOnly(""))}
            >
              {x.label}
            </button>
          ))}
        </nav>
      </div>
      <div className="acct-cols">
        <div className="acct-middle">
          {notices.map((n) => (
            <p key={n} className="acct-warn">
              {n}
            </p>
          ))}
          {tab === "pl" && cash && loading && <p className="muted">Working out what was actually settled…</p>}
          {tab === "pl" && cash && data.cashed && data.cashed.untraced !== 0n && (
            <p className="acct-warn">{untracedNote(data.cashed)}</p>
          )}
          {tab === "pl" && cash && (
            <p className="muted">
              The month-by-month chart is on the accrual basis, so it isn’t shown here — the figures below are the cash
              ones.
            </p>
          )}
          {tab === "pl" && !cash && months.length > 1 && months.some((m) => m.inc !== 0n || m.out !== 0n) && (
            <TrendChart
              points={months.map((m) => ({
                label: m.label,
                bars: [Number(m.inc) / 100, Math.abs(Number(m.out)) / 100],
                line: Number(m.inc - m.out) / 100,
              }))}
              bars={[
                { label: "income", color: "#1a7f4b" },
                { label: "expenses", color: "#be123c" },
              ]}
              line={{ label: "net profit", color: "#2b6cb0" }}
              format={(v) => centsGrouped(BigInt(Math.round(v * 100)))}
              height={190}
              caption={`Income, expenses and net profit by month, ${from} to ${to}`}
            />
          )}
          {(tab === "ar" || tab === "ap") && (
            <Ageing
              rows={data.aged}
              ar={ar}
              names={partyNames}
              missing={data.missing}
              reminded={reminded}
              remind={(row) => void remind(row)}
            />
          )}
          {tab === "detail" && (
            <>
              {only && (
                <p>
                  Showing {only} only.{" "}
                  <button type="button" className="link" onClick={() => setOnly("")}>
                    Show every account
                  </button>
                </p>
              )}
              {!loading && detail.length === 0 && <p className="muted">Nothing posted in this period.</p>}
              {detail.map((a) => (
                <LedgerBlock key={a.account} a={a} />
              ))}
            </>
          )}
          {["trial", "pl", "balance", "cash"].includes(tab) && (
            <StatementView
              lines={data.lines}
              two={tab === "trial"}
              drill={(acc) => {
                setOnly(acc);
                pick("detail");
              }}
            />
          )}
        </div>
        <div className="acct-right">
          <div className="acct-card">
            <h3>What this one answers</h3>
            <p className="muted">{r.answers}</p>
          </div>
          {tab === "pl" && offered && (
            <div className="acct-card">
              <h3>{basisWords(cash ? "cash" : "accrual")}</h3>
              <p className="muted">
                {cash
                  ? "Income counted when the money arrived and costs when the money left. Unpaid invoices and unpaid bills are NOT in these figures."
                  : "Income counted when it was invoiced and costs when the bill arrived, whether or not the money has moved yet."}
              </p>
              <p className="muted">
                The balance sheet, the trial balance and the general ledger stay on the accrual basis, as the ledger
                records them. Only this one has a basis to choose.
              </p>
            </div>
          )}
          <div className="acct-card">
            <h3>
              Take it away <small>written to a folder</small>
            </h3>
            <div className="acct-buttons">
              <button type="button" disabled={nothing} onClick={() => void pdf()}>
                This one as a PDF
              </button>
              <button type="button" disabled={nothing} onClick={() => void csv()}>
                This one as a CSV
              </button>
              <button type="button" disabled={writing || !books.ledger} onClick={() => void wholeSet()}>
                Save the whole set
              </button>
            </div>
            <p className="muted">
              Every report for this period into one folder, with a read-me on top carrying the period and every caveat —
              the set an accountant asks for.
            </p>
          </div>
        </div>
      </div>
      {reminder && (
        <div className="acct-veil">
          <div className="acct-dialog" role="dialog" aria-label={`Reminder about ${reminder.invoice}`}>
            <h2>Reminder about {reminder.invoice}</h2>
            <p className="muted">
              To {reminder.to} · subject "{reminder.subject}" · the invoice goes with it as a PDF.
            </p>
            <textarea aria-label="Reminder" rows={12} value={body} onChange={(e) => setBody(e.target.value)} />
            <div className="acct-buttons">
              <button type="button" className="primary" onClick={() => void send()}>
                Send it
              </button>
              <button type="button" onClick={() => setReminder(null)}>
                Cancel
              </button>
            </div>
            <p className="muted">Nothing is sent until you press it, and nothing sends itself later.</p>
          </div>
        </div>
      )}
    </div>
  );
}

function StatementView({
  lines,
  two,
  drill,
}: {
  lines: StatementLine[];
  two: boolean;
  drill: (account: string) => void;
}): ReactElement {
  const fig = (v: bigint | undefined) => (v === undefined ? "" : centsGrouped(v));
  return (
    <table className="acct-lines acct-statement">
      <thead>
        <tr>
          <th>Account</th>
          {two ? (
            <>
              <th className="num">Debit</th>
              <th className="num">Credit</th>
            </>
          ) : (
            <th className="num">Amount</th>
          )}
        </tr>
      </thead>
      <tbody>
        {lines.map((l, i) => {
          const acc = drillAccount(l.label);
          const cls = l.note
            ? "is-note acct-warn"
            : l.heading
              ? "is-heading"
              : l.total
                ? "is-total"
                : l.subtotal
                  ? "is-subtotal"
                  : "";
          return (
            <tr key={i} className={cls}>
              <td style={{ paddingLeft: 12 + 18 * (l.depth ?? 0) }}>
                {acc ? (
                  <button
                    type="button"
                    className="link"
                    title="See the postings behind this"
                    onClick={() => drill(acc)}
                  >
                    {l.label}
                  </button>
                ) : (
                  l.label
                )}
              </td>
              <td className="num">{fig(l.value)}</td>
              {two && <td className="num">{fig(l.value2)}</td>}
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

function LedgerBlock({ a }: { a: LedgerAccount }): ReactElement {
  const m = (c: bigint) => centsText(c);
  return (
    <div className="acct-card">
      <h3>
        {a.account} {a.name} <small>{a.kind}</small>
      </h3>
      <table className="acct-lines">
        <thead>
          <tr>
            <th>Date</th>
            <th>Entry</th>
            <th>What for</th>
            <th className="num">Debit</th>
            <th className="num">Credit</th>
            <th className="num">Balance</th>
          </tr>
        </thead>
        <tbody>
          <tr>
            <td colSpan={5}>Brought forward</td>
            <td className="num">{m(a.opening)}</td>
          </tr>
          {a.rows.map((r, i) => (
            <tr key={i}>
              <td>{r.date}</td>
              <td>{r.entry}</td>
              <td>
                {r.source && <span className="acct-source">{r.source} </span>}
                {r.memo}
              </td>
              <td className="num">{r.debit ? m(r.debit) : ""}</td>
              <td className="num">{r.credit ? m(r.credit) : ""}</td>
              <td className="num">{m(r.running)}</td>
            </tr>
          ))}
          <tr className="is-total">
            <td colSpan={5}>Carried forward</td>
            <td className="num">{m(a.closing)}</td>
          </tr>
        </tbody>
      </table>
    </div>
  );
}

interface AgeingProps {
  rows: AgedRow[];
  ar: boolean;
  names: Map<string, string>;
  missing: string;
  reminded: Record<string, string>;
  remind: (r: AgedRow) => void;
}

function Ageing({ rows, ar, names, missing, reminded, remind }: AgeingProps): ReactElement {
  if (missing) return <p className="muted">{missing}</p>;
  if (rows.length === 0) return <p className="muted">Nothing outstanding. Everything raised has been settled.</p>;
  const total = rows.reduce((s, r) => s + BigInt(r.outstanding), 0n);
  const by = new Map<string, bigint>();
  for (const r of rows) by.set(r.bucket, (by.get(r.bucket) ?? 0n) + BigInt(r.outstanding));
  return (
    <>
      <table className="acct-lines acct-ageing">
        <thead>
          <tr>
            <th>{ar ? "Invoice" : "Bill"}</th>
            <th>{ar ? "Customer" : "Vendor"}</th>
            <th>Date</th>
            <th className="num">Outstanding</th>
            <th className="num">Days</th>
            <th>Age</th>
            {ar && <th />}
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.document} data-doc={r.document}>
              <td>{r.document}</td>
              <td>{names.get(r.party) || r.party}</td>
              <td>{r.date}</td>
              <td className="num">{centsGrouped(BigInt(r.outstanding))}</td>
              <td className="num">{r.days}</td>
              <td>{bucketText(r.bucket)}</td>
              {ar && (
                <td>
                  {reminded[r.document] ? (
                    <small className="muted">reminded {reminded[r.document]}</small>
                  ) : (
                    <button type="button" onClick={() => remind(r)}>
                      Remind
                    </button>
                  )}
                </td>
              )}
            </tr>
          ))}
          <tr className="is-total">
            <td colSpan={3}>Total outstanding</td>
            <td className="num">{centsGrouped(total)}</td>
            <td colSpan={ar ? 3 : 2} />
          </tr>
        </tbody>
      </table>
      <h3>What's outstanding, by age</h3>
      <div className="acct-figures">
        {BUCKET_ORDER.filter((b) => by.has(b)).map((b) => (
          <span key={b}>
            <b>{centsGrouped(by.get(b)!)}</b> {bucketText(b)}
          </span>
        ))}
      </div>
    </>
  );
}
