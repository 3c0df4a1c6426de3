// What the main screen holds for the grid of each table: its sort, and the locks and
// guarded columns that the workspace's settings give it.
import type { ViewParams } from "../base/table";
import { UI_LOCALE } from "../base/locale";

export type Sort = ViewParams["sort"];

/** A header click: ascending, then descending, then none for the same column; another column starts ascending. */
export function nextSort(cur: Sort, col: number): Sort {
  if (!cur || cur.col !== col) return { col, dir: "asc" };
  return cur.dir === "asc" ? { col, dir: "desc" } : null;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

function namesIn(map: unknown, table: string): string[] {
  if (!isObject(map) || !Object.prototype.hasOwnProperty.call(map, table)) return [];
  const list = map[table];
  return Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : [];
}

/** Locked column names of a table; every column when the table itself is locked. Settings are keyed by table name. */
export function lockedColumns(locks: unknown, table: string, columns: readonly string[]): string[] {
  if (!isObject(locks)) return [];
  if (Array.isArray(locks.tables) && locks.tables.includes(table)) return [...columns];
  return namesIn(locks.columns, table);
}

export function guardedColumns(guarded: unknown, table: string): string[] {
  return isObject(guarded) ? namesIn(guarded.columns, table) : [];
}

/** The grid's sticky setting: on only when "1" is stored. */
export function stickyOn(storage: Pick<Storage, "getItem"> | null = globalThis.localStorage ?? null): boolean {
  try {
    return storage?.getItem("kelvra_sticky") === "1";
  } catch {
    return false;
  }
}

/** "· {n} rows selected" for the status line; nothing for none. */
export function rowsSelectedText(n: number, locale?: string): string {
  if (n <= 0) return "";
  return `· ${n.toLocaleString(locale ?? UI_LOCALE)} ${n === 1 ? "row" : "rows"} selected`;
}
