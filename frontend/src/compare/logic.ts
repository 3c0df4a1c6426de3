// The Compare tool's rules: settings, choosing B and the keys, the requests by mode, and the sentences it shows.
import { pluralWord } from "../base/words";
import type { DatasetInfo } from "../base/table";

export type Mode = "reconcile" | "validate" | "dupes" | "cols" | "schema" | "agg" | "merge";

export interface CompareSettings {
  mode: Mode;
  idA: string;
  idB: string;
  keyA: string;
  keyB: string;
  colX: string;
  colY: string;
  refCol: string;
  groupCol: string;
  aggFn: "count" | "sum";
  aggCol: string;
  trim: boolean;
  ignoreCase: boolean;
  dateNorm: boolean;
  numTol: number;
  fuzzy: boolean;
  fuzzyThreshold: number;
  layout: "side" | "inline";
}

export interface Counts {
  same: number;
  differ: number;
  only_a: number;
  only_b: number;
  repeat_a: number;
  repeat_b: number;
}

export type Table = Pick<DatasetInfo, "id" | "name" | "kind" | "rows"> & { columns: { name: string }[] };

export const dataTables = <T extends Pick<DatasetInfo, "kind">>(tables: T[]): T[] =>
  tables.filter((t) => t.kind === "data");
const names = (t: Table | undefined): string[] => (t ? t.columns.map((c) => c.name) : []);

/** A fresh start: table A the shown data table, or the first data table. */
export function defaultSettings(tables: Table[], shownId: string | null): CompareSettings {
  const data = dataTables(tables);
  const shown = data.find((t) => t.id === shownId);
  return {
    mode: "reconcile",
    idA: (shown ?? data[0])?.id ?? "",
    idB: "",
    keyA: "",
    keyB: "",
    colX: "",
    colY: "",
    refCol: "",
    groupCol: "",
    aggFn: "count",
    aggCol: "",
    trim: true,
    ignoreCase: false,
    dateNorm: false,
    numTol: 0,
    fuzzy: false,
    fuzzyThreshold: 0.8,
    layout: "side",
  };
}

/** The other data table sharing the most column names with A; ties go to the earlier table. */
export function chooseB(tables: Table[], idA: string): string {
  const data = dataTables(tables);
  const a = new Set(names(data.find((t) => t.id === idA)));
  let best = "";
  let most = -1;
  for (const t of data) {
    if (t.id === idA) continue;
    const shared = names(t).filter((n) => a.has(n)).length;
    if (shared > most) {
      most = shared;
      best = t.id;
    }
  }
  return best;
}

const KEY_PATTERNS: ((n: string) => boolean)[] = [
  (n) => n === "id",
  (n) => n.endsWith("_id"),
  (n) => n === "key",
  (n) => n.endsWith("_no"),
  (n) => n === "no",
  (n) => n.includes("number"),
  (n) => n === "code",
  (n) => n.endsWith("_code"),
  (n) => n === "sku",
  (n) => n.includes("email"),
  (n) => n.startsWith("ref"),
];
const looksLikeKey = (name: string) => KEY_PATTERNS.some((p) => p(name.toLowerCase()));

/** The key pair for A and B: a key-like shared column, else the first shared one, else A's first. */
export function chooseKeys(a: Table | undefined, b: Table | undefined): { keyA: string; keyB: string } {
  const an = names(a);
  const bn = names(b);
  const shared = an.filter((n) => bn.includes(n));
  const keyA = shared.find(looksLikeKey) ?? shared[0] ?? an[0] ?? "";
  return { keyA, keyB: bn.includes(keyA) ? keyA : (bn[0] ?? "") };
}

/** After A, B or the tables change: B and the keys made valid again (the two-table panel). */
export function settle(tables: Table[], s: CompareSettings): CompareSettings {
  const out = { ...s };
  if (!out.idB || out.idB === out.idA) out.idB = chooseB(tables, out.idA);
  const a = tables.find((t) => t.id === out.idA);
  const b = tables.find((t) => t.id === out.idB);
  if (!names(a).includes(out.keyA) || !names(b).includes(out.keyB)) Object.assign(out, chooseKeys(a, b));
  return out;
}

/** A new key in A moves B's key to the same name when B has it. */
export function pickKeyA(tables: Table[], s: CompareSettings, keyA: string): CompareSettings {
  const b = tables.find((t) => t.id === s.idB);
  return { ...s, keyA, keyB: names(b).includes(keyA) ? keyA : s.keyB };
}

/** Choosing as A the table that is B clears B. */
export function pickA(tables: Table[], s: CompareSettings, idA: string): CompareSettings {
  return settle(tables, { ...s, idA, idB: s.idB === idA ? "" : s.idB });
}

export function swap(s: CompareSettings): CompareSettings {
  return { ...s, idA: s.idB, idB: s.idA, keyA: s.keyB, keyB: s.keyA };
}

/** Defaults of the "Something else?" form when A changes. */
export function formDefaults(tables: Table[], s: CompareSettings): CompareSettings {
  const data = dataTables(tables);
  const out = { ...s };
  if (!out.idB || out.idB === out.idA) out.idB = data.find((t) => t.id !== out.idA)?.id ?? "";
  const an = names(tables.find((t) => t.id === out.idA));
  const first = an[0] ?? "";
  for (const k of ["keyA", "colX", "groupCol", "aggCol"] as const) if (!an.includes(out[k])) out[k] = first;
  if (!an.includes(out.colY)) out.colY = an[1] ?? first;
  return formB(tables, out);
}

/** When B or A's key changes: B's key follows A's, the reference column stays one of B's. */
export function formB(tables: Table[], s: CompareSettings): CompareSettings {
  const bn = names(tables.find((t) => t.id === s.idB));
  return {
    ...s,
    keyB: bn.includes(s.keyA) ? s.keyA : (bn[0] ?? ""),
    refCol: bn.includes(s.refCol) ? s.refCol : (bn[0] ?? ""),
  };
}

export function options(s: CompareSettings) {
  return {
    trim: s.trim,
    ignore_case: s.ignoreCase,
    date_norm: s.dateNorm,
    num_tol: Math.max(0, s.numTol || 0),
    fuzzy: s.fuzzy,
    fuzzy_threshold: s.fuzzyThreshold,
    layout: s.layout,
  };
}

/** The `compare` request of a mode; fields a mode does not use are not sent. */
export function compareReq(s: CompareSettings): Record<string, unknown> {
  switch (s.mode) {
    case "validate":
      return { mode: "validate", id_a: s.idA, id_b: s.idB, key_a: s.keyA, ref_col: s.refCol };
    case "dupes":
      return { mode: "dupes", id_a: s.idA, key_a: s.keyA };
    case "cols":
      return { mode: "cols", id_a: s.idA, col_x: s.colX, col_y: s.colY, opts: options(s) };
    case "schema":
      return { mode: "schema", id_a: s.idA, id_b: s.idB };
    case "agg":
      return {
        mode: "agg",
        id_a: s.idA,
        id_b: s.idB,
        group_col: s.groupCol,
        agg_fn: s.aggFn,
        ...(s.aggFn === "sum" ? { agg_col: s.aggCol } : {}),
      };
    default:
      return { mode: "reconcile", id_a: s.idA, id_b: s.idB, key_a: s.keyA, key_b: s.keyB, opts: options(s) };
  }
}

/** The `merge_tables` arguments: without a key nothing is overwritten and B's new rows are always added. */
export function mergeArgs(idA: string, idB: string, key: string | null, overwrite: boolean, addBOnly: boolean) {
  return key ? { idA, idB, key, overwrite, addBOnly } : { idA, idB, key: null, overwrite: false, addBOnly: true };
}

export function mergeMessage(
  rowsA: number,
  rowsB: number,
  result: number,
  key: string | null,
  overwrite: boolean,
): string {
  const removed = Math.max(0, rowsA + rowsB - result);
  let m = `Merged into ${result} rows · ${removed} duplicate${removed === 1 ? "" : "s"} removed`;
  if (key) m += ` · matched on "${key}"${overwrite ? ", values updated from B" : ""}`;
  return m;
}

/** The foot button of the two-table panel. */
export function footLabel(counts: Counts | null, running: boolean): string {
  if (running) return "Comparing…";
  if (!counts) return "Compare";
  const n = counts.differ + counts.only_a + counts.only_b;
  return n > 0 ? `Show the ${n} difference${n === 1 ? "" : "s"}` : "Show the comparison";
}

/** The sentence about keys that repeat, or nothing. */
export function repeatSentence(c: Counts, keyA: string, keyB: string): string | null {
  if (!c.repeat_a && !c.repeat_b) return null;
  const part = (n: number, key: string, side: string) =>
    n ? `${n} ${key} ${pluralWord(n, "value")} ${pluralWord(n, "appears", "appear")} more than once in ${side}. ` : "";
  return `${part(c.repeat_a, keyA, "A")}${part(c.repeat_b, keyB, "B")}Those rows are compared as one — a column that's unique in both lines up better.`;
}

/** The bar's parts in order: the same, differ, only in A, only in B, as fractions of the whole. */
export function proportions(c: Counts): { label: string; n: number; share: number }[] {
  const parts = [
    { label: "the same", n: c.same },
    { label: "differ", n: c.differ },
    { label: "only in A", n: c.only_a },
    { label: "only in B", n: c.only_b },
  ];
  const total = parts.reduce((s, p) => s + p.n, 0);
  return parts.map((p) => ({ ...p, share: total ? p.n / total : 0 }));
}

export const MODES: { mode: Mode; label: string; two: boolean; hint: string; button: string }[] = [
  {
    mode: "reconcile",
    label: "Reconcile two tables",
    two: true,
    hint: "Match rows by a key and show field-level differences.",
    button: "",
  },
  {
    mode: "validate",
    label: "Validate against a list",
    two: true,
    hint: "Check whether each value in A appears in a reference list in B.",
    button: "Against a list",
  },
  {
    mode: "dupes",
    label: "Find duplicates",
    two: false,
    hint: "Find rows in one table that share the same key.",
    button: "Duplicates in one table",
  },
  {
    mode: "cols",
    label: "Compare two columns",
    two: false,
    hint: "Compare two columns of one table, row by row.",
    button: "Two columns",
  },
  {
    mode: "schema",
    label: "Compare structure",
    two: true,
    hint: "Compare the column names and types of two tables.",
    button: "Their columns",
  },
  {
    mode: "agg",
    label: "Compare totals by group",
    two: true,
    hint: "Count or sum by a group, then compare A vs B.",
    button: "Totals by group",
  },
  {
    mode: "merge",
    label: "Merge two tables",
    two: true,
    hint: "Table A is kept in full, in its exact order. Pick a column (e.g. Email) to match rows on, then choose what happens on a match: keep A's row, or pull Table B's values in to update A (e.g. B's password overwrites A's). Unmatched B rows can be added underneath. Columns are aligned by name; sources are left untouched.",
    button: "Merge into one",
  },
];

/** The union of the ticked tables' columns: trimmed, case-blind, the first spelling kept; and those missing somewhere. */
export function combineColumns(tables: Table[]): { columns: string[]; missing: string[] } {
  const seen = new Map<string, string>();
  for (const t of tables)
    for (const c of t.columns) {
      const n = c.name.trim();
      if (!seen.has(n.toLowerCase())) seen.set(n.toLowerCase(), n);
    }
  const has = tables.map((t) => new Set(t.columns.map((c) => c.name.trim().toLowerCase())));
  const columns = [...seen.values()];
  return { columns, missing: columns.filter((c) => has.some((h) => !h.has(c.toLowerCase()))) };
}

export function combineSummary(tables: Table[]): string {
  const { columns } = combineColumns(tables);
  const rows = tables.reduce((s, t) => s + Number(t.rows), 0);
  return `Result: ${rows} rows · ${columns.length} column${columns.length === 1 ? "" : "s"}`;
}

/** A comparison's status label as the chips show it. */
export function statusLabel(status: string): string {
  const known: Record<string, string> = {
    match: "Match",
    diff: "Differs",
    only_a: "Only in A",
    only_b: "Only in B",
    dup: "Duplicate",
    unique: "Unique",
    unused: "Unused",
    in_list: "In list",
    not_in_list: "Not in list",
    in_both: "In both",
    type_differs: "Type differs",
  };
  return known[status] ?? status;
}
