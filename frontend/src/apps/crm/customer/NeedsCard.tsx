// The customer page's "What needs doing here": the account's own share of the overview.
import type { ReactElement } from "react";
import type { Need } from "../boards";

export function NeedsCard(p: {
  needs: readonly Need[];
  error?: string;
  open: (section: string, key: string, label: string) => void;
}): ReactElement {
  return (
    <section className="crm-card" aria-label="What needs doing here">
      <h4>
        What needs doing here <small className="muted">this account's own share of the overview</small>
      </h4>
      {p.error && <p className="crm-error">{p.error}</p>}
      <ul className="bd-rows">
        {p.needs.map((n, i) => (
          <li key={i}>
            <button type="button" className="link" onClick={() => p.open(n.open.section, n.open.key, n.open.label)}>
              {n.title}
            </button>{" "}
            <small className={`crm-note-tag ${n.tone}`}>{n.fact}</small> <small className="muted">{n.beside}</small>
          </li>
        ))}
      </ul>
    </section>
  );
}
