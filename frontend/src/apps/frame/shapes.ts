// An app's declaration of its tables, shape ids, bindings, and renaming a declaration to the names a workspace uses.
import { seriesStarts } from "../../api";
import type { AssignOptions } from "./assignOptions";
import type { Cond } from "./cond";
import type { MailOptions, MailSettings } from "./mailOptions";
import type { NewRecordOptions } from "./newRecordOptions";
import type { LinesOptions } from "./pieces/lines";
import type { ConversationOptions, Said } from "./pieces/notes";
import type { RecordOptions } from "./recordOptions";
import type { RetireOptions } from "./retireOptions";

/** Views, totals and screens import the condition from here. */
export type { Cond } from "./cond";

export interface FieldDecl {
  column: string;
  kind: string;
  label?: string;
  core?: string;
  required?: boolean;
  options?: string[];
  colors?: Record<string, string>;
  hint?: string;
  group?: string;
  dependsOn?: string;
  optionsBy?: Record<string, string[]>;
  prefill?: { from: string; into: string }[];
  hideOnForm?: boolean;
}

export interface RollupDecl {
  column: string;
  from: string;
  via: string;
  op: string;
  field?: string;
  field2?: string;
  prefer?: string;
  skip?: { column: string; value: string };
  where?: Cond[];
}

export interface DerivedDecl {
  column: string;
  op: string;
  field: string;
  field2: string;
}

/** A declared table's schema: what set-up creates, binds, links, totals and fills. */
export interface TableSchema {
  name: string;
  shape?: string;
  provides?: "owns" | "requires" | "enriches";
  group?: string;
  key?: string;
  display?: string;
  keyFormat?: { style: string; prefix: string };
  fields: FieldDecl[];
  links?: { column: string; to: string }[];
  rollups?: RollupDecl[];
  derived?: DerivedDecl[];
  examples?: string[][];
  reference?: boolean;
}

/** A declared table: its schema with each feature's options. */
export type TableDecl = TableSchema &
  NewRecordOptions &
  RecordOptions &
  LinesOptions &
  ConversationOptions &
  RetireOptions &
  AssignOptions &
  MailOptions;

export interface AppDecl {
  tables: TableDecl[];
  mail?: MailSettings;
}

/** One workspace table's tie to an app, as the native side keeps it. */
export interface Bound {
  app: string;
  role: string;
  shape?: string;
  core?: Record<string, string>;
  columns?: Record<string, string>;
}

/** Bound records by table display name, in their stored order. */
export type Bindings = Record<string, Bound>;

const OLDER_SHAPES: Record<string, string> = {
  "payroll.department": "core.department",
  "crm:Configuration items": "crm:Assets",
};
const OLDER_ROLES: Record<string, string> = { "Configuration items": "Assets" };

export const newerShape = (s: string): string => OLDER_SHAPES[s] ?? s;
export const newerRole = (r: string): string => OLDER_ROLES[r] ?? r;

/** A table's shape id: declared, else "{app}:{name}". */
export const shapeOf = (app: string, t: Pick<TableSchema, "name" | "shape">): string => t.shape || `${app}:${t.name}`;

/** The bindings out of a `bindings_get` answer ({tables: {...}}); anything else is none. */
export function bindingsOf(v: unknown): Bindings {
  const t = v && typeof v === "object" ? (v as { tables?: unknown }).tables : undefined;
  return t && typeof t === "object" && !Array.isArray(t) ? (t as Bindings) : {};
}

/** The first bound table whose shape (read through the older ids) is the wanted one. */
export function tableByShape(b: Bindings, shape: string): string | null {
  for (const [name, bound] of Object.entries(b)) if (bound.shape && newerShape(bound.shape) === shape) return name;
  return null;
}

/** A role's column of a bound table: the binding's core map, else the screen's default. */
export function roleColumn(b: Bindings, table: string, role: string, fallback: string): string {
  return b[table]?.core?.[role] || fallback;
}

/** The display column of a declared table for a link: declared, else its first field other than the key, else the key. */
export function displayOf(t: TableSchema): string {
  return t.display || t.fields.find((f) => f.column !== t.key)?.column || t.key || "";
}

/** Columns of one table mapped to the workspace's (a name not in the map stays as declared). */
type ColMap = Record<string, string>;

interface Index {
  /** Declared table name → workspace table name. */
  tables: Map<string, string>;
  /** Declared table name → its column map. */
  columns: Map<string, ColMap>;
}

function indexOf(d: AppDecl, b: Bindings, app: string): Index {
  const byShape = new Map<string, string>();
  const byRole = new Map<string, string>();
  for (const [name, bound] of Object.entries(b)) {
    if (bound.shape) {
      const s = newerShape(bound.shape);
      if (!byShape.has(s)) byShape.set(s, name);
    } else if (bound.app === app) {
      const r = newerRole(bound.role);
      if (!byRole.has(r)) byRole.set(r, name);
    }
  }
  const tables = new Map<string, string>();
  const columns = new Map<string, ColMap>();
  for (const t of d.tables) {
    const name = byShape.get(shapeOf(app, t)) ?? byRole.get(t.name);
    if (name === undefined) continue;
    tables.set(t.name, name);
    const bound = b[name]!;
    const map: ColMap = { ...(bound.columns ?? {}) };
    for (const f of t.fields) {
      const c = f.core ? bound.core?.[f.core] : undefined;
      if (c) map[f.column] = c;
    }
    columns.set(t.name, map);
  }
  return { tables, columns };
}

const ENDS_IN_DIGIT = /\d$/;

/**
 * The declaration with every table and column name replaced by the names the workspace uses; the first
 * example key of each found table that ends in a digit is remembered, so its series starts in that form.
 */
export function renameDecl(d: AppDecl, b: Bindings, app: string): AppDecl {
  const ix = indexOf(d, b, app);
  if (ix.tables.size === 0) return d;
  const tn = (name: string | undefined): string | undefined =>
    name === undefined ? undefined : (ix.tables.get(name) ?? name);
  const cm = (table: string | undefined) => {
    const m = table === undefined ? undefined : ix.columns.get(table);
    return (c: string | undefined): string | undefined => (c === undefined ? undefined : (m?.[c] ?? c));
  };
  const cols = (f: (c: string | undefined) => string | undefined, list: string[] | undefined) =>
    list?.map((c) => f(c)!);
  const conds = (f: (c: string | undefined) => string | undefined, list: Cond[] | undefined) =>
    list?.map((w) => ({ ...w, column: f(w.column)! }));
  const out: AppDecl = { ...d, tables: [] };
  for (const t of d.tables) {
    const own = cm(t.name);
    if (ix.tables.has(t.name) && !t.keyFormat && t.examples?.length && t.key) {
      const at = t.fields.findIndex((f) => f.column === t.key);
      const first = at >= 0 ? t.examples[0]?.[at] : undefined;
      if (first && ENDS_IN_DIGIT.test(first)) seriesStarts.set(`${tn(t.name)}|${own(t.key)}`, first);
    }
    const linkTo = new Map((t.links ?? []).map((l) => [l.column, l.to]));
    const r: TableDecl = { ...t, name: tn(t.name)! };
    const set = <K extends keyof TableDecl>(k: K, v: TableDecl[K] | undefined) => {
      if (v !== undefined) r[k] = v;
    };
    set("key", own(t.key));
    set("display", own(t.display));
    r.fields = t.fields.map((f) => {
      const g: FieldDecl = { ...f, column: own(f.column)! };
      if (f.dependsOn !== undefined) g.dependsOn = own(f.dependsOn)!;
      if (f.prefill) {
        const theirs = cm(linkTo.get(f.column));
        g.prefill = f.prefill.map((p) => ({ from: theirs(p.from)!, into: own(p.into)! }));
      }
      return g;
    });
    if (t.itemize) {
      const lines = cm(t.itemize.table);
      const it = { ...t.itemize, table: tn(t.itemize.table)!, via: lines(t.itemize.via)! };
      if (t.itemize.each) it.each = [lines(t.itemize.each[0])!, lines(t.itemize.each[1])!];
      r.itemize = it;
    }
    set(
      "links",
      t.links?.map((l) => ({ column: own(l.column)!, to: tn(l.to)! })),
    );
    set(
      "rollups",
      t.rollups?.map((x) => {
        const from = cm(x.from);
        const y: RollupDecl = { ...x, column: own(x.column)!, from: tn(x.from)!, via: from(x.via)! };
        if (x.field !== undefined) y.field = from(x.field)!;
        if (x.prefer !== undefined) y.prefer = from(x.prefer)!;
        if (x.skip) y.skip = { ...x.skip, column: from(x.skip.column)! };
        if (x.where) y.where = conds(from, x.where)!;
        return y;
      }),
    );
    set(
      "derived",
      t.derived?.map((x) => ({ ...x, column: own(x.column)!, field: own(x.field)! })),
    );
    if (t.retire) r.retire = { ...t.retire, column: own(t.retire.column)! };
    set(
      "views",
      t.views?.map((v) => ({ ...v, where: conds(own, v.where)! })),
    );
    set("stream", tn(t.stream));
    set("opened", own(t.opened));
    set("headline", cols(own, t.headline));
    set("summary", cols(own, t.summary));
    set("assignee", own(t.assignee));
    set(
      "reachAt",
      t.reachAt?.map((x) => ({ via: own(x.via)!, email: cm(linkTo.get(x.via))(x.email)! })),
    );
    if (t.said) {
      const s: Said = { ...t.said };
      for (const k of ["body", "when", "who", "sent", "messageId"] as const)
        if (t.said[k] !== undefined) s[k] = own(t.said[k])!;
      if (t.said.visible) s.visible = { ...t.said.visible, column: own(t.said.visible.column)! };
      if (t.said.inbound) s.inbound = { ...t.said.inbound, column: own(t.said.inbound.column)! };
      r.said = s;
    }
    set("startsToday", cols(own, t.startsToday));
    set("startsWithMe", cols(own, t.startsWithMe));
    if (t.startsAt) r.startsAt = Object.fromEntries(Object.entries(t.startsAt).map(([k, v]) => [own(k)!, v]));
    if (t.dueDate) r.dueDate = { column: own(t.dueDate.column)!, from: own(t.dueDate.from)! };
    out.tables.push(r);
  }
  if (d.mail) {
    const m = { ...d.mail };
    if (d.mail.onto !== undefined) m.onto = tn(d.mail.onto)!;
    if (d.mail.people !== undefined) m.people = tn(d.mail.people)!;
    if (d.mail.party) {
      const p = cm(d.mail.party.table);
      m.party = { table: tn(d.mail.party.table)!, policy: p(d.mail.party.policy)!, domains: p(d.mail.party.domains)! };
    }
    out.mail = m;
  }
  return out;
}

/** A declared table's rollup and derived columns: screens leave these off the record form. */
export function workedColumns(d: AppDecl, table: string): Set<string> {
  const t = d.tables.find((x) => x.name === table);
  return new Set([...(t?.rollups ?? []).map((r) => r.column), ...(t?.derived ?? []).map((x) => x.column)]);
}
