// The overview screen: the head figures, what to do, the steps, what is waiting, six months, who owes, the books, statements.
import { leadInitials } from "../../base/words";
import { useEffect, useMemo, useState, type ReactElement } from "react";
import { ActionTiles } from "../frame/pieces/ActionTiles";
import { TrendChart } from "../frame/pieces/TrendChart";
import { Icon } from "../../ui/icons";
import type { Books } from "./books";
import {
  derive,
  overviewTitle,
  owers,
  readFigures,
  todos,
  type Derived,
  type Figures,
  type Todo,
  type TodoAct,
} from "./figures";
import { grouped, today } from "./helpers";
import { StepsList, type Step } from "./papers";
import { SHAPE } from "./declaration";

export interface OverviewActions {
  report: (which: string) => void;
  go: (screen: string) => void;
  openApp: (app: string, screen: string) => void;
  postAll: () => void;
  newEntry: () => void;
  opening: () => void;
  closing: () => void;
  newDocument: (tab: string) => void;
  step: (id: string) => void;
}

export interface OverviewProps {
  books: Books;
  busy: boolean;
  steps: Step[];
  signed: { key: string; who: string }[];
  payRuns: { approved: number; toApprove: number } | null;
  taxFilings: number | null;
  names: ReadonlyMap<string, string>;
  mayReplace: boolean;
  importBooks: () => void;
  tablesKey: string;
  act: OverviewActions;
}

const HUES = ["#1a7f4b", "#2b6cb0", "#b45309", "#6d28d9", "#be123c", "#0369a1"];
const hue = (name: string) => HUES[[...name].reduce((s, c) => s + c.charCodeAt(0), 0) % HUES.length]!;

export function Overview(p: OverviewProps): ReactElement {
  const { books, act } = p;
  const [figures, setFigures] = useState<Figures | null>(null);
  const bankInfo = books.bank ? books.info(SHAPE.bankTxn) : undefined;
  useEffect(() => {
    if (!books.ledger || !books.chart) return;
    let live = true;
    readFigures({
      ledger: books.ledger,
      chart: books.chart,
      ar: books.ar,
      ap: books.ap,
      bank: books.bank && bankInfo ? { id: bankInfo.id, state: books.bank.state } : null,
      recurring: books.recurring,
      today: today(),
    }).then((f) => live && setFigures(f));
    return () => {
      live = false;
    };
  }, [p.tablesKey, books.ledger, books.chart, books.ar, books.ap, books.bank, books.recurring, bankInfo?.id]); // eslint-disable-line react-hooks/exhaustive-deps -- runs only when its listed values change: bankInfo is read as it stands then
  const d: Derived | null = useMemo(() => (figures ? derive(figures) : null), [figures]);
  const closed = books.lock.closed_through;
  const queued = books.queue.length;
  const list: Todo[] | null =
    d && figures
      ? todos({
          derived: d,
          figures,
          queued,
          signed: p.signed,
          quotesReachable: !!books.info(SHAPE.estimate),
          payRuns: p.payRuns,
          taxFilings: p.taxFilings,
        })
      : null;
  const goTodo = (a: TodoAct) =>
    ({
      ar: () => act.report("ar"),
      quotes: () => act.go("cycle/quotes"),
      post: act.postAll,
      bank: () => act.go("bank"),
      recurring: () => act.go("cycle/recurring"),
      ledger: () => act.go("ledger"),
      payroll: () => act.openApp("payroll", "runs"),
      taxes: () => act.openApp("taxes", p.taxFilings ? "filed" : "due"),
    })[a]();
  const tiles = [
    { icon: <Icon name="invoice" />, label: "Raise an invoice", onGo: () => act.newDocument("invoices") },
    {
      icon: <Icon name="money" />,
      label: "Receive a payment",
      title: "Every open invoice, with Record payment beside it",
      onGo: () => act.go("cycle/invoices"),
    },
    { icon: <Icon name="box" />, label: "Record an expense", onGo: () => act.newDocument("expenses") },
    { icon: <Icon name="check" />, label: "Reconcile the bank", onGo: () => act.go("bank") },
    { icon: <Icon name="pencil" />, label: "New journal entry", onGo: act.newEntry },
    ...(books.payRunsTable
      ? [{ icon: <Icon name="user" />, label: "Run the payroll", onGo: () => act.openApp("payroll", "runs") }]
      : []),
    ...(books.taxFilingsTable
      ? [{ icon: <Icon name="scroll" />, label: "See what tax is due", onGo: () => act.openApp("taxes", "due") }]
      : []),
  ];
  // Over every open document: once per reading, not on each redraw of the screen.
  const who = useMemo(() => (figures?.ar?.length ? owers(figures.ar, p.names) : []), [figures, p.names]);
  const month = d?.monthLabel ?? "";
  return (
    <div className="acct-screen">
      <div className="acct-head">
        <small className="crumbs">Kelvra · Accounting › Overview</small>
        <div className="acct-head-buttons">
          <button type="button" onClick={act.opening}>
            Opening balances
          </button>
          <button type="button" onClick={act.closing}>
            {closed ? "Change the closing date" : "Close the books"}
          </button>
          <button type="button" onClick={act.newEntry}>
            New journal entry
          </button>
        </div>
        <small className="kicker">
          {closed ? `Your books · closed up to ${closed}` : "Your books · open, nothing locked"}
        </small>
        <h1>{overviewTitle(d, books.queueRead ? queued : 0)}</h1>
        <p className="muted">
          {closed
            ? "Nothing can be posted on or before the closing date."
            : "Written from the ledger, every time you open this."}
        </p>
        {d && (
          <div className="acct-figures" aria-label="Figures">
            <button type="button" className={d.thisMonth < 0n ? "is-bad" : undefined} onClick={() => act.report("pl")}>
              <b>{grouped(d.thisMonth)}</b> <small>profit · {month} so far</small>
            </button>
            {books.ar && (
              <button type="button" className={d.late.length ? "is-bad" : undefined} onClick={() => act.report("ar")}>
                <b>{grouped(d.owed)}</b>{" "}
                <small>{d.late.length ? `owed you · ${grouped(d.lateAmount)} late` : "owed you · all in terms"}</small>
              </button>
            )}
            {books.ap && (
              <button type="button" onClick={() => act.report("ap")}>
                <b>{grouped(d.youOwe)}</b> <small>you owe · {d.apCount} outstanding</small>
              </button>
            )}
            <button type="button" className={d.bank < 0n ? "is-bad" : undefined} onClick={() => act.report("balance")}>
              <b>{grouped(d.bank)}</b> <small>in the bank · per the books</small>
            </button>
          </div>
        )}
      </div>
      <ActionTiles items={tiles} />
      <StepsList steps={p.steps} choose={act.step} />
      {p.mayReplace && (
        <section className="acct-card" aria-label="Coming from QuickBooks?">
          <h3>Coming from QuickBooks?</h3>
          <p>
            Nothing has been written in these books yet, so your own chart of accounts can take the starting one's place
            — with your balances on the day you switch, and your customer and vendor lists.
          </p>
          <button type="button" onClick={p.importBooks}>
            Bring my books from QuickBooks
          </button>
        </section>
      )}
      <div className="acct-cols">
        <section className="acct-card" aria-label="Waiting for you">
          <h3>
            Waiting for you <small>what costs money to ignore, first</small>
          </h3>
          {list === null ? (
            <p className="muted">Looking…</p>
          ) : list.length === 0 ? (
            <>
              <p>Nothing waiting.</p>
              <p className="muted">Everything raised is posted, and everything banked is accounted for.</p>
            </>
          ) : (
            <ul className="acct-todos">
              {list.map((t) => (
                <li key={t.text} className={t.urgent ? "is-urgent" : undefined}>
                  <span>{t.text}</span>
                  {t.amount !== undefined && <b>{grouped(t.amount)}</b>}
                  <button type="button" disabled={p.busy && t.act === "post"} onClick={() => goTodo(t.act)}>
                    {t.go} →
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
        <section className="acct-card" aria-label="Money in and out">
          <h3>
            Money in and out <small>bars moved · line is profit</small>
          </h3>
          <button type="button" onClick={() => act.report("cash")}>
            Where it went →
          </button>
          {!figures ? (
            <p className="muted">Reading the last six months…</p>
          ) : !d?.moved ? (
            <p className="muted">
              Nothing posted in the last six months yet. Once entries are in the books, this shows what came in and what
              went out, month by month.
            </p>
          ) : (
            <TrendChart
              points={figures.months.map((m) => ({
                label: m.label,
                bars: [Number(m.in) / 100, Math.abs(Number(m.out)) / 100],
                line: Number(m.in - m.out) / 100,
              }))}
              bars={[
                { label: "money in", color: "#1a7f4b" },
                { label: "money out", color: "#be123c" },
              ]}
              line={{ label: "profit", color: "#2b6cb0" }}
              format={(v) => Math.round(v).toLocaleString()}
              caption={`Money in, money out and profit for the last ${figures.months.length} months`}
            />
          )}
        </section>
        {who.length > 0 && d && (
          <section className="acct-card" aria-label="Who owes you">
            <h3>
              Who owes you <small>{`${grouped(d.owed)} across ${figures?.ar?.length ?? 0}`}</small>
            </h3>
            <ul className="acct-owers">
              {who.map((w) => (
                <li key={w.name}>
                  <button type="button" onClick={() => act.report("ar")}>
                    <span className="acct-initials" style={{ background: hue(w.name) }}>
                      {leadInitials(w.name)}
                    </span>
                    <span>{w.name}</span>
                    <b className={w.late ? "is-bad" : undefined}>{grouped(w.amount)}</b>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
        <section className="acct-card" aria-label="The books themselves">
          <h3>The books themselves</h3>
          <dl>
            <dt>Where they start</dt>
            <dd>
              <button type="button" className="link" onClick={act.opening}>
                Opening balances
              </button>
            </dd>
            <dt>Where they stop</dt>
            <dd>
              <button type="button" className="link" onClick={act.closing}>
                {closed || "not closed"}
              </button>
            </dd>
            <dt>Every entry</dt>
            <dd>
              <button type="button" className="link" onClick={() => act.go("ledger")}>
                Open the ledger
              </button>
            </dd>
          </dl>
          <p className="muted">
            {closed
              ? `Nothing can be posted on or before ${closed}. Change the date if a correction belongs before it.`
              : "The books are open — nothing is locked. Closing a period is what stops a corrected figure quietly landing in a year somebody has already filed."}
          </p>
        </section>
        <section className="acct-card" aria-label="The statements">
          <h3>
            The statements <small>the same figures, in full</small>
          </h3>
          {(
            [
              ["Profit and loss", "pl"],
              ["Balance sheet", "balance"],
              ["Where it went", "cash"],
              ["Who owes you", "ar"],
              ["What you owe", "ap"],
            ] as const
          ).map(([label, which]) => (
            <button type="button" key={which} onClick={() => act.report(which)}>
              {label}
            </button>
          ))}
        </section>
      </div>
    </div>
  );
}

/** The steps of getting started, with whether each is done. */
export function stepsOf(x: {
  hasName: boolean;
  products: boolean;
  invoices: boolean;
  posted: boolean;
  payRuns: boolean | null;
  taxes: boolean | null;
}): Step[] {
  const s: Step[] = [
    {
      id: "business",
      what: "Put your name on your paperwork",
      why: "Invoices and reports carry your business details. Set them once and everything you send has them.",
      done: x.hasName,
    },
    {
      id: "products",
      what: "Add what you sell",
      why: "An invoice is lines of things you sell. Start from a list of what businesses like yours usually charge for, with your own prices.",
      done: x.products,
    },
    {
      id: "invoice",
      what: "Raise an invoice",
      why: "This is how money starts. An invoice records what somebody owes you, before any of it reaches the books.",
      done: x.invoices,
    },
    {
      id: "post",
      what: "Put it in the books",
      why: "Raising a document and recording it are two steps on purpose — nothing reaches your accounts until you post it.",
      done: x.posted,
    },
  ];
  if (x.payRuns !== null)
    s.push({
      id: "payroll",
      what: "Run a payroll",
      why: "Pay runs work out gross, tax and net, then post the whole lot to the ledger in one entry.",
      done: x.payRuns,
    });
  if (x.taxes !== null)
    s.push({
      id: "taxes",
      what: "See what tax you owe",
      why: "The worksheet totals what you charged and what payroll withheld, and counts down to the day each one is due.",
      done: x.taxes,
    });
  return s;
}
