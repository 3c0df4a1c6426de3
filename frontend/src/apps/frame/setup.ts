// Applying an app's declaration to a workspace: the set-up routine, locking key and link columns, re-syncing totals.
import { api } from "../../api";
import { errorText } from "../../api/bridge";
import { asList } from "../../base/types";
import type { DatasetInfo } from "../../base/table";
import {
  type AppDecl,
  type Bindings,
  type Bound,
  type Cond,
  type RollupDecl,
  type TableSchema,
  bindingsOf,
  displayOf,
  newerRole,
  renameDecl,
  shapeOf,
} from "./shapes";
import { bestEffort } from "../../api/bestEffort";
import { readBindings } from "./workspace";

export interface SetUpOptions {
  app: string;
  /** The app's tab group: its name. */
  band: string;
}

export interface SetUpResult {
  made: DatasetInfo[];
  added: string[];
  skipped: string[];
}

/** What every app's set-up is: its declaration applied with these inputs. */
export type SetUpRoutine = (tables: DatasetInfo[], withExamples: boolean, today: string) => Promise<SetUpResult>;

/** The role map of a table: each field's role → its column (the existing columns map's entry when set); existing entries win. */
function coreMap(
  t: TableSchema,
  columns: Record<string, string>,
  had?: Record<string, string>,
): Record<string, string> {
  const out: Record<string, string> = {};
  for (const f of t.fields) if (f.core) out[f.core] = columns[f.column]?.trim() ? columns[f.column]! : f.column;
  return { ...out, ...(had ?? {}) };
}

/** The rollup record `rollup_set` takes, from a (renamed) declaration and the tables as they are now. */
export function rollupRecord(table: string, r: RollupDecl, tables: readonly DatasetInfo[]) {
  const from = tables.find((x) => x.name === r.from);
  const preferred = r.prefer && from?.columns.some((c) => c.name === r.prefer) ? r.prefer : undefined;
  return {
    table,
    column: r.column,
    from_table: r.from,
    via_column: r.via,
    op: r.op,
    field: preferred ?? r.field ?? "",
    field2: r.field2 ?? "",
    skip_column: r.skip?.column ?? "",
    skip_value: r.skip?.value ?? "",
    filters: (r.where ?? []).map((w: Cond) => ({ column: w.column, op: w.op, value: w.value })),
    broken: false,
  };
}

/** "WOULD_REPLACE:{n}:…" → the count, else null. */
function wouldReplace(e: unknown): string | null {
  const text = errorText(e);
  const at = text.indexOf("WOULD_REPLACE:");
  if (at < 0) return null;
  const rest = text.slice(at + "WOULD_REPLACE:".length);
  const end = rest.indexOf(":");
  return end < 0 ? rest : rest.slice(0, end);
}

/** Locks each table's key column and every link column; errors are ignored. */
export async function lockKeysAndLinks(
  d: AppDecl,
  tableOf: (declared: string) => string | null | undefined,
  columnOf: (table: string, column: string) => string = (_t, c) => c,
): Promise<void> {
  for (const t of d.tables) {
    const name = tableOf(t.name);
    if (!name) continue;
    const cols = [...(t.key ? [t.key] : []), ...(t.links ?? []).map((l) => l.column)];
    for (const c of cols)
      await bestEffort(`locking ${name}'s ${columnOf(name, c)}`, api.lockColumn(name, columnOf(name, c), true));
  }
}

/** Example rows written into the declared tables that were there before, empty, under their columns by name. */
async function fillEmpty(d: AppDecl, before: readonly DatasetInfo[], made: readonly DatasetInfo[]): Promise<void> {
  const empty = d.tables.filter(
    (t) => (t.examples ?? []).length && before.some((x) => x.name === t.name && x.kind === "data" && x.rows === 0),
  );
  if (!empty.length) return;
  let now: DatasetInfo[];
  try {
    now = asList<DatasetInfo>(await api.listDatasets());
  } catch {
    return;
  }
  for (const t of empty) {
    const info = now.find((x) => x.name === t.name && x.kind === "data");
    if (!info || info.rows > 0 || made.some((m) => m.id === info.id)) continue;
    const at = info.columns.map((c) => t.fields.findIndex((f) => f.column === c.name));
    const rows = (t.examples ?? []).map((row) => at.map((j) => (j < 0 ? "" : (row[j] ?? ""))));
    await bestEffort(`writing the examples into ${info.name}`, api.appendRows({ id: info.id, rows }));
  }
}

/** Applies the declaration: creates what is missing, binds, links, types, totals and locks, and gathers the tab group. */
export async function setUpApp(
  decl: AppDecl,
  withExamples: boolean,
  open: readonly DatasetInfo[],
  opts?: SetUpOptions,
): Promise<SetUpResult> {
  const app = opts?.app ?? "";
  const made: DatasetInfo[] = [];
  const added: string[] = [];
  const skipped: string[] = [];
  // 1. Bindings.
  let bindings: Bindings | null = await readBindings(null);
  // 2. Older bindings without a shape gain the declared one.
  if (bindings && app) {
    for (const [name, bound] of Object.entries(bindings)) {
      if (bound.app !== app || bound.shape) continue;
      const t = decl.tables.find((x) => x.name === newerRole(bound.role));
      if (!t) continue;
      const columns = bound.columns ?? {};
      try {
        bindings = bindingsOf(
          await api.bindingSet(name, bound.app, bound.role, columns, shapeOf(app, t), coreMap(t, columns)),
        );
      } catch {
        /* kept as it was */
      }
    }
  }
  // 3. The names the workspace uses.
  const d = app && bindings ? renameDecl(decl, bindings, app) : decl;
  const bound = bindings ?? {};
  const declared = new Map(decl.tables.map((t, i) => [d.tables[i]!.name, t]));
  // 4. Tables and columns.
  const present = new Set<string>();
  for (const t of d.tables) {
    const have = open.find((x) => x.name === t.name && x.kind === "data");
    if (have) {
      present.add(t.name);
      let at = have.columns.length;
      for (const f of t.fields) {
        if (have.columns.some((c) => c.name === f.column)) continue;
        try {
          await api.addColumn(have.id, at++, f.column);
          added.push(`${f.label ?? f.column} on ${t.name}`);
        } catch {
          at--;
        }
      }
    } else if (t.provides === "enriches") {
      skipped.push(`${t.name} — nothing here holds these records yet`);
    } else {
      const rows = withExamples || t.reference ? (t.examples ?? []) : [];
      try {
        const info = (await api.createTable(
          t.name,
          t.fields.map((f) => f.column),
          rows,
        )) as DatasetInfo;
        made.push(info);
        present.add(t.name);
      } catch (e) {
        // A closed table of that name can't be shadowed: that ends the set-up.
        if (/There's already a table called/.test(errorText(e))) throw e;
      }
    }
  }
  const has = (t: TableSchema) => present.has(t.name) || !!bound[t.name];
  // 5. Bindings, with their existing app, role, shape and maps.
  for (const t of d.tables) {
    if (!has(t)) continue;
    const orig = declared.get(t.name) ?? t;
    const had: Bound | undefined = bound[t.name];
    const columns = had?.columns ?? {};
    try {
      await api.bindingSet(
        t.name,
        had?.app || app,
        had?.role || orig.name,
        columns,
        had?.shape || shapeOf(app, orig),
        coreMap(t, columns, had?.core),
      );
    } catch {
      /* the next step runs */
    }
  }
  // 6. Links; a failure ends the set-up.
  const byName = new Map(d.tables.map((t) => [t.name, t]));
  for (const t of d.tables) {
    if (!has(t)) continue;
    for (const l of t.links ?? []) {
      const to = byName.get(l.to);
      if (!to) continue;
      await api.linkSet({
        from_table: t.name,
        from_column: l.column,
        to_table: to.name,
        to_column: to.key ?? "",
        display: displayOf(to),
        broken: false,
      });
    }
  }
  // 7. Field definitions; a failure ends the set-up.
  for (const t of d.tables) {
    if (!has(t)) continue;
    let order = 0;
    for (const f of t.fields) {
      const def = {
        table: t.name,
        column: f.column,
        label: f.label ?? "",
        kind: f.kind,
        options: f.options ?? [],
        colors: f.colors ?? {},
        group: f.group ?? "",
        depends_on: f.dependsOn ?? "",
        options_by: f.optionsBy ?? {},
        order: order++,
        on_form: !f.hideOnForm,
        required: f.required ?? false,
        by: app,
        mine: false,
        core: f.core ?? "",
      };
      await api.fieldDeclare(def, app);
    }
  }
  // 7b. Asked for examples, a table another app made and left empty gets them too: the user asked to
  // see them, and an example invoice without its customer or lines makes no sense.
  if (withExamples) await fillEmpty(d, open, made);
  // 8. The tables as they are now.
  let tables: DatasetInfo[] = [...open];
  try {
    tables = asList<DatasetInfo>(await api.listDatasets());
  } catch {
    /* the list we were given */
  }
  // 9. Totals; one that would overwrite typed values is left alone.
  for (const t of d.tables) {
    if (!has(t)) continue;
    for (const r of t.rollups ?? []) {
      try {
        await api.rollupSet(rollupRecord(t.name, r, tables));
      } catch (e) {
        const n = wouldReplace(e);
        if (n !== null)
          skipped.push(
            `“${r.column}” on ${t.name} already has ${n} value${n === "1" ? "" : "s"} of its own, so it was left alone rather than being turned into a total.`,
          );
      }
    }
  }
  // 10. Worked-out columns.
  for (const t of d.tables) {
    if (!has(t)) continue;
    for (const x of t.derived ?? []) {
      try {
        await api.derivedSet({
          table: t.name,
          column: x.column,
          op: x.op,
          field: x.field,
          field2: x.field2,
          broken: false,
        });
      } catch {
        skipped.push(`“${x.column}” on ${t.name} couldn't be worked out yet.`);
      }
    }
  }
  // 11. Locks. (A definition set before the column it reads fills natively once that column is worked out.)
  await lockKeysAndLinks(d, (name) => (byName.has(name) && has(byName.get(name)!) ? name : null));
  // 12. The app's tab group.
  if (opts) {
    const ids = d.tables.flatMap((t) => {
      const info = tables.find((x) => x.name === t.name && x.kind === "data");
      return info ? [info.id] : [];
    });
    if (ids.length)
      await bestEffort(
        "gathering the app's tables into its tab group",
        api.tabGroupGather(opts.app, opts.band, ids, true),
      );
  }
  return { made, added, skipped };
}

const same = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** Updates existing rollups whose definition a newer declaration changed; answers how many it changed. */
export async function resyncRollups(d: AppDecl, tables: readonly DatasetInfo[]): Promise<number> {
  let rel: { rollups?: ReturnType<typeof rollupRecord>[] };
  try {
    rel = (await api.relationshipsGet()) ?? {};
  } catch {
    return 0;
  }
  let n = 0;
  for (const t of d.tables)
    for (const r of t.rollups ?? []) {
      const had = (rel.rollups ?? []).find((x) => x.table === t.name && x.column === r.column);
      if (!had || had.broken) continue;
      const want = rollupRecord(t.name, r, tables);
      if (had.from_table !== want.from_table || had.via_column !== want.via_column) continue;
      const filters = (fs: Cond[] | undefined) => JSON.stringify((fs ?? []).map((c) => [c.column, c.op, c.value]));
      const differs =
        !same(had.op, want.op) ||
        !same(had.field ?? "", want.field) ||
        !same(had.field2 ?? "", want.field2) ||
        !same(had.skip_column ?? "", want.skip_column) ||
        !same(had.skip_value ?? "", want.skip_value) ||
        filters(had.filters) !== filters(want.filters);
      if (!differs) continue;
      try {
        await api.rollupSet(want);
        n++;
      } catch {
        /* left as it was */
      }
    }
  return n;
}
