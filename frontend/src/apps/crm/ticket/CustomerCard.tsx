// The customer on the ticket: what's open and owed, and their other open tickets.
import type { ReactElement } from "react";
import { centsGrouped } from "../../../money/cents";
import { useCrm } from "../context";
import type { Ticket } from "./useTicket";

export function CustomerCard({ t }: { t: Ticket }): ReactElement | null {
  const c = useCrm();
  const { key, standing } = t;
  if (!standing) return null;
  const table = t.info.name;
  return (
    <section className="crm-card" aria-label="Customer">
      <h4>{standing.name}</h4>
      <p className="muted">
        {standing.open.length} open · {centsGrouped(standing.owed)} owed · {standing.thisYear} tickets this year
      </p>
      {standing.open.filter((t) => t.key !== key).length > 0 && (
        <>
          <small>
            {standing.open.filter((t) => t.key !== key).length === 1
              ? "Their other open ticket"
              : "Their other open tickets"}
          </small>
          <ul>
            {standing.open
              .filter((t) => t.key !== key)
              .slice(0, 3)
              .map((t) => (
                <li key={t.key}>
                  <button type="button" onClick={() => c.open(table, t.key, t.subject || t.key)}>
                    {t.subject || t.key}
                  </button>
                  {t.due.trim() && t.due.slice(0, 10) < c.today && <span className="crm-error"> ● overdue</span>}
                </li>
              ))}
          </ul>
        </>
      )}
    </section>
  );
}
