// Saved views of a table: which one matches what shows, what saving stores, and what applying one sets.
import type { Cond } from "../base/table";
import { type ColumnLayout, isEmptyLayout } from "../grid/layout";
import { sameConds } from "./operations";

export type Mode = "grid" | "board" | "calendar";

export interface Display {
  mode: Mode;
  stack?: string;
  fields?: string[];
  date?: string;
}

export interface SavedView {
  table: string;
  name: string;
  conds: Cond[];
  sort_column: string;
  sort_dir: string;
  show_retired: boolean;
  scope: string;
  group: { column: string; by: string } | null;
  layout: { order: string[]; hidden: string[]; frozen: number } | null;
  display: Display | null;
}

/** What the bar holds for a table while the window is open. */
export interface ViewState {
  conds: Cond[];
  sort: { column: string; dir: "asc" | "desc" } | null;
  group: { column: string; by: string } | null;
  mode: Mode;
}

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const strs = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

/** The answer of `views_get`, read leniently: entries that aren't views drop out. */
export function readViews(v: unknown): SavedView[] {
  if (!Array.isArray(v)) return [];
  const out: SavedView[] = [];
  for (const x of v) {
    if (!isObj(x) || typeof x.name !== "string") continue;
    const conds = (Array.isArray(x.conds) ? x.conds : [])
      .filter(isObj)
      .map((c) => ({ column: str(c.column), op: str(c.op), value: str(c.value) }));
    const g =
      isObj(x.group) && typeof x.group.column === "string" ? { column: x.group.column, by: str(x.group.by) } : null;
    const l = isObj(x.layout)
      ? {
          order: strs(x.layout.order),
          hidden: strs(x.layout.hidden),
          frozen: typeof x.layout.frozen === "number" ? x.layout.frozen : 0,
        }
      : null;
    let d: Display | null = null;
    if (
      isObj(x.display) &&
      (x.display.mode === "board" || x.display.mode === "calendar" || x.display.mode === "grid")
    ) {
      d = { mode: x.display.mode };
      if (typeof x.display.stack === "string") d.stack = x.display.stack;
      if (Array.isArray(x.display.fields)) d.fields = strs(x.display.fields);
      if (typeof x.display.date === "string") d.date = x.display.date;
    }
    out.push({
      table: str(x.table),
      name: x.name,
      conds,
      sort_column: str(x.sort_column),
      sort_dir: str(x.sort_dir),
      show_retired: x.show_retired === true,
      scope: str(x.scope) || "grid",
      group: g,
      layout: l,
      display: d,
    });
  }
  return out;
}

/** The first saved view with the same conditions, grouping column and mode, that has conditions or a grouping. */
export function matchingView(views: readonly SavedView[], s: ViewState): SavedView | null {
  for (const v of views) {
    if (v.conds.length === 0 && !v.group) continue;
    if (!sameConds(v.conds, s.conds)) continue;
    if ((v.group?.column ?? null) !== (s.group?.column ?? null)) continue;
    if ((v.display?.mode ?? "grid") !== s.mode) continue;
    return v;
  }
  return null;
}

/** The "View:" pill's text. */
export function viewPillText(views: readonly SavedView[], s: ViewState): string {
  const m = matchingView(views, s);
  if (m) return m.name;
  return s.conds.length > 0 || s.group ? "Unsaved view" : "All rows";
}

export const NOTHING_TO_SAVE = "Add a filter or a grouping first — a view is a saved set of them.";

/** The view `view_save` stores under a name. */
export function viewToSave(
  table: string,
  name: string,
  s: ViewState,
  layout: ColumnLayout | null | undefined,
  display: Display,
): SavedView {
  return {
    table,
    name,
    conds: s.conds,
    sort_column: s.sort?.column ?? "",
    sort_dir: s.sort?.dir ?? "",
    show_retired: false,
    scope: "grid",
    group: s.group ? { column: s.group.column, by: s.group.by } : null,
    layout: isEmptyLayout(layout)
      ? null
      : {
          order: strs(layout?.order),
          hidden: strs(layout?.hidden),
          frozen: typeof layout?.frozen === "number" ? layout.frozen : 0,
        },
    display: s.mode === "grid" ? null : display,
  };
}

/** What applying a view sets, or the sentence why it can't. */
export type Applied =
  | { ok: false; message: string }
  | {
      ok: true;
      state: ViewState;
      layout: { order: string[]; hidden: string[]; frozen: number } | null;
      display: Display | null;
    };

export function applyView(v: SavedView, columns: readonly string[]): Applied {
  const has = new Set(columns);
  const gone = v.conds.find((c) => !has.has(c.column));
  if (gone) return { ok: false, message: `“${v.name}” filters on “${gone.column}”, which this table no longer has.` };
  const group = v.group && has.has(v.group.column) ? { column: v.group.column, by: v.group.by ?? "" } : null;
  const sort =
    v.sort_column !== "" && has.has(v.sort_column)
      ? { column: v.sort_column, dir: v.sort_dir === "desc" ? ("desc" as const) : ("asc" as const) }
      : null;
  const mode: Mode = v.display?.mode ?? "grid";
  return {
    ok: true,
    state: { conds: v.conds.map((c) => ({ ...c })), sort, group, mode },
    layout: v.layout,
    display: v.display,
  };
}
