// The workspace's grid settings: one JSON object from table name to that table's
// settings (totals, column layout, board, calendar, example rows). The native side
// keeps the text as given; the page reads it leniently and writes it whole.
import type { TotalOp } from "./totals";

export interface TablePrefs {
  totals?: Record<string, TotalOp>;
  layout?: { order?: string[]; hidden?: string[]; frozen?: number; [k: string]: unknown };
  board?: { stack?: string; fields?: string[] };
  calendar?: { date?: string };
  examples?: number;
  [k: string]: unknown;
}

export type GridPrefs = Record<string, TablePrefs>;

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

/** Text that is not a JSON object (or nothing stored) reads as an empty object. */
export function parsePrefs(text: unknown): GridPrefs {
  if (typeof text !== "string" || text.trim() === "") return {};
  try {
    const v: unknown = JSON.parse(text);
    return isObject(v) ? (v as GridPrefs) : {};
  } catch {
    return {};
  }
}

export function tablePrefs(p: GridPrefs, table: string): TablePrefs {
  const t = Object.prototype.hasOwnProperty.call(p, table) ? p[table] : undefined;
  return isObject(t) ? t : {};
}

export function withTotal(p: GridPrefs, table: string, column: string, op: TotalOp): GridPrefs {
  const t = tablePrefs(p, table);
  return { ...p, [table]: { ...t, totals: { ...(isObject(t.totals) ? t.totals : {}), [column]: op } } };
}

/** The table's column layout with the given parts replaced, the rest kept. */
export function withLayout(
  p: GridPrefs,
  table: string,
  patch: { order?: string[]; hidden?: string[]; frozen?: number },
): GridPrefs {
  const t = tablePrefs(p, table);
  return { ...p, [table]: { ...t, layout: { ...(isObject(t.layout) ? t.layout : {}), ...patch } } };
}

/** The table's board or calendar settings replaced whole. */
export function withDisplayPart(
  p: GridPrefs,
  table: string,
  part: "board" | "calendar",
  value: { stack?: string; fields?: string[] } | { date?: string },
): GridPrefs {
  return { ...p, [table]: { ...tablePrefs(p, table), [part]: value } };
}

/** A renamed column keeps its total choice and its place in the layout's order and hidden lists. */
export function withRenamedColumn(p: GridPrefs, table: string, from: string, to: string): GridPrefs {
  if (from === to || !Object.prototype.hasOwnProperty.call(p, table)) return p;
  const t = tablePrefs(p, table);
  const next: TablePrefs = { ...t };
  if (isObject(t.totals) && Object.prototype.hasOwnProperty.call(t.totals, from)) {
    const totals: Record<string, TotalOp> = {};
    for (const [k, v] of Object.entries(t.totals)) totals[k === from ? to : k] = v;
    next.totals = totals;
  }
  if (isObject(t.layout)) {
    const rename = (l: unknown) => (Array.isArray(l) ? l.map((x) => (x === from ? to : x)) : l);
    next.layout = {
      ...t.layout,
      order: rename(t.layout.order) as string[] | undefined,
      hidden: rename(t.layout.hidden) as string[] | undefined,
    };
    if (t.layout.order === undefined) delete next.layout.order;
    if (t.layout.hidden === undefined) delete next.layout.hidden;
  }
  return { ...p, [table]: next };
}
