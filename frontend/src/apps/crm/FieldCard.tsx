// "What it says about itself": a record's fields, headline first, grouped and foldable, each edited in place.
import { useState, type ReactElement } from "react";
import { api } from "../../api";
import type { FieldDef } from "../../fields/kinds";
import type { Link } from "../../relations/relations";
import { FormInput } from "../../rowform/FormInput";
import { centsGrouped } from "../../money/cents";
import { sheetCents } from "../../money/forgiving";
import { readable } from "./texts";

export interface FieldCardProps {
  table: string;
  columns: readonly string[];
  values: Record<string, string>;
  defs: Record<string, FieldDef>;
  links: readonly Link[];
  /** Linked records' names by column, for showing a link's value. */
  names: Record<string, string>;
  headline: readonly string[];
  worked: ReadonlySet<string>;
  omit?: readonly string[];
  commit: (column: string, value: string) => void;
}

const openKey = (table: string) => `fields.open.${table}`;

function readOpen(table: string): Record<string, boolean> {
  try {
    const v = JSON.parse(localStorage.getItem(openKey(table)) ?? "{}") as unknown;
    return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, boolean>) : {};
  } catch {
    return {};
  }
}

/** A value as the card shows it: a link's record name, money with two decimals, "—" for blank. */
function shown(def: FieldDef | undefined, value: string, name: string | undefined): ReactElement | string {
  const v = value.trim();
  if (!v) return "—";
  if (name && name !== v)
    return (
      <>
        {name} <small className="muted">{v}</small>
      </>
    );
  const color = def?.kind === "choice" || def?.kind === "yesno" ? def.colors?.[v] : undefined;
  if (color)
    return (
      <span className="crm-pill" style={{ borderColor: color, color }}>
        {v}
      </span>
    );
  if (def?.kind === "money") return centsGrouped(sheetCents(v));
  return v;
}

export function FieldCard(p: FieldCardProps): ReactElement {
  const [editing, setEditing] = useState<string | null>(null);
  const [open, setOpen] = useState<Record<string, boolean>>(() => readOpen(p.table));
  const omit = new Set(p.omit ?? []);
  const onForm = p.columns.filter((c) => !omit.has(c) && p.defs[c] && p.defs[c]!.on_form !== false);
  const ordered = [...onForm].sort((a, b) => (p.defs[a]?.order ?? 0) - (p.defs[b]?.order ?? 0));
  const heads = p.headline.filter((c) => ordered.includes(c));
  const rest = ordered.filter((c) => !heads.includes(c));
  const loose = rest.filter((c) => !p.defs[c]?.group);
  const groups: string[] = [];
  for (const c of rest) {
    const g = p.defs[c]?.group;
    if (g && !groups.includes(g)) groups.push(g);
  }
  const label = (c: string) => p.defs[c]?.label || readable(c);
  const fold = (g: string, on: boolean) => {
    const next = { ...open, [g]: on };
    setOpen(next);
    localStorage.setItem(openKey(p.table), JSON.stringify(next));
  };
  const field = (c: string, big = false) => {
    const def = p.defs[c];
    const value = p.values[c] ?? "";
    const lab = label(c);
    if (p.worked.has(c))
      return (
        <div className="crm-field is-worked" key={c}>
          <span className="crm-field-label">{lab} · worked out</span>
          <span className="crm-field-value">{shown(def, value, undefined)}</span>
        </div>
      );
    if (editing === c) {
      const link = p.links.find((l) => l.from_table === p.table && l.from_column === c);
      const deps =
        def?.depends_on && def.options_by
          ? { ...def, options: def.options_by[(p.values[def.depends_on] ?? "").trim()] ?? [] }
          : def;
      return (
        <div className={`crm-field is-editing${big ? " is-big" : ""}`} key={c}>
          <span className="crm-field-label">{lab}</span>
          <FormInput
            def={deps}
            value={value}
            readOnly={false}
            label={lab}
            save={(v) => {
              setEditing(null);
              p.commit(c, v);
            }}
            link={link ? { api, fromTable: p.table, fromColumn: c, toTable: link.to_table, hide: null } : undefined}
          />
          <button type="button" className="crm-done" onClick={() => setEditing(null)}>
            Done
          </button>
        </div>
      );
    }
    return (
      <div className={`crm-field${big ? " is-big" : ""}`} key={c}>
        <span className="crm-field-label">{lab}</span>
        <button
          type="button"
          className="crm-field-value"
          title="Click to change"
          aria-label={`${lab}: change`}
          onClick={() => setEditing(c)}
        >
          {shown(def, value, p.names[c])}
        </button>
      </div>
    );
  };
  return (
    <section className="crm-card crm-fields" aria-label="What it says about itself">
      <h4>
        What it says about itself <small className="muted">press a value to change it</small>
      </h4>
      {heads.length > 0 && <div className="crm-heads">{heads.map((c) => field(c, true))}</div>}
      {loose.map((c) => field(c))}
      {groups.map((g, i) => {
        const on = open[g] ?? i === 0;
        const inside = rest.filter((c) => p.defs[c]?.group === g);
        return (
          <div className="crm-group" key={g}>
            <button type="button" className="crm-group-head" aria-expanded={on} onClick={() => fold(g, !on)}>
              {on ? "▾" : "▸"} {g}
              {!on && <small className="muted"> {inside.length}</small>}
            </button>
            {on && inside.map((c) => field(c))}
          </div>
        );
      })}
    </section>
  );
}
