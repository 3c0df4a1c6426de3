// The "Row notes" table: whether an existing one can hold notes, and how it is made.
import type { DatasetInfo } from "../base/table";

export const NOTES_TABLE = "Row notes";
export const NOTE_COLUMNS = ["table", "row", "note", "by", "when"];
export const NOTE_FIELDS: { column: string; kind: string; label: string }[] = [
  { column: "table", kind: "text", label: "Table" },
  { column: "row", kind: "text", label: "Row" },
  { column: "note", kind: "longtext", label: "Note" },
  { column: "by", kind: "created_by", label: "By" },
  { column: "when", kind: "created_on", label: "When" },
];

/** The notes table, "missing" when there is none yet, or "unfit" when one of that name can't hold notes. */
export function notesTable(
  tables: readonly DatasetInfo[],
  appOwned: (t: DatasetInfo) => boolean,
): DatasetInfo | "missing" | "unfit" {
  const t = tables.find((x) => x.name === NOTES_TABLE);
  if (!t) return "missing";
  const names = t.columns.map((c) => c.name);
  if ((t.kind ?? "data") !== "data" || appOwned(t) || !NOTE_COLUMNS.every((c) => names.includes(c))) return "unfit";
  return t;
}

/** The field definition a notes column is given when the table is made. */
export function noteDef(f: { column: string; kind: string; label: string }) {
  return {
    table: NOTES_TABLE,
    column: f.column,
    label: f.label,
    kind: f.kind,
    options: [],
    colors: {},
    depends_on: "",
    options_by: {},
    group: "",
    order: 0,
    on_form: true,
    required: false,
    by: "",
    mine: true,
    core: "",
    names_rows: false,
    pad: 0,
    prefix: "",
  };
}
