// The "Filter" pop-up: which column, which operation, which value; Enter in the value adds it.
import { useState, type KeyboardEvent, type ReactElement } from "react";
import type { FieldDef } from "../fields/kinds";
import type { Cond } from "../base/table";
import { canAdd, daysOnly, gridOps, takesValue, valueBox } from "./operations";

interface Props {
  columns: string[];
  fields: Record<string, FieldDef> | undefined;
  title: (column: string) => string;
  onAdd: (c: Cond) => void;
  onCancel: () => void;
}

export function FilterPopup({ columns, fields, title, onAdd, onCancel }: Props): ReactElement {
  const [c, setC] = useState<Cond>({ column: "", op: "", value: "" });
  const def = c.column ? fields?.[c.column] : undefined;
  const ops = c.column ? gridOps(def) : [];
  const box = c.column ? valueBox(def, c.op) : null;
  const add = () => {
    if (canAdd(c)) onAdd(c);
  };
  const setValue = (v: string) => setC((o) => ({ ...o, value: v }));
  const onKey = (e: KeyboardEvent<HTMLElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      add();
    }
  };
  return (
    <div className="bar-pop filter-pop" role="dialog" aria-label="Filter">
      <label>
        Which column?
        <select
          value={c.column}
          onChange={(e) =>
            setC({
              column: e.target.value,
              op: e.target.value ? gridOps(fields?.[e.target.value])[0]!.op : "",
              value: "",
            })
          }
        >
          <option value="">Pick a column</option>
          {columns.map((name) => (
            <option key={name} value={name}>
              {title(name)}
            </option>
          ))}
        </select>
      </label>
      {c.column && (
        <select
          aria-label="Operation"
          value={c.op}
          onChange={(e) => setC((o) => ({ ...o, op: e.target.value, value: "" }))}
        >
          {ops.map((o) => (
            <option key={o.op} value={o.op}>
              {o.label}
            </option>
          ))}
        </select>
      )}
      {box && takesValue(c.op) && (
        <span className="value">
          {box.t === "days" ? (
            <>
              <input
                aria-label="Value"
                inputMode="numeric"
                value={c.value}
                onChange={(e) => setValue(daysOnly(e.target.value))}
                onKeyDown={onKey}
                autoFocus
              />
              <span className="hint">days</span>
            </>
          ) : box.t === "pick" ? (
            <select aria-label="Value" value={c.value} onChange={(e) => setValue(e.target.value)} onKeyDown={onKey}>
              <option value="">Pick one</option>
              {box.options.map((x) => (
                <option key={x} value={x}>
                  {x}
                </option>
              ))}
            </select>
          ) : (
            <input
              aria-label="Value"
              type={box.t === "date" ? "date" : "text"}
              inputMode={box.t === "decimal" ? "decimal" : undefined}
              value={c.value}
              onChange={(e) => setValue(e.target.value)}
              onKeyDown={onKey}
              autoFocus
            />
          )}
        </span>
      )}
      <div className="foot">
        <button onClick={onCancel}>Cancel</button>
        <button className="primary" disabled={!c.column} onClick={add}>
          Add filter
        </button>
      </div>
    </div>
  );
}
