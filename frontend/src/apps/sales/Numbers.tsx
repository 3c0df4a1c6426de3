// The numbers: the forecast of four months against the targets, and the month's commission sent on to Payroll.
import { Fragment, useState, type ReactElement } from "react";
import { TrendChart } from "../frame/pieces/TrendChart";
import { tableByShape } from "../frame/shapes";
import { sendCommission, setRate } from "./changes";
import { Crumbs, customerName } from "./pieces";
import {
  commissionFor,
  forecast,
  isDate,
  isOpen,
  money,
  monthName,
  monthOf,
  monthPlus,
  plural,
  shortDate,
  stillToFind,
  unsentLines,
  wholeMoney,
  type MonthFigures,
} from "./rules";
import type { SalesScreen } from "./screen";

export function forecastTitle(f: MonthFigures): string {
  const head = `${monthName(f.month)}: ${money(f.won)} won, ${money(f.likely)} likely`;
  return f.target !== null ? `${head} against ${money(f.target)}.` : `${head}.`;
}

export function ForecastScreen(p: SalesScreen): ReactElement {
  const { book, today } = p;
  const now = monthOf(today);
  const months = [-1, 0, 1, 2].map((n) => monthPlus(now, n));
  const rows = forecast(book, months, today);
  const here = rows[1]!;
  const undated = book.deals.filter((d) => isOpen(book, d) && !isDate(d.expectedClose));
  const units = (c: bigint) => Number(c / 100n);
  return (
    <section className="sales-screen">
      <Crumbs screen="Forecast" />
      <h2 className="sales-title">{forecastTitle(here)}</h2>
      <TrendChart
        points={rows.map((r) => ({
          label: monthName(r.month),
          bars: [units(r.won), units(r.likely)],
          line: r.target === null ? null : units(r.target),
        }))}
        bars={[
          { label: "Won", color: "#1a7f4b" },
          { label: "Likely", color: "#6d28d9" },
        ]}
        line={{ label: "Target", color: "#b45309" }}
        format={(v) => wholeMoney(BigInt(Math.round(v)) * 100n)}
      />
      <table className="sales-table" aria-label="Forecast">
        <thead>
          <tr>
            <th>Month</th>
            <th>Won</th>
            <th>Likely</th>
            <th>Together</th>
            <th>Target</th>
            <th>Still to find</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r) => (
            <tr key={r.month}>
              <td>{monthName(r.month)}</td>
              <td>{money(r.won)}</td>
              <td>{r.month < now ? "—" : money(r.likely)}</td>
              <td>{money(r.won + r.likely)}</td>
              <td>{r.target === null ? "—" : money(r.target)}</td>
              <td>{stillToFind(r)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p className="muted">
        Likely is each open deal’s value times its chance, in the month it’s expected to close. A deal whose expected
        close has passed is counted in this month — it hasn’t closed, so it can’t have closed then.
      </p>
      {undated.length > 0 && (
        <div className="sales-card">
          <h3>
            {plural(undated.length, "open deal")} {undated.length === 1 ? "isn't" : "aren't"} in the forecast
          </h3>
          <p className="muted">
            No expected close date, so there’s no month to count {undated.length === 1 ? "it" : "them"} in. Give each a
            date and it appears above.
          </p>
          <ul>
            {undated.slice(0, 100).map((d) => (
              <li key={d.key}>
                <button type="button" className="link" onClick={() => p.openDeal(d.key)}>
                  {d.title}
                </button>{" "}
                <small className="muted">
                  {customerName(book, d.customer)} · {money(d.value)}
                </small>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

export function CommissionScreen(p: SalesScreen): ReactElement {
  const { book, today } = p;
  const now = monthOf(today);
  const [month, setMonth] = useState(now);
  const [openWho, setOpenWho] = useState<string | null>(null);
  const [rates, setRates] = useState<Record<string, string>>({});
  const c = commissionFor(book, month);
  const sent = book.commissions;
  const unsent = unsentLines(c, sent);
  const toSend = unsent.reduce((s, x) => s + x.line.cents, 0n);
  const table = p.tables.byShape("sales.commission");
  const payroll = tableByShape(p.tables.bindings, "payroll.run") !== null;
  const total = c.earners.reduce((s, e) => s + e.commission, 0n);
  const noRate = c.earners.filter((e) => e.person && e.rate === null).map((e) => e.name);
  const people = new Set(unsent.map((x) => x.earner.key)).size;
  const lineState = (emp: string, deal: string, cents: bigint) => {
    if (cents <= 0n) return "—";
    const row = sent.find(
      (s) => s.emp.toLowerCase() === emp.toLowerCase() && s.deal.toLowerCase() === deal.toLowerCase(),
    );
    if (!row) return "Not sent";
    return row.paidOn ? `Paid on ${row.paidOn}` : "Waiting for the next pay run";
  };
  return (
    <section className="sales-screen">
      <Crumbs screen="Commission" />
      <div className="sales-filters">
        {[monthPlus(now, -1), now].map((m) => (
          <button key={m} type="button" aria-pressed={month === m} onClick={() => setMonth(m)}>
            {monthName(m)}
          </button>
        ))}
      </div>
      <h2 className="sales-title">
        {c.won > 0n ? `${money(total)} earned on ${money(c.won)} won.` : `Nothing won in ${monthName(month)}.`}
      </h2>
      <div className="sales-card">
        <h3>Who earned what</h3>
        <table className="sales-table" aria-label="Who earned what">
          <thead>
            <tr>
              <th>Who</th>
              <th>Won</th>
              <th>Rate</th>
              <th>Commission</th>
            </tr>
          </thead>
          <tbody>
            {c.earners.map((e) => (
              <Fragment key={e.key}>
                <tr>
                  <td>
                    <button
                      type="button"
                      className="link"
                      aria-expanded={openWho === e.key}
                      onClick={() => setOpenWho(openWho === e.key ? null : e.key)}
                    >
                      {e.name}
                    </button>
                  </td>
                  <td>{money(e.won)}</td>
                  <td>
                    {!e.person ? (
                      "no rate"
                    ) : e.rate !== null ? (
                      `${e.rate}%`
                    ) : (
                      <input
                        aria-label={`Rate for ${e.name}`}
                        placeholder="%"
                        value={rates[e.key] ?? ""}
                        onChange={(x) => setRates({ ...rates, [e.key]: x.target.value })}
                        onBlur={() =>
                          (rates[e.key] ?? "").trim() && void p.act((ctx) => setRate(ctx, e.key, rates[e.key]!))
                        }
                      />
                    )}
                  </td>
                  <td>{money(e.commission)}</td>
                </tr>
                {openWho === e.key &&
                  e.lines.map((l) => (
                    <tr key={`${e.key}-${l.deal.key}`} className="sales-sub">
                      <td>
                        {l.deal.title} · {shortDate(l.deal.closedOn)}
                      </td>
                      <td>{money(l.deal.value)}</td>
                      <td />
                      <td>
                        {money(l.cents)} · {lineState(e.key, l.deal.key, l.cents)}
                      </td>
                    </tr>
                  ))}
              </Fragment>
            ))}
          </tbody>
        </table>
        {c.unowned > 0n && (
          <p className="muted">
            {money(c.unowned)} was won on deals with nobody’s name on them — nobody earns commission on those.
          </p>
        )}
        {noRate.length > 0 && (
          <p className="muted">
            {noRate.join(", ")} {noRate.length === 1 ? "has" : "have"} no commission rate, so earn
            {noRate.length === 1 ? "s" : ""} nothing here. Set one under Rates.
          </p>
        )}
      </div>
      <div className="sales-card">
        <h3>Send to Payroll</h3>
        <p className="muted">
          Adds each as a Commission line on that person’s next pay run, where it’s taxed like wages. One row per deal,
          so every figure on a payslip leads back to the deal that earned it.
        </p>
        {!payroll && (
          <p className="muted">Payroll isn’t set up here, so these will wait until it is — nothing is lost.</p>
        )}
        <button
          type="button"
          className="primary"
          disabled={!table || unsent.length === 0 || p.busy}
          title={
            !table
              ? "This workspace has no Commissions table yet — take the offer at the top of the page to add it."
              : undefined
          }
          onClick={() => void p.act((ctx) => sendCommission(ctx, month))}
        >
          {unsent.length ? `Send ${money(toSend)} to Payroll` : "Nothing new to send"}
        </button>
        <p className="muted">
          {plural(unsent.length, "deal")} for {unsent.length === 0 ? "0 people" : plural(people, "person", "people")}.
          Already sent deals aren’t sent twice.
        </p>
      </div>
    </section>
  );
}
