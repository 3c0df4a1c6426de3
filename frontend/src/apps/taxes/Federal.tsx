// The federal screens: contractors and their 1099s, the quarterly estimate, and the payroll taxes.
import { useState, type ReactElement } from "react";
import { centsGrouped } from "../../money/cents";
import { thresholdLine, underHead, underLine, unmarkedLine } from "./contractors";
import { TABLE } from "./declaration";
import { quarterAt, quarterBefore } from "./days";
import { deposits, form941, futa, ssBaseOf, w2s } from "./employment";
import { draftsLine, estimateOf, missingLine, profitOf } from "./estimate";
import { readContractors, readDeadlines, readSlips, readTaxRows, readTotals } from "./gather";
import { Closing, ScreenHead, type ScreenProps, YearPick, plural, useRead } from "./pieces";
import { rowsOf } from "./read";

const s = (n: number) => (n === 1 ? "" : "s");

export function ContractorsScreen({ host, w, today, stamp }: ScreenProps): ReactElement {
  const now = Number(today.slice(0, 4));
  const [year, setYear] = useState(today.slice(5, 7) === "01" ? now - 1 : now);
  const [open, setOpen] = useState(false);
  const c = useRead(() => readContractors(w, year), [w, year, stamp], host.say);
  return (
    <section aria-label="Contractors and 1099s">
      <ScreenHead name="Contractors and 1099s" title="Contractors and 1099s" />
      <YearPick label="Payments in" now={now} year={year} set={setYear} />
      {c === undefined ? (
        <p className="muted">Totaling what went out…</p>
      ) : c === null ? (
        <p>
          There's no vendors table yet — running setup again adds one (the offer above, when it's showing), and the
          contractor list and this worksheet ride on it.
        </p>
      ) : (
        <>
          <p>{thresholdLine(c, year)}</p>
          {c.toFile.length === 0 ? (
            <p>
              <b>{`No 1099 vendor is over the figure for ${year}.`}</b>
            </p>
          ) : (
            <table className="tax-table" aria-label="1099 vendors">
              <thead>
                <tr>
                  <th>Vendor</th>
                  <th className="num">{`Paid in ${year} — box 1`}</th>
                  <th>Standing</th>
                </tr>
              </thead>
              <tbody>
                {c.toFile.map((p) => (
                  <tr key={p.key}>
                    <td>
                      {p.name}{" "}
                      <small className="tax-note">{`${plural(p.payments, "payment")}${p.payroll ? " · paid through payroll runs" : ""}`}</small>
                    </td>
                    <td className="num">{centsGrouped(p.amount)}</td>
                    <td>{`over the figure — expect a 1099-NEC, due January 31, ${year + 1}`}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {c.unmarked.map((p) => (
            <p key={p.key} className="tax-warn">
              {unmarkedLine(p, year)}
            </p>
          ))}
          {c.under.length > 0 && (
            <button type="button" onClick={() => setOpen(!open)}>
              {open ? "Fold them away" : underHead(c)}
            </button>
          )}
          {open && c.under.map((p) => <div key={p.key}>{underLine(p)}</div>)}
          {c.skipped.map((t, i) => (
            <p key={i} className="tax-note">
              Skipped: {t}
            </p>
          ))}
          <p className="tax-note">
            What went out to each contractor, totaled by the calendar year the money moved — expenses on the day spent,
            bills on the day paid. The form itself is yours or your accountant's; nothing here files.
          </p>
        </>
      )}
      <Closing />
    </section>
  );
}

const NO_BOOKS =
  "The estimate reads year-to-date profit from the books — set up Accounting's ledger in this workspace and the figure appears here.";

export function EstimatesScreen({ host, w, today, stamp }: ScreenProps): ReactElement {
  const year = Number(today.slice(0, 4));
  const data = useRead(
    async () => {
      const totals = await readTotals(w, `${year}-01-01`, today);
      if (!totals) return null;
      const rates = await rowsOf(w.byName(TABLE.estimates), (c) => ({ value: c("rate"), effective: c("effective") }));
      const est = estimateOf({ profit: profitOf(totals), rates, year, deadlines: (await readDeadlines(w)) ?? [] });
      return { est, totals };
    },
    [w, today, stamp],
    host.say,
  );
  const body = () => {
    if (data === undefined) return <p className="muted">Reading the books…</p>;
    if (data === null) return <p>{NO_BOOKS}</p>;
    const { est, totals } = data;
    return (
      <>
        <div className="tax-figures">
          <div>
            <b>{centsGrouped(est.profit)}</b>
            {`Profit so far, ${year}`}
          </div>
          <div>
            <b>
              {est.rate === null ? "—" : `${est.rate}%${est.rateFrom ? ` (from ${est.rateFrom.slice(0, 4)})` : ""}`}
            </b>
            Your rate
          </div>
          <div>
            <b>{centsGrouped(est.setAside)}</b>Set aside for the year
          </div>
        </div>
        {est.rate === null ? (
          <p>{`No rate set for ${year} — the books say ${centsGrouped(est.profit)} of profit so far, and Kelvra won't guess what share of it is tax. Add your accountant's figure to Estimated tax rates and the arithmetic appears.`}</p>
        ) : est.profit <= 0n ? (
          <p>
            The books show no profit so far this year, so this arithmetic has nothing to set aside. A loss year changes
            the whole picture — that's an accountant conversation, not a worksheet.
          </p>
        ) : (
          <table className="tax-table" aria-label="Payments">
            <tbody>
              {est.payments.map((p) => (
                <tr key={p.n}>
                  <td>{`Payment ${p.n}`}</td>
                  <td>{p.due || "no date"}</td>
                  <td className="num">{centsGrouped(p.share)}</td>
                  <td>{p.done ? "done" : ""}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {est.missing.length > 0 && <p className="tax-note">{missingLine(est.missing)}</p>}
        {draftsLine(totals.unposted, totals.amended.length) && (
          <p className="tax-note">{draftsLine(totals.unposted, totals.amended.length)}</p>
        )}
        <p className="tax-note">
          Your accountant's rate, applied to the books' figure — an arithmetic aid for setting money aside, never a
          computation of what you owe. The return decides that.
        </p>
      </>
    );
  };
  return (
    <section aria-label="Quarterly estimates">
      <ScreenHead name="Quarterly estimates" title="Quarterly estimates" />
      {body()}
      <Closing />
    </section>
  );
}

const NO_PAYROLL =
  "Reads the runs Payroll makes — payslip lines and all. Set Payroll up in this workspace and the 941, the W-2 figures and the deposit calendar fill in here.";

export function EmploymentScreen({ host, w, today, stamp }: ScreenProps): ReactElement {
  const here = quarterAt(today);
  const quarters = [0, 1, 2, 3, 4, 5].map((k) => quarterBefore(here, k));
  const [pick, setPick] = useState(1);
  const q = quarters[pick]!;
  const data = useRead(
    async () => {
      const slips = await readSlips(w);
      return slips ? { slips, base: ssBaseOf(await readTaxRows(w), q.year) } : null;
    },
    [w, stamp, q.year],
    host.say,
  );
  const body = () => {
    if (data === undefined) return <p className="muted">Reading the pay runs…</p>;
    if (data === null) return <p>{NO_PAYROLL}</p>;
    const f = form941(data.slips, q);
    const dep = deposits(data.slips, q.year);
    const people = w2s(data.slips, q.year, data.base);
    const differs = people.some((p) => p.box3 !== p.fica);
    const flat = people.some((p) => p.flat > 0n);
    const fu = futa(data.slips, q.year);
    const row = (label: string, v: bigint) => (
      <tr key={label}>
        <td>{label}</td>
        <td className="num">{centsGrouped(v)}</td>
      </tr>
    );
    return (
      <>
        <h3>{`The 941, ${q.label}`}</h3>
        {f.runs.length === 0 ? (
          <p>{`No pay dates fall in ${q.label}.`}</p>
        ) : (
          <>
            <table className="tax-table" aria-label="941">
              <tbody>
                <tr>
                  <td>People paid</td>
                  <td className="num">{f.people}</td>
                </tr>
                {row("Wages", f.wages)}
                {row("Federal income tax", f.fit)}
                {row("Social Security, both halves", f.ss)}
                {row("Medicare, both halves", f.medicare)}
                {f.addl > 0n && row("Additional Medicare", f.addl)}
                <tr className="total">
                  <td>{`Employment taxes for the 941, ${q.label}`}</td>
                  <td className="num">{centsGrouped(f.total)}</td>
                </tr>
              </tbody>
            </table>
            <p className="tax-note">
              {`The 941 for ${q.label} is due ${q.due941}. From: ${f.runs.map((r) => `${r.run} (${r.payDate}: ${centsGrouped(r.wages)} wages, ${centsGrouped(r.taxes)} taxes)`).join(" · ")}. Money belongs to the quarter its PAY DATE falls in — the deposit rules and the W-2s count the same way, and a voided run is in none of it.`}
            </p>
          </>
        )}
        {f.flat.slips > 0 && (
          <p className="tax-warn">{`${f.flat.slips} slip${s(f.flat.slips)} this quarter ran in flat mode — ${centsGrouped(f.flat.amount)} of all-in withholding that CANNOT be split into income tax and FICA, and is not in the lines above. Set filing statuses on Employees and the split appears on every new run.`}</p>
        )}
        <h3>{`Deposits due — every month, not just ${q.label}`}</h3>
        <table className="tax-table" aria-label="Deposits">
          <tbody>
            {dep.map((d) => (
              <tr key={d.month}>
                <td>{d.month}</td>
                <td className="num">{centsGrouped(d.amount)}</td>
                <td>
                  due {d.due}
                  {d.due < today ? " · passed" : ""}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        <p className="tax-note">
          Deposit dates assume a MONTHLY depositor — the 15th of the month after. The IRS notice decides monthly versus
          semiweekly, and a semiweekly employer deposits days after each payday instead; missing one is a penalty, which
          is why this counts down.
        </p>
        <h3>{`W-2 figures, ${q.year}`}</h3>
        <table className="tax-table" aria-label="W-2">
          <thead>
            <tr>
              <th>Person</th>
              <th className="num">Box 1 wages</th>
              <th className="num">FICA wages</th>
              {differs && <th className="num">Box 3 — Social Security wages</th>}
              <th className="num">Federal income tax</th>
              <th className="num">Social Security</th>
              <th className="num">Medicare</th>
              {flat && <th className="num">Flat withholding</th>}
            </tr>
          </thead>
          <tbody>
            {people.map((p) => (
              <tr key={p.emp}>
                <td>{p.name}</td>
                <td className="num">{centsGrouped(p.box1)}</td>
                <td className="num">{centsGrouped(p.fica)}</td>
                {differs && <td className="num">{centsGrouped(p.box3)}</td>}
                <td className="num">{centsGrouped(p.fit)}</td>
                <td className="num">{centsGrouped(p.ss)}</td>
                <td className="num">{centsGrouped(p.medicare)}</td>
                {flat && <td className="num">{centsGrouped(p.flat)}</td>}
              </tr>
            ))}
          </tbody>
        </table>
        <p className="tax-note">
          {
            "Box 1 is wages, tips and other compensation; FICA wages are boxes 3 and 5. They differ whenever somebody has a pre-tax deduction, and they are meant to: a health premium is out of both, a traditional 401(k) is out of box 1 only. Where nobody has one, the two columns read the same and nothing is wrong."
          }
          {fu.amount > 0n
            ? ` FUTA for ${q.year} so far: ${centsGrouped(fu.amount)} across ${fu.runs} run${s(fu.runs)} — the 940 is annual, due January 31.`
            : ""}
        </p>
        <p className="tax-note">
          Worksheets, not forms: computed, traceable to the runs that produced them, handed over. Payroll pays people;
          this page reports on it; filing stays yours.
        </p>
      </>
    );
  };
  return (
    <section aria-label="Payroll taxes">
      <ScreenHead name="Payroll taxes" title="Payroll taxes" />
      <label className="tax-actions">
        Quarter
        <select aria-label="Quarter" value={pick} onChange={(e) => setPick(Number(e.target.value))}>
          {quarters.map((x, i) => (
            <option key={x.label} value={i}>
              {x.label}
            </option>
          ))}
        </select>
      </label>
      {body()}
      <Closing />
    </section>
  );
}
