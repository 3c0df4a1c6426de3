// The builders every declaration writes its columns with, in one argument order: column, kind, label, the rest.
import type { FieldDecl } from "./shapes";

/** What a field declares beyond its column and kind. */
export type More = Partial<Omit<FieldDecl, "column" | "kind">>;

/** A choice option with its colour, if it has one. */
export type Opt = [string, string?];

export const field = (column: string, kind: string, label?: string, more: More = {}): FieldDecl => ({
  column,
  kind,
  ...(label ? { label } : {}),
  ...more,
});

export const text = (column: string, label?: string, more: More = {}): FieldDecl => field(column, "text", label, more);

/** A table's key column: text, in the key role. */
export const key = (column: string, label: string): FieldDecl => text(column, label, { core: "key" });

/** Choice options with their colours (an option without one has none). */
export function options(...opts: Opt[]): Pick<FieldDecl, "options" | "colors"> {
  const colors: Record<string, string> = {};
  for (const [o, c] of opts) if (c) colors[o] = c;
  return { options: opts.map(([o]) => o), ...(Object.keys(colors).length ? { colors } : {}) };
}

export const choice = (column: string, label: string | undefined, opts: Opt[], more: More = {}): FieldDecl =>
  field(column, "choice", label, { ...options(...opts), ...more });

export const yesno = (column: string, label: string | undefined, yes: string, no: string, more: More = {}): FieldDecl =>
  field(column, "yesno", label, { colors: { Yes: yes, No: no }, ...more });

export const req = { required: true } as const;

/** Example rows in field order from records by column. */
export const rowsOf = (fields: readonly FieldDecl[], recs: readonly Record<string, string>[]): string[][] =>
  recs.map((r) => fields.map((x) => r[x.column] ?? ""));
