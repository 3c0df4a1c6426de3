// The ticket's facts: its queue, the promised time, the hours on it, its asset and service.
import { useState, type ReactElement } from "react";
import { api } from "../../../api";
import type { FieldDef } from "../../../fields/kinds";
import { FormInput } from "../../../rowform/FormInput";
import type { Crm } from "../crm";
import { friendlyDue } from "../ticketRules";

export function FactsCard(p: {
  values: Record<string, string>;
  has: (c: string) => boolean;
  options: (c: string) => string[];
  defs: Record<string, FieldDef>;
  table: string;
  crm: Crm;
  now: number;
  commit: (column: string, value: string) => void;
}): ReactElement {
  const [editing, setEditing] = useState(false);
  const v = (c: string) => (p.values[c] ?? "").trim();
  const queue = v("queue");
  const link = (c: string) => {
    const l = p.crm.links.find((x) => x.from_table === p.table && x.from_column === c);
    return l ? { api, fromTable: p.table, fromColumn: c, toTable: l.to_table } : undefined;
  };
  return (
    <section className="crm-card" aria-label="Facts">
      {p.has("queue") && (
        <>
          <div className="crm-pills" role="group" aria-label="Queue">
            <small className="muted">Queue</small>
            {(p.options("queue").length ? p.options("queue") : ["Triage", "Support", "Field", "Accounts"]).map((o) => (
              <button
                type="button"
                key={o}
                aria-pressed={queue === o}
                onClick={() => p.commit("queue", queue === o ? "" : o)}
              >
                {o}
              </button>
            ))}
          </div>
          <small className="muted">
            {queue === "Field"
              ? "Field tickets go to Hourloom once they have a due time and somebody assigned."
              : "Only Field tickets go to Hourloom."}
          </small>
        </>
      )}
      {p.has("due") && (
        <p>
          Due{" "}
          {editing ? (
            <input
              type="datetime-local"
              aria-label="Due at"
              autoFocus
              defaultValue={v("due").replace(" ", "T").slice(0, 16)}
              onBlur={(e) => {
                setEditing(false);
                const next = e.target.value.replace("T", " ");
                if (next !== v("due")) p.commit("due", next);
              }}
            />
          ) : (
            <button type="button" className="link" onClick={() => setEditing(true)}>
              {v("due") ? friendlyDue(v("due"), new Date(p.now)) : "no promise yet"}
            </button>
          )}
        </p>
      )}
      <p>
        Time on it {v("worked_hours") || "0"} h{v("estimated_hours") ? ` of ~${v("estimated_hours")}` : ""}
      </p>
      {(["config_item", "service"] as const).filter(p.has).map((c) => (
        <label key={c} className="tk-field">
          <span>{c === "config_item" ? "Asset" : "Service"}</span>
          <FormInput
            def={p.defs[c]}
            value={v(c)}
            readOnly={false}
            save={(x) => p.commit(c, x)}
            label={c === "config_item" ? "Asset" : "Service"}
            link={link(c)}
          />
        </label>
      ))}
    </section>
  );
}
