// The Overview: what is waiting, the next payday, and this year's totals from the posted runs.
import { useEffect, useState, type ReactElement } from "react";
import { centsGrouped } from "../../money/cents";
import { tableByShape } from "../frame/shapes";
import { SHAPES } from "./declaration";
import { payablePeople, readRuns } from "./gather";
import { overviewFigures, overviewTitle, type OverviewFigures } from "./overview";
import type { ScreenProps } from "./types";

export function Overview({ host, w, today, stamp, go, addPerson }: ScreenProps): ReactElement {
  const [f, setF] = useState<(OverviewFigures & { people: number }) | null>(null);
  useEffect(() => {
    let live = true;
    (async () => {
      const runs = await readRuns(w);
      const st = w.byShape(SHAPES.schedule);
      const schedules = st ? await st.read().catch(() => []) : [];
      const people = (await payablePeople(w)).length;
      if (live) setF({ ...overviewFigures(runs, schedules, today), people });
    })();
    return () => {
      live = false;
    };
  }, [w, today, stamp]);
  if (!f) return <p className="muted">Reading the runs…</p>;
  const waiting = f.toPost.length + f.toApprove.length;
  return (
    <section aria-label="Overview">
      <h2 className="pay-title">{overviewTitle(f, today)}</h2>
      <p className="pay-note">Written from the runs, every time you open this.</p>
      <div className="pay-figures">
        <div>
          <b>{f.nextPayday || "—"}</b>
          {f.nextPayday ? "next payday" : "no schedule set"}
        </div>
        <div>
          <b>{f.people.toLocaleString()}</b>on the payroll
        </div>
        <div>
          <b>{centsGrouped(f.net)}</b>paid this year
        </div>
        <div>
          <b>{centsGrouped(f.withheld + f.employer)}</b>withheld and owed
        </div>
      </div>
      <div className="pay-actions">
        <button onClick={() => go("runs/new")}>Start a pay run</button>
        <button onClick={() => go("hours")}>Review hours</button>
        {addPerson && <button onClick={addPerson}>Add a person</button>}
        <button title="Name the net, and it finds the gross that gets there" onClick={() => go("reports")}>
          Work back from take-home
        </button>
        {tableByShape(w.bindings, "tax.filing") && (
          <button onClick={() => host.openPlugin("taxes", "employment")}>Payroll taxes due</button>
        )}
      </div>
      <h3>Waiting for you</h3>
      {waiting === 0 ? (
        f.postedThisYear === 0 ? (
          <p>
            <b>Nothing has been paid yet.</b> Start a run and it works out who gets what for the period — hours,
            overtime, tax and net — and shows you the whole thing before anything is written down.
          </p>
        ) : (
          <p>
            <b>Nothing is waiting.</b> Every run is approved and in the books.
          </p>
        )
      ) : (
        <ul>
          {f.toPost.length > 0 && (
            <li>
              <button className="link" onClick={() => go("runs")}>
                {f.toPost.length === 1 ? "Post it" : "Post them"} →
              </button>
            </li>
          )}
          {f.toApprove.length > 0 && (
            <li>
              <button className="link" onClick={() => go("runs")}>
                {f.toApprove.length === 1 ? "Look it over" : "Look them over"} →
              </button>
            </li>
          )}
        </ul>
      )}
      <h3>This year</h3>
      <dl className="pay-figures">
        <div>
          <dt>Gross</dt>
          <dd>{centsGrouped(f.gross)}</dd>
        </div>
        <div>
          <dt>Paid out</dt>
          <dd>{centsGrouped(f.net)}</dd>
        </div>
        <div>
          <dt>Withheld and owed</dt>
          <dd>{centsGrouped(f.withheld + f.employer)}</dd>
        </div>
      </dl>
      <p className="pay-note">
        It works out federal withholding from the IRS brackets when an employee has a filing status, and applies your
        own rate when they don't — every line shows which. It files nothing: a bank file is written for your bank to
        transmit, the same line as filing.
      </p>
    </section>
  );
}
