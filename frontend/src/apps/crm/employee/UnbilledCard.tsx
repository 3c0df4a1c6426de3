// The employee page's "Done but not billed": their closed work that no invoice covers.
import type { ReactElement } from "react";
import { centsGrouped } from "../../../money/cents";
import type { DoneNotBilled } from "../billing";

export function UnbilledCard(p: {
  unbilled: readonly DoneNotBilled[];
  open: (key: string, label: string) => void;
}): ReactElement {
  return (
    <section className="crm-card" aria-label="Done but not billed">
      <h4>
        Done but not billed <small className="muted">their closed work no invoice covers</small>
      </h4>
      <ul className="bd-rows">
        {p.unbilled.map((t) => (
          <li key={t.key}>
            <button type="button" className="link" onClick={() => p.open(t.key, t.subject || t.key)}>
              {t.subject || t.key}
            </button>{" "}
            <small className="muted">
              {t.customerName} · about {centsGrouped(t.cents)}
            </small>
          </li>
        ))}
      </ul>
    </section>
  );
}
