// The bar above a data table: saved views, the mode tabs, the count, grouping, columns and the conditions.
import { useEffect, useRef, useState, type ReactElement, type ReactNode } from "react";
import { api } from "../api";
import { errorText } from "../api/bridge";
import type { FieldDef } from "../fields/kinds";
import { kindOf } from "../fields/kinds";
import type { ColumnLayout } from "../grid/layout";
import { isEmptyLayout, shownColumns } from "../grid/layout";
import { UI_LOCALE } from "../base/locale";
import { type Cond, type DatasetInfo, isComparison } from "../base/table";
import type { MenuEntry, MenuSpec } from "../ui/overlays";
import { menuUnder } from "../ui/overlays";
import { ColumnList } from "./ColumnList";
import { FilterPopup } from "./FilterPopup";
import { columnTitle, condText, opLabel } from "./operations";
import {
  type Applied,
  type Display,
  type Mode,
  NOTHING_TO_SAVE,
  type SavedView,
  type ViewState,
  applyView,
  matchingView,
  readViews,
  viewPillText,
  viewToSave,
} from "./savedViews";
import "./views.css";

export interface FilterBarProps {
  table: DatasetInfo;
  fields: Record<string, FieldDef> | undefined;
  state: ViewState;
  layout: ColumnLayout | undefined;
  display: Display;
  reload: number;
  /** Rows the selection covers. */
  selected: number;
  /** The board's or calendar's settings pills, beside the mode tabs. */
  modePills?: ReactNode;
  endPills?: ReactNode;
  onConds: (c: Cond[]) => void;
  onGroup: (g: { column: string; by: string } | null) => void;
  onLayout: (patch: { order?: string[]; hidden?: string[]; frozen?: number }) => void;
  onMode: (m: Mode) => void;
  /** A view applied: its state, layout and board or calendar settings. */
  onApply: (a: Extract<Applied, { ok: true }>) => void;
  toggleMenu: (m: MenuSpec) => void;
  askText: (title: string, ok: string, initial?: string) => Promise<string | null>;
  say: (text: string) => void;
}

const MONTH_KINDS = new Set(["date", "datetime", "created_on", "changed_on"]);
const n = (x: number) => x.toLocaleString(UI_LOCALE);

/** "{n} selected · {rows} rows · {cols} cols". */
export function statsText(selected: number, rows: number, cols: number): string {
  const lead = selected > 0 ? `${n(selected)} selected · ` : "";
  return `${lead}${n(rows)} rows · ${n(cols)} cols`;
}

export function FilterBar(p: FilterBarProps): ReactElement {
  const { table, fields, state } = p;
  const columns = table.columns.map((c) => c.name);
  const title = (c: string) => columnTitle(fields?.[c], c);
  const [views, setViews] = useState<SavedView[]>([]);
  const [count, setCount] = useState<{ shown: number; all: number } | null>(null);
  const [popup, setPopup] = useState<"filter" | "columns" | null>(null);
  const barRef = useRef<HTMLDivElement>(null);

  // The table's saved views; none when they can't be read.
  useEffect(() => {
    let live = true;
    api.viewsGet(table.name, "grid").then(
      (v: unknown) => live && setViews(readViews(v)),
      () => live && setViews([]),
    );
    return () => {
      live = false;
    };
  }, [table.name]);

  // "{shown} of {all} rows": both counts again for each change of the conditions and each reload; late answers drop.
  const condsKey = JSON.stringify(state.conds);
  useEffect(() => {
    if (state.conds.length === 0) {
      setCount(null);
      return;
    }
    let live = true;
    const conds = state.conds;
    void (async () => {
      try {
        const shown = Number(await api.countRows({ id: table.id, conds }));
        if (!live) return;
        const all = Number(await api.countRows({ id: table.id }));
        if (live) setCount({ shown, all });
      } catch (e) {
        if (live) {
          setCount(null);
          p.say(errorText(e));
        }
      }
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs again only when its list changes; p, state.conds read as they stand then
  }, [table.id, condsKey, p.reload]);

  // Escape or a press outside closes the pop-ups.
  useEffect(() => {
    if (!popup) return;
    const key = (e: KeyboardEvent) => e.key === "Escape" && setPopup(null);
    const down = (e: MouseEvent) => {
      if (barRef.current && e.target instanceof Node && !barRef.current.contains(e.target)) setPopup(null);
    };
    document.addEventListener("keydown", key);
    document.addEventListener("mousedown", down);
    return () => {
      document.removeEventListener("keydown", key);
      document.removeEventListener("mousedown", down);
    };
  }, [popup]);

  const matching = matchingView(views, state);

  const save = async (name: string) => {
    try {
      const v = viewToSave(table.name, name, state, p.layout, p.display);
      setViews(readViews(await api.viewSave(v)));
      p.say(`Saved the view “${name}”`);
    } catch (e) {
      p.say(errorText(e));
    }
  };

  const apply = (v: SavedView) => {
    const a = applyView(v, columns);
    if (!a.ok) return p.say(a.message);
    p.onApply(a);
  };

  const viewMenu = (el: Element) => {
    const entries: MenuEntry[] = [{ kind: "heading", label: "Views on this table" }];
    entries.push({
      kind: "action",
      label: "All rows",
      checked: state.conds.length === 0 && !state.group,
      run: () => {
        p.onConds([]);
        p.onGroup(null);
      },
    });
    for (const v of views)
      entries.push({ kind: "action", label: v.name, checked: v === matching, run: () => apply(v) });
    entries.push({ kind: "divider" });
    if (matching) {
      entries.push({ kind: "action", label: `Update “${matching.name}”`, run: () => void save(matching.name) });
      entries.push({
        kind: "action",
        label: `Delete the view “${matching.name}”`,
        danger: true,
        run: async () => {
          try {
            setViews(readViews(await api.viewForget(table.name, matching.name, "grid")));
            p.say(`Deleted the view “${matching.name}”. The rows are untouched.`);
          } catch (e) {
            p.say(errorText(e));
          }
        },
      });
    } else {
      entries.push({
        kind: "action",
        label: "Save as a view…",
        run: async () => {
          if (state.conds.length === 0 && !state.group) return p.say(NOTHING_TO_SAVE);
          const name = await p.askText("Save as a view", "Save");
          if (name) await save(name);
        },
      });
    }
    p.toggleMenu(menuUnder(el, entries, "views"));
  };

  const groupMenu = (el: Element) => {
    const entries: MenuEntry[] = [{ kind: "heading", label: "Group by" }];
    entries.push({ kind: "action", label: "Nothing", checked: !state.group, run: () => p.onGroup(null) });
    for (const c of columns) {
      const byMonth = MONTH_KINDS.has(fields?.[c] ? kindOf(fields[c]!) : "text");
      const e: MenuEntry = {
        kind: "action",
        label: title(c),
        checked: state.group?.column === c,
        run: () => p.onGroup({ column: c, by: byMonth ? "month" : "" }),
      };
      if (byMonth) e.hint = "by month";
      entries.push(e);
    }
    p.toggleMenu(menuUnder(el, entries, "group"));
  };

  const hiddenCount = columns.length - shownColumns(columns, p.layout).length;
  const grid = state.mode === "grid";
  const comparison = isComparison(table);

  return (
    <div className="filter-bar" ref={barRef} role="toolbar" aria-label="Filter bar">
      <button className="pill" onClick={(e) => viewMenu(e.currentTarget)}>
        View: <b>{viewPillText(views, state)}</b>
      </button>
      {!comparison && (
        <span className="mode-tabs" role="group" aria-label="Show as">
          {(["grid", "board", "calendar"] as const).map((m) => (
            <button
              key={m}
              className={`mode-tab${state.mode === m ? " on" : ""}`}
              aria-pressed={state.mode === m}
              onClick={() => p.onMode(m)}
            >
              {m === "grid" ? "Grid" : m === "board" ? "Board" : "Calendar"}
            </button>
          ))}
        </span>
      )}
      {p.modePills}
      {count && (
        <span className="pill count">
          {n(count.shown)} of {n(count.all)} rows
        </span>
      )}
      {grid &&
        (state.group ? (
          <span className="pill on">
            <button className="bare" onClick={(e) => groupMenu(e.currentTarget)}>
              Group by {title(state.group.column)}
            </button>
            <button className="bare x" aria-label="Stop grouping" onClick={() => p.onGroup(null)}>
              ✕
            </button>
          </span>
        ) : (
          <button className="pill dashed" onClick={(e) => groupMenu(e.currentTarget)}>
            Group
          </button>
        ))}
      {grid && (
        <span className="pop-anchor">
          <button
            className={`pill${isEmptyLayout(p.layout) ? " dashed" : ""}`}
            title="Hide, reorder and freeze columns — only in this grid"
            onClick={() => setPopup((o) => (o === "columns" ? null : "columns"))}
          >
            Columns{hiddenCount > 0 ? ` · ${hiddenCount} hidden` : ""}
          </button>
          {popup === "columns" && (
            <ColumnList columns={columns} layout={p.layout} title={title} onLayout={p.onLayout} />
          )}
        </span>
      )}
      {state.conds.map((c, i) => (
        <span className="pill cond" key={i}>
          {condText(title(c.column), opLabel(fields?.[c.column], c.op), c)}
          <button
            className="bare x"
            aria-label={`Stop filtering by ${title(c.column)}`}
            onClick={() => p.onConds(state.conds.filter((_, j) => j !== i))}
          >
            ✕
          </button>
        </span>
      ))}
      <span className="pop-anchor">
        <button className="pill dashed" onClick={() => setPopup((o) => (o === "filter" ? null : "filter"))}>
          Filter
        </button>
        {popup === "filter" && (
          <FilterPopup
            columns={columns}
            fields={fields}
            title={title}
            onCancel={() => setPopup(null)}
            onAdd={(c) => {
              setPopup(null);
              p.onConds([...state.conds, c]);
            }}
          />
        )}
      </span>
      {state.conds.length > 0 && (
        <button className="bare clear" onClick={() => p.onConds([])}>
          Clear
        </button>
      )}
      <span className="end">
        {p.endPills}
        <span className="stats">{statsText(p.selected, table.rows, table.columns.length)}</span>
      </span>
    </div>
  );
}
