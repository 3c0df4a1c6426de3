// The Hourloom card on a customer's page: the link's state, what Hourloom said, sales, contracts, card payments and job sites.
import type { ReactElement } from "react";
import { customerCard } from "./hourloomViews";
import { useHourloom } from "./useHourloom";
import "./mailbox.css";

export function HourloomCard({ customer }: { customer: string }): ReactElement | null {
  const state = useHourloom();
  const c = customerCard(state, customer);
  if (!c) return null;
  return (
    <section className="crm-card hl-card" aria-label="Hourloom">
      <h4>
        Hourloom <span className="crm-pill">{c.state}</span>
      </h4>
      {c.lines.map((l, i) => (
        <p key={i}>{l}</p>
      ))}
      {c.timeline.length > 0 && (
        <ul>
          {c.timeline.map((l, i) => (
            <li key={i}>{l}</li>
          ))}
        </ul>
      )}
      {c.sites.map((s, i) => (
        <div key={i} className="appt-visit">
          <strong>{s.name}</strong> <span className="crm-pill">{s.kind}</span>
          {s.where && <div>{s.where}</div>}
          <small className="muted">{s.note}</small>
        </div>
      ))}
    </section>
  );
}
