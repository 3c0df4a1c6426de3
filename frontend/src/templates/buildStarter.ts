// Building a gallery entry from ordinary commands: free names, the tables with their keys, kinds, links and views,
// and what the grid settings keep. A step that fails is noted and the build goes on with what it can.
import { errorText } from "../api/bridge";
import type { DatasetInfo } from "../base/table";
import type { TotalOp } from "../grid/totals";
import { addDays } from "../base/dates";
import { type Day, type GalleryEntry, type StarterTable, isStarter } from "./galleryEntries";

export interface BuildApi {
  newTemplate(kind: string): Promise<unknown>;
  createTable(name: string, columns: string[], rows: string[][] | null): Promise<unknown>;
  rowKeySet(table: string, column: string): Promise<unknown>;
  fieldSet(def: unknown): Promise<unknown>;
  fieldForget(table: string, column: string): Promise<unknown>;
  linkSet(link: unknown): Promise<unknown>;
  viewSave(view: unknown): Promise<unknown>;
}

export interface StarterPrefs {
  examples?: number;
  totals?: Record<string, TotalOp>;
}

export interface Built {
  made: DatasetInfo[];
  /** By the name each table was given. */
  prefs: Record<string, StarterPrefs>;
  failures: string[];
  toast: string;
}

/** Each wanted name, or with " 2", " 3", … while it is taken, ignoring case; names given here count as taken. */
export function freeNames(wanted: readonly string[], taken: readonly string[]): string[] {
  const used = new Set(taken.map((n) => n.toLowerCase()));
  return wanted.map((w) => {
    let name = w;
    for (let i = 2; used.has(name.toLowerCase()); i++) name = `${w} ${i}`;
    used.add(name.toLowerCase());
    return name;
  });
}

export const dayFrom =
  (today: string): Day =>
  (n, at) =>
    addDays(today, n) + (at ? ` ${at}` : "");

const isInfo = (v: unknown): v is DatasetInfo =>
  !!v && typeof v === "object" && typeof (v as DatasetInfo).id === "string";

function fieldDef(table: string, column: string, kind: string, options: string[], colors: Record<string, string>) {
  return {
    table,
    column,
    label: "",
    kind,
    options,
    colors,
    depends_on: "",
    options_by: {},
    group: "",
    order: 0,
    on_form: true,
    required: false,
    by: "",
    mine: false,
    core: "",
    names_rows: false,
    pad: 0,
    prefix: "",
  };
}

function doneText(name: string, made: number, failures: string[]): string {
  if (failures.length) return `${name}: ${failures[0]}`;
  return `${name} — ${made} table${made === 1 ? "" : "s"} ready.`;
}

/** Makes the entry. `taken` is every table name of the workspace, open or closed; `today` a year-month-day. */
export async function buildEntry(
  entry: GalleryEntry,
  opts: { taken: readonly string[]; withRows: boolean; today: string },
  api: BuildApi,
): Promise<Built> {
  if (!isStarter(entry)) {
    try {
      const t = await api.newTemplate(entry.kind);
      const made = isInfo(t) ? [t] : [];
      return { made, prefs: {}, failures: [], toast: doneText(entry.name, made.length, []) };
    } catch (e) {
      const failures = [errorText(e)];
      return { made: [], prefs: {}, failures, toast: doneText(entry.name, 0, failures) };
    }
  }
  const names = freeNames(
    entry.tables.map((t) => t.name),
    opts.taken,
  );
  const given = new Map(entry.tables.map((t, i) => [t.name, names[i]!]));
  const keys = new Map(entry.tables.map((t) => [t.name, t.columns[0]!.name]));
  const day = dayFrom(opts.today);
  const made: DatasetInfo[] = [];
  const prefs: Record<string, StarterPrefs> = {};
  const failures: string[] = [];
  const fail = (where: string, e: unknown) => failures.push(`${where}: ${errorText(e)}`);
  const madeNames = new Set<string>();
  for (const [i, t] of entry.tables.entries()) {
    const name = names[i]!;
    const rows = opts.withRows ? t.rows(day) : null;
    try {
      const info = await api.createTable(
        name,
        t.columns.map((c) => c.name),
        rows,
      );
      if (isInfo(info)) made.push(info);
    } catch (e) {
      // Nothing else of this table can be made; tables that link to it are told below.
      fail(name, e);
      continue;
    }
    madeNames.add(name);
    const p: StarterPrefs = {};
    if (rows && rows.length) p.examples = rows.length;
    if (t.totals) p.totals = { ...t.totals };
    if (p.examples !== undefined || p.totals) prefs[name] = p;
    await finishTable(t, name, given, keys, madeNames, api, fail);
  }
  return { made, prefs, failures, toast: doneText(entry.name, made.length, failures) };
}

async function finishTable(
  t: StarterTable,
  name: string,
  given: Map<string, string>,
  keys: Map<string, string>,
  madeNames: Set<string>,
  api: BuildApi,
  fail: (where: string, e: unknown) => void,
): Promise<void> {
  const first = t.columns[0]!;
  try {
    await api.rowKeySet(name, first.name);
  } catch (e) {
    fail(`${name} · ${first.name}`, e);
  }
  for (const c of t.columns) {
    if (!c.kind && !c.linkTo) continue;
    const where = `${name} · ${c.name}`;
    const to = c.linkTo ? (given.get(c.linkTo) ?? c.linkTo) : "";
    // A link to a table this build could not make would point at nothing: the column stays plain text.
    if (c.linkTo && !madeNames.has(to)) {
      fail(where, `not linked, because ${to} wasn't made.`);
      continue;
    }
    try {
      await api.fieldSet(fieldDef(name, c.name, c.linkTo ? "link" : c.kind!, c.options ?? [], c.colors ?? {}));
    } catch (e) {
      fail(where, e);
      continue;
    }
    if (!c.linkTo) continue;
    try {
      // The rows name their linked row by its key, the linked table's first column.
      await api.linkSet({
        from_table: name,
        from_column: c.name,
        to_table: to,
        to_column: keys.get(c.linkTo) ?? "",
        display: "",
        broken: false,
      });
    } catch (e) {
      fail(where, e);
      // A link kind without its link would show a column linked to nothing.
      await api.fieldForget(name, c.name).catch(() => undefined);
    }
  }
  for (const v of t.views ?? []) {
    try {
      await api.viewSave({
        table: name,
        name: v.name,
        conds: v.conds ?? [],
        sort_column: v.sort?.column ?? "",
        sort_dir: v.sort?.dir ?? "",
        show_retired: false,
        scope: "grid",
        group: null,
        layout: null,
        display: v.display ?? null,
      });
    } catch (e) {
      fail(`${name} · view “${v.name}”`, e);
    }
  }
}
