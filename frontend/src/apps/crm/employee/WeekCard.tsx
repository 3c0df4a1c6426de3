// The employee page's "This week": a bar a day, billable hours apart from the rest.
import type { ReactElement } from "react";
import { qtyText } from "../billing";
import { DAYS, type Theirs } from "./useEmployee";

export function WeekCard({ week }: { week: Theirs["week"] }): ReactElement {
  const hours = week.reduce((n, d) => n + d.hours, 0);
  const billable = week.reduce((n, d) => n + d.billable, 0);
  const top = Math.max(1, ...week.map((d) => d.hours));
  return (
    <section className="crm-card" aria-label="This week">
      <h4>
        This week{" "}
        <small className="muted">{hours ? `${qtyText(hours)} h so far · ${qtyText(billable)} h billable` : ""}</small>
      </h4>
      {!hours && <p className="muted">No hours recorded for them this week.</p>}
      {hours > 0 &&
        week.map((d, i) => (
          <div key={d.day} className="bd-bar">
            <span className="bd-bar-label">{DAYS[i]}</span>
            <span className="bd-track">
              <span style={{ width: `${(d.billable / top) * 100}%`, background: "#10b981" }} />
              <span style={{ width: `${((d.hours - d.billable) / top) * 100}%`, background: "#c9d4ea" }} />
            </span>
            <small className="muted">{qtyText(d.hours)} h</small>
          </div>
        ))}
    </section>
  );
}
