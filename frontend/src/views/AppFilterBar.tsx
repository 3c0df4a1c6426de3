// The filter bar the business apps put above their lists: quick and saved views, condition chips, a filter pop-up, a sort list.
import { useState, type KeyboardEvent, type ReactElement } from "react";
import type { FieldDef } from "../fields/kinds";
import { kindOf } from "../fields/kinds";
import type { Cond } from "../base/table";
import { localDay } from "./calendar";
import {
  canAdd,
  columnTitle,
  condKindOfField,
  condText,
  daysOnly,
  isDayOp,
  opsOfKind,
  sameConds,
  takesValue,
} from "./operations";
import type { SavedView } from "./savedViews";

export interface QuickView {
  label: string;
  /** "today" as a value stands for today's local date. */
  where: Cond[];
}

export interface AppSort {
  field: string;
  dir: "asc" | "desc";
}

export interface AppFilterBarProps {
  fields: FieldDef[];
  quick: QuickView[];
  saved: SavedView[];
  conds: Cond[];
  sort: AppSort | null;
  onConds: (c: Cond[]) => void;
  onSort: (s: AppSort | null) => void;
  onSave: (name: string) => void;
  onForget: (name: string) => void;
  today?: () => string;
}

/** A quick view's conditions with "today" put in. */
export function quickConds(q: QuickView, today: string): Cond[] {
  return q.where.map((c) => (c.value === "today" ? { ...c, value: today } : c));
}

/** The field's operations as its kind has them (no remapping, unlike the grid's bar). */
export function appOps(def: FieldDef | undefined) {
  return opsOfKind(condKindOfField(def ? kindOf(def) : "text"));
}

/** The value box of the apps' bar: days, a pick list for choice and yes/no, dates, decimals, else text. */
export function appValueBox(def: FieldDef | undefined, op: string): "days" | "pick" | "date" | "decimal" | "text" {
  if (isDayOp(op)) return "days";
  const k = def ? kindOf(def) : "text";
  if (k === "choice" || k === "yesno") return "pick";
  if (k === "date" || k === "datetime") return "date";
  if (k === "money" || k === "number") return "decimal";
  return "text";
}

export function AppFilterBar(p: AppFilterBarProps): ReactElement {
  const today = (p.today ?? (() => localDay(new Date())))();
  const [saving, setSaving] = useState<string | null>(null);
  const [adding, setAdding] = useState<Cond | null>(null);
  const byColumn = new Map(p.fields.map((f) => [f.column, f]));
  const title = (c: string) => columnTitle(byColumn.get(c), c);
  const opText = (c: Cond) => appOps(byColumn.get(c.column)).find((o) => o.op === c.op)?.label ?? c.op;

  const toggle = (conds: Cond[]) => (sameConds(conds, p.conds) ? p.onConds([]) : p.onConds(conds));
  const saveKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && saving && saving.trim() !== "") {
      p.onSave(saving.trim());
      setSaving(null);
    }
    if (e.key === "Escape") setSaving(null);
  };
  const def = adding ? byColumn.get(adding.column) : undefined;
  const box = adding && adding.column ? appValueBox(def, adding.op) : null;
  const pickOptions = def && kindOf(def) === "yesno" ? ["Yes", "No"] : (def?.options ?? []);

  return (
    <div className="app-filter-bar">
      {p.quick.map((q) => {
        const conds = quickConds(q, today);
        const on = sameConds(conds, p.conds);
        return (
          <button
            key={`q:${q.label}`}
            className={`pill${on ? " on" : ""}`}
            aria-pressed={on}
            onClick={() => toggle(conds)}
          >
            {q.label}
          </button>
        );
      })}
      {p.saved.map((v) => {
        const on = sameConds(v.conds, p.conds);
        return (
          <span key={`v:${v.name}`} className={`pill${on ? " on" : ""}`}>
            <button className="bare" aria-pressed={on} onClick={() => toggle(v.conds)}>
              {v.name}
            </button>
            <button
              className="bare x"
              title="Forget this view"
              aria-label={`Forget the view “${v.name}”`}
              onClick={() => p.onForget(v.name)}
            >
              ✕
            </button>
          </span>
        );
      })}
      {p.conds.map((c, i) => (
        <span className="pill cond" key={i}>
          {condText(title(c.column), opText(c), c)}
          <button
            className="bare x"
            aria-label={`Stop filtering by ${title(c.column)}`}
            onClick={() => p.onConds(p.conds.filter((_, j) => j !== i))}
          >
            ✕
          </button>
        </span>
      ))}
      {p.conds.length > 0 && (
        <button className="bare clear" onClick={() => p.onConds([])}>
          Clear
        </button>
      )}
      {(p.conds.length > 0 || p.sort) &&
        (saving === null ? (
          <button className="bare" onClick={() => setSaving("")}>
            Save this as a view
          </button>
        ) : (
          <span className="save-as">
            <input
              autoFocus
              placeholder="Call it something"
              value={saving}
              onChange={(e) => setSaving(e.target.value)}
              onKeyDown={saveKey}
            />
            <button
              onClick={() => {
                if (saving.trim() !== "") p.onSave(saving.trim());
                setSaving(null);
              }}
            >
              Save
            </button>
          </span>
        ))}
      <span className="pop-anchor">
        <button
          className="pill dashed"
          onClick={() => setAdding((a) => (a ? null : { column: "", op: "", value: "" }))}
        >
          Filter
        </button>
        {adding && (
          <div className="bar-pop filter-pop" role="dialog" aria-label="Filter">
            <label>
              Which field?
              <select
                value={adding.column}
                onChange={(e) =>
                  setAdding({ column: e.target.value, op: appOps(byColumn.get(e.target.value))[0]!.op, value: "" })
                }
              >
                <option value="">Pick a field</option>
                {p.fields.map((f) => (
                  <option key={f.column} value={f.column}>
                    {title(f.column)}
                  </option>
                ))}
              </select>
            </label>
            {adding.column && (
              <select
                aria-label="Operation"
                value={adding.op}
                onChange={(e) => setAdding({ ...adding, op: e.target.value, value: "" })}
              >
                {appOps(def).map((o) => (
                  <option key={o.op} value={o.op}>
                    {o.label}
                  </option>
                ))}
              </select>
            )}
            {box &&
              takesValue(adding.op) &&
              (box === "pick" ? (
                <select
                  aria-label="Value"
                  value={adding.value}
                  onChange={(e) => setAdding({ ...adding, value: e.target.value })}
                >
                  <option value="">Pick one</option>
                  {pickOptions.map((o) => (
                    <option key={o} value={o}>
                      {o}
                    </option>
                  ))}
                </select>
              ) : (
                <span>
                  <input
                    aria-label="Value"
                    type={box === "date" ? "date" : "text"}
                    inputMode={box === "decimal" ? "decimal" : box === "days" ? "numeric" : undefined}
                    value={adding.value}
                    onChange={(e) =>
                      setAdding({ ...adding, value: box === "days" ? daysOnly(e.target.value) : e.target.value })
                    }
                  />
                  {box === "days" && <span className="hint">days</span>}
                </span>
              ))}
            <div className="foot">
              <button onClick={() => setAdding(null)}>Cancel</button>
              <button
                className="primary"
                disabled={!adding.column}
                onClick={() => {
                  if (!canAdd(adding)) return;
                  p.onConds([...p.conds, adding]);
                  setAdding(null);
                }}
              >
                Add
              </button>
            </div>
          </div>
        )}
      </span>
      <select
        aria-label="Sort"
        value={p.sort ? `${p.sort.dir}:${p.sort.field}` : ""}
        onChange={(e) => {
          const v = e.target.value;
          if (v === "") return p.onSort(null);
          const at = v.indexOf(":");
          p.onSort({ dir: v.slice(0, at) === "desc" ? "desc" : "asc", field: v.slice(at + 1) });
        }}
      >
        <option value="">In the order they were added</option>
        {p.fields.map((f) => (
          <option key={`a:${f.column}`} value={`asc:${f.column}`}>
            {title(f.column)} ↑
          </option>
        ))}
        {p.fields.map((f) => (
          <option key={`d:${f.column}`} value={`desc:${f.column}`}>
            {title(f.column)} ↓
          </option>
        ))}
      </select>
    </div>
  );
}
