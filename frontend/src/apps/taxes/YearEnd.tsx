// The year-end package: pick a year and a basis, and write the accountant's folder.
import { useState, type ReactElement } from "react";
import { writeYearEnd } from "./folder";
import { Closing, ScreenHead, type ScreenProps, YearPick, useAction } from "./pieces";

export function YearEndScreen({ host, w, today }: ScreenProps): ReactElement {
  const now = Number(today.slice(0, 4));
  const [year, setYear] = useState(Number(today.slice(5, 7)) <= 3 ? now - 1 : now);
  const [basis, setBasis] = useState("accrual");
  const [busy, act] = useAction(host.say);
  const ready = !!w.ledger && !!w.chart;
  const write = () => act(() => writeYearEnd(w, year, basis));
  return (
    <section aria-label="The year-end package">
      <ScreenHead name="Year-end package" title="The year-end package" />
      <div className="tax-actions">
        <YearPick label="Year" now={now} year={year} set={setYear} />
        <label title="Accrual counts income when you invoiced it; cash counts it when the money arrived. Most small businesses file on cash.">
          Basis
          <select aria-label="Basis" value={basis} onChange={(e) => setBasis(e.target.value)}>
            <option value="accrual">Accrual</option>
            <option value="cash">Cash</option>
          </select>
        </label>
        <button
          type="button"
          className="primary"
          disabled={busy || !ready}
          title={
            ready
              ? "One folder: the mapped P&L, the statements, the general ledger, sales tax and payroll"
              : "Set up the Accounting ledger in this workspace first"
          }
          onClick={() => void write()}
        >
          {busy ? "Writing…" : "Write the folder…"}
        </button>
      </div>
      <p className="tax-note">
        Everything the person doing your return asks for, in one folder: the P&amp;L twice — by account, and folded onto
        the return's own lines by the mapping table — the balance sheet, the general ledger, the year's sales tax by
        state, and the payroll summary. The read-me on top carries the period and every caveat. An account with no
        return line is listed as exactly that, never buried in "Other".
      </p>
      <Closing />
    </section>
  );
}
