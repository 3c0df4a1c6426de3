// The customer page's "Everything of theirs": a pill per table linking to them, the chosen one's rows and a new one.
import type { ReactElement } from "react";
import { type Backref, RelatedPills } from "../Related";
import { RelatedBar } from "../RelatedBar";
import { TheirList } from "../TheirList";

export function TheirsCard(p: {
  table: string;
  pills: Backref[];
  pick: number;
  setPick: (i: number) => void;
  /** A new row on the chosen table, linked to the customer. */
  make: (chosen: Backref) => void;
  keyOf: (table: string, columns: readonly string[]) => string;
  openTable: (table: string) => void;
  open: (section: string, key: string, label: string) => void;
}): ReactElement {
  if (!p.pills.length)
    return (
      <section className="crm-card" aria-label="Everything of theirs">
        <h4>Everything of theirs</h4>
        <p className="muted">Nothing links to {p.table} yet. Link a column on another table to see its records here.</p>
      </section>
    );
  const chosen = p.pills[Math.min(p.pick, p.pills.length - 1)];
  return (
    <section className="crm-card" aria-label="Everything of theirs">
      <h4>
        Everything of theirs <small className="muted">press one to see it</small>
      </h4>
      <RelatedPills pills={p.pills} chosen={chosen} pick={p.setPick} />
      {chosen && (
        <>
          <RelatedBar make={() => p.make(chosen)} openTable={() => p.openTable(chosen.table)} />
          <TheirList ref_={chosen} keyColumn={p.keyOf(chosen.table, chosen.columns)} open={p.open} />
        </>
      )}
    </section>
  );
}
