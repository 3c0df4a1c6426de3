// The record page's "What belongs to it": a pill per table linking to the record, the chosen one's rows, wide or not.
import type { ReactElement } from "react";
import type { Crm } from "../crm";
import { type Backref, RelatedList, RelatedPills } from "../Related";
import { RelatedBar } from "../RelatedBar";
import type { DatasetInfo } from "../../../base/table";

export function BelongsCard(p: {
  crm: Crm;
  tables: readonly DatasetInfo[];
  today: string;
  pills: Backref[];
  chosen: Backref | undefined;
  pick: (i: number) => void;
  wide: boolean;
  setWide: (on: boolean) => void;
  /** A new row on the chosen table, linked to the record. */
  make: (chosen: Backref) => void;
  openTable: (table: string) => void;
  open: (section: string, key: string, label: string) => void;
}): ReactElement {
  const { chosen } = p;
  return (
    <section className="crm-card" aria-label="What belongs to it">
      <h4>
        What belongs to it <small className="muted">press one to see it</small>
      </h4>
      <RelatedPills pills={p.pills} chosen={chosen} pick={p.pick} />
      {chosen && (
        <>
          <RelatedBar make={() => p.make(chosen)} openTable={() => p.openTable(chosen.table)}>
            <button type="button" onClick={() => p.setWide(!p.wide)}>
              {p.wide ? "Show its details again" : "Full view"}
            </button>
          </RelatedBar>
          <RelatedList crm={p.crm} ref_={chosen} tables={p.tables} today={p.today} wide={p.wide} open={p.open} />
        </>
      )}
    </section>
  );
}
