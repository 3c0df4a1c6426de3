// A core record: a business table several apps keep, with each column they share declared once: type, role, label.
import type { FieldDecl, TableDecl } from "../shapes";

/** What an app may set on a core column: everything but its name, type and role. */
export type Overrides = Partial<Omit<FieldDecl, "column" | "kind" | "core">>;

/** An app's side of a core table: its own options, and its fields in its own order. */
export type Extension = Omit<TableDecl, "name" | "shape" | "key" | "display">;

export interface CoreRecord<C extends string = string, S extends string = string> {
  readonly name: string;
  readonly shape: S;
  readonly key: C;
  readonly display?: C;
  readonly columns: Readonly<Record<C, FieldDecl>>;
  /** A core column as this app declares it. */
  col(column: C, more?: Overrides): FieldDecl;
  /** Core columns as declared here, in this order. */
  cols(...columns: C[]): FieldDecl[];
  /** The app's table: the record's name, shape, key and display with the app's options and fields. */
  extend(t: Extension): TableDecl;
}

export function coreRecord<F extends Record<string, FieldDecl>, S extends string>(
  r: { name: string; shape: S; key: keyof F & string; display?: keyof F & string },
  fields: F,
): CoreRecord<keyof F & string, S> {
  return {
    ...r,
    columns: fields,
    col: (column, more = {}) => ({ ...fields[column]!, ...more }),
    cols: (...columns) => columns.map((c) => ({ ...fields[c]! })),
    extend: (t) => ({ name: r.name, shape: r.shape, ...t, key: r.key, ...(r.display ? { display: r.display } : {}) }),
  };
}
