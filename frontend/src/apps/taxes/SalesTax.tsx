// The sales-tax screens: what was collected over a period (and recording it), the other states, and the filings.
import { useState, type ReactElement } from "react";
import { centsGrouped } from "../../money/cents";
import { leadingCents as leading } from "../../money/leading";
import { TABLE } from "./declaration";
import { ask } from "../../api/shell";
import { filingQuestion, postFiling, readFilings, recordFiling } from "./actions";
import { quarterAt } from "./days";
import { readBooksBlock, readWatch, readWorksheet } from "./gather";
import { watched } from "./nexus";
import { Closing, ScreenHead, type ScreenProps, plural, useAction, useRead } from "./pieces";
import { NO_STATE, type Worksheet } from "./worksheet";
import { bestEffort } from "../../api/bestEffort";

const s = (n: number) => (n === 1 ? "" : "s");

function Lines({
  ws,
  record,
  busy,
}: {
  ws: Worksheet;
  record: (state: { code: string; name: string }) => void;
  busy: boolean;
}): ReactElement[] {
  const out: ReactElement[] = [];
  for (const p of ws.places) {
    if (ws.byState)
      out.push(
        <tr className="place" key={`p-${p.code}`}>
          <td colSpan={2}>
            {p.code ? p.name : NO_STATE} · {plural(p.count, "invoice")}
          </td>
          <td className="num">
            {p.code && (
              <button
                type="button"
                disabled={busy}
                title={`Write ${p.name}'s figures down as a filing, and lock the invoices they counted`}
                onClick={() => record({ code: p.code, name: p.name })}
              >
                Record {p.code}'s filing
              </button>
            )}
          </td>
        </tr>,
      );
    for (const l of p.lines)
      out.push(
        <tr key={`l-${p.code}-${l.rate}`}>
          <td>
            {`${l.rate}% `}
            <small className="tax-note">{plural(l.count, "invoice")}</small>
            {!l.ok && (
              <span className="tax-warn">{` · charged ${centsGrouped(l.tax)} but ${l.rate}% of sales is ${centsGrouped(l.expected)} — check before filing`}</span>
            )}
          </td>
          <td className="num">{centsGrouped(l.taxable)}</td>
          <td className="num">{centsGrouped(l.tax)}</td>
        </tr>,
      );
    if (p.untaxed.count || p.untaxed.subtotal !== 0n)
      out.push(
        <tr key={`u-${p.code}`}>
          <td>
            Untaxed <small className="tax-note"> — returns ask for exempt sales too</small>
          </td>
          <td className="num">{centsGrouped(p.untaxed.subtotal)}</td>
          <td className="num">0.00</td>
        </tr>,
      );
  }
  return out;
}

export function CollectedScreen({ host, w, today, stamp, changed }: ScreenProps): ReactElement {
  const [from, setFrom] = useState(quarterAt(today).from);
  const [to, setTo] = useState(today);
  const [busy, act] = useAction(host.say, changed);
  const read = useRead(
    (live) => readWorksheet(w, from, to, live, false).then((sheet) => ({ sheet, period: `${from}:${to}` })),
    [w, from, to, stamp],
    host.say,
  );
  const ws = read?.sheet;
  const books = useRead(
    async () => (await bestEffort("reading the books' sales-tax account", readBooksBlock(w, from, to))) ?? null,
    [w, from, to, stamp],
    host.say,
  );
  const filings = useRead(() => readFilings(w), [w, stamp], host.say);
  const record = async (state?: { code: string; name: string }) => {
    if (!ws) return;
    const q = filingQuestion(ws, from, to, state);
    if (await ask(q.title, q.message)) await act(() => recordFiling(w, ws, from, to, state));
  };
  const covering = (filings ?? []).filter((f) => f.from.trim() <= to && f.to.trim() >= from);
  return (
    <section aria-label="What you collected">
      <ScreenHead name="What you collected" title="What you collected" />
      <div className="tax-actions">
        <label>
          From
          <input type="date" aria-label="From" value={from} onChange={(e) => setFrom(e.target.value)} />
        </label>
        <label>
          To
          <input type="date" aria-label="To" value={to} onChange={(e) => setTo(e.target.value)} />
        </label>
        <button
          type="button"
          className="primary"
          disabled={busy || !ws}
          title="The whole period, every state together. Each state block below can record its own."
          onClick={() => void record()}
        >
          Record as a filing
        </button>
      </div>
      {ws === undefined ? (
        <p className="muted">Totaling the invoices…</p>
      ) : ws === null ? (
        <p>
          There's no invoices table in this workspace yet — the worksheet reads the ones the CRM or Accounting raise.
          Set one of those up and the figures appear here.
        </p>
      ) : (
        <>
          <table className="tax-table" aria-label="Worksheet" data-period={read?.period}>
            <thead>
              <tr>
                <th>Rate</th>
                <th className="num">Taxable sales</th>
                <th className="num">Tax collected</th>
              </tr>
            </thead>
            <tbody>
              <Lines ws={ws} busy={busy} record={(st) => void record(st)} />
              <tr className="total">
                <td>Total</td>
                <td className="num">{centsGrouped(ws.total.taxable)}</td>
                <td className="num">{centsGrouped(ws.total.tax)}</td>
              </tr>
            </tbody>
          </table>
          {ws.credited.count > 0 && (
            <p>
              {`${ws.credited.count.toLocaleString("en-US")} credit note${s(ws.credited.count)} in this period, ${centsGrouped(ws.credited.tax)} of tax given back — already taken off the lines above, at the rate of the invoice each one corrects.`}
            </p>
          )}
          {ws.skipped.map((t, i) => (
            <p key={i} className="tax-note">
              Skipped: {t}
            </p>
          ))}
          {covering.length > 0 && (
            <p>
              {`Already on the record for these dates: ${covering.map((f) => (f.jurisdiction.trim() ? `${f.key} (${f.jurisdiction.trim()})` : f.key)).join(", ")}. The invoices those counted are locked, so this worksheet should still say what was filed — a correction is a new invoice, or an unlock that shows.`}
            </p>
          )}
          {books && (
            <div className="tax-side" aria-label="The books">
              <h4>The books — account 2100</h4>
              {books.truncated && (
                <p className="tax-warn">
                  ⚠ The books block is reading a truncated account — narrow the dates before trusting it.
                </p>
              )}
              <div className="tax-figures">
                <div>
                  <b>{centsGrouped(books.opening)}</b>Held at start
                </div>
                <div>
                  <b>{centsGrouped(books.collected)}</b>Collected (books)
                </div>
                <div>
                  <b>{centsGrouped(books.paid)}</b>Adjusted / paid
                </div>
                <div className={books.closing >= 0n ? "tax-good" : undefined}>
                  <b>{centsGrouped(books.closing)}</b>Still holding
                </div>
              </div>
              {books.collected !== ws.total.tax && (
                <p>
                  {`Invoices say ${centsGrouped(ws.total.tax)} was charged this period; the books say ${centsGrouped(books.collected)} was posted to 2100. The difference is usually invoices not posted yet — the queue on Accounting's Ledger knows which.`}
                </p>
              )}
            </div>
          )}
        </>
      )}
      <Closing />
    </section>
  );
}

export function StatesScreen({ host, w, today, stamp }: ScreenProps): ReactElement {
  const [more, setMore] = useState(false);
  const watch = useRead((live) => readWatch(w, today, live), [w, today, stamp], host.say);
  const year = today.slice(0, 4);
  const body = () => {
    if (watch === undefined) return <p className="muted">Totaling this year's sales…</p>;
    if (typeof watch === "string") return <p>{watch}</p>;
    const close = watch.states.filter(watched);
    const rest = watch.states.filter((x) => !watched(x));
    return (
      <>
        {close.length === 0 ? (
          <p>
            <b>{`No state is close to its threshold in ${year}${rest.length ? ` — sales in ${rest.length} state${s(rest.length)}, all comfortably under.` : "."}`}</b>
          </p>
        ) : (
          <table className="tax-table" aria-label="States">
            <tbody>
              {close.map((x) => (
                <tr key={x.code}>
                  <td>
                    {x.level === "over" ? "⚠ " : ""}
                    {x.name}
                  </td>
                  <td>{x.standing}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {rest.length > 0 && close.length > 0 && (
          <button type="button" onClick={() => setMore(!more)}>
            {more
              ? "Just the ones worth watching"
              : `${rest.length} more state${s(rest.length)} with sales, none close`}
          </button>
        )}
        {more &&
          rest.map((x) => (
            <div key={x.code}>
              {x.name} — {x.standing}
            </div>
          ))}
        {watch.unplaced.count > 0 && (
          <p className="tax-note">
            {`${plural(watch.unplaced.count, "invoice")} totaling ${centsGrouped(watch.unplaced.sales)} couldn't be placed — their customers' records don't name a state. If that pile grows taller than a threshold, it's worth filling the states in.`}
          </p>
        )}
      </>
    );
  };
  return (
    <section aria-label="Selling into other states">
      <ScreenHead name="Other states" title="Selling into other states" />
      {body()}
      <p className="tax-note">
        {`Enough sales into a state can create a tax obligation there even with no office or staff in it. Kelvra totals your ${year} sales by the customer's state and compares them against the thresholds table — the figures and whether to register are yours and your accountant's.`}
      </p>
      <button type="button" onClick={() => host.openTable(w.byName(TABLE.nexus)?.info.name ?? TABLE.nexus)}>
        Thresholds as a table
      </button>
      <Closing />
    </section>
  );
}

export function FiledScreen({ host, w, today, stamp, changed }: ScreenProps): ReactElement {
  const filings = useRead(() => readFilings(w), [w, stamp], host.say);
  const [busy, act] = useAction(host.say, changed);
  const ready = !!w.ledger && !!w.chart;
  const post = (key: string) => act(() => postFiling(w, key, today));
  return (
    <section aria-label="What you've filed">
      <ScreenHead name="What you've filed" title="What you've filed" />
      {filings === undefined ? (
        <p className="muted">Reading the filings…</p>
      ) : !filings?.length ? (
        <p>
          Nothing recorded yet. "Record as a filing" writes the worksheet down, so next quarter can see what this one
          said.
        </p>
      ) : (
        <table className="tax-table" aria-label="Filings">
          <thead>
            <tr>
              <th>Filing</th>
              <th>Period</th>
              <th>Due</th>
              <th className="num">Tax owed</th>
              <th>Paid</th>
            </tr>
          </thead>
          <tbody>
            {filings.map((f) => (
              <tr key={f.rid}>
                <td>
                  {f.key}
                  {f.jurisdiction.trim() && <small className="tax-note"> {f.jurisdiction}</small>}
                </td>
                <td>{`${f.from} → ${f.to}`}</td>
                <td>
                  {f.due}
                  {f.due.trim() && f.due.trim() < today && !f.filedOn.trim() ? " — past due, not filed" : ""}
                </td>
                <td className="num">{centsGrouped(leading(f.amount))}</td>
                <td>
                  {f.postedAs.trim() ? (
                    `posted as ${f.postedAs}`
                  ) : (
                    <>
                      not yet{" "}
                      <button
                        type="button"
                        disabled={busy || !ready}
                        title={
                          ready
                            ? "Dr the liability, Cr the bank — through the same door as everything else"
                            : "Set up the Accounting ledger in this workspace first"
                        }
                        onClick={() => void post(f.key)}
                      >
                        Post the payment
                      </button>
                    </>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <Closing />
    </section>
  );
}
