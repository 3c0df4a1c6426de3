// The field visit card on a ticket's page: what Hourloom knows of its current and earlier visits, re-read when the link changes.
import type { ReactElement } from "react";
import { fieldVisit } from "./hourloomViews";
import { useHourloom } from "./useHourloom";
import "./mailbox.css";

export function FieldVisitCard({
  ticket,
  assigneeName = "",
}: {
  ticket: string;
  assigneeName?: string;
}): ReactElement | null {
  const state = useHourloom();
  const v = fieldVisit(state, ticket, assigneeName);
  if (!v) return null;
  return (
    <section className="crm-card hl-card" aria-label="Field visit">
      {v.now && (
        <>
          <h4>{v.now.heading}</h4>
          <ul>
            {v.now.lines.map((l, i) => (
              <li key={i}>{l}</li>
            ))}
          </ul>
        </>
      )}
      {v.past.length > 0 && (
        <>
          <h4>Earlier visits</h4>
          <ol>
            {v.past.map((l, i) => (
              <li key={i}>{l}</li>
            ))}
          </ol>
        </>
      )}
    </section>
  );
}
