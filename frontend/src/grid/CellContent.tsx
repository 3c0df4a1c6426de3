// What a data cell shows (link chip, field drawing, masked value, "Use B's", or text) and which editor edits it.
import type { ReactElement } from "react";
import { FieldCell } from "../fields/FieldCell";
import { EDITOR_KINDS, kindEditor } from "../fields/editors";
import { masked } from "../fields/format";
import { type FieldDef, kindOf } from "../fields/kinds";
import { Icon } from "../ui/icons";
import { CellEditor } from "./CellEditor";
import { baseColumn, canTakeB } from "./cmp";
import { entryAt } from "../base/page";
import { TakeB } from "./TakeB";
import type { DatasetInfo } from "../base/table";
import type { CellEnv } from "./types";
import { labelKey } from "./useLinkLabels";
import { LinkPicker } from "../relations/LinkPicker";

// Plain functions, not components: what they return sits directly in the cell.
export function editorFor(
  fields: Record<string, FieldDef>,
  name: string,
  value: string,
  done: (v: string | null, then?: string) => void,
  env?: CellEnv,
): ReactElement {
  const l = env?.links.linkByCol.get(name);
  // A linked cell is edited with the picker of the linked table's rows.
  if (env && l)
    return (
      <LinkPicker
        api={env.api}
        fromTable={env.table.name}
        fromColumn={name}
        toTable={l.to_table}
        value={value}
        hide={null}
        done={done}
      />
    );
  const def = fields[name];
  return (
    (def && EDITOR_KINDS.has(kindOf(def)) && kindEditor(def, value, done)) || <CellEditor value={value} done={done} />
  );
}

export function cellContent(
  env: CellEnv,
  name: string,
  value: string,
  c: number,
  pos: number,
  rid: number,
): ReactElement | string | null {
  const { api, table, fields } = env;
  const l = env.links.linkByCol.get(name);
  if (l && value.trim() !== "") {
    const label = env.links.labels[labelKey(l, value.trim())];
    const unmatched = label === "";
    return (
      <span
        className={unmatched ? "linkchip unmatched" : "linkchip"}
        title={
          unmatched ? `No match for “${value.trim()}” in ${l.to_table}` : `${value.trim()} — open in ${l.to_table}`
        }
        onClick={unmatched || !env.openLink ? undefined : () => env.openLink?.(name, value.trim())}
      >
        <Icon name="table" size={12} /> {label || value}
      </span>
    );
  }
  // A comparison's B cells offer their value whatever field the column has.
  const e = entryAt(env.win, pos);
  const col = table.columns[env.shown[c] ?? -1];
  if (col && e && canTakeB(table, col, e.status, e.diff)) {
    const base = baseColumn(name);
    const a = table.cmp?.src_a ?? "";
    return (
      <TakeB
        value={value}
        column={base}
        aName={env.tableName?.(a) ?? null}
        take={() => api.cmpTakeCell(table.id, rid, base) as Promise<DatasetInfo>}
        {...(env.applyInfo ? { applyInfo: env.applyInfo } : {})}
        toast={env.toast}
      />
    );
  }
  const def = fields[name];
  if (def)
    return (
      <FieldCell def={def} value={value} save={env.canEdit(pos, c) ? (v) => env.saveCell(pos, rid, c, v) : undefined} />
    );
  if (env.sensitive.has(name) && value !== "")
    return <span title="Sensitive — masked on screen. Double-click to see and edit.">{masked(value)}</span>;
  return value === "" ? value : <span className="g-text">{oneLine(value)}</span>;
}

/** A cell's text on its one line: spaces as stored (the style keeps them), line breaks shown as spaces. */
export function oneLine(value: string): string {
  return /[\r\n]/.test(value) ? value.replace(/\r\n|\r|\n/g, " ") : value;
}
