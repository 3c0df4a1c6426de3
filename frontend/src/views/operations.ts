// The condition operations a column offers by its kind, their labels, and how a condition reads as a pill.
import type { Cond } from "../base/table";
import { type FieldDef, kindOf } from "../fields/kinds";
import { readableTitle } from "../fields/format";

export type CondKind = "text" | "choice" | "yesno" | "date" | "number";

export interface OpInfo {
  op: string;
  label: string;
}

const o = (op: string, label: string): OpInfo => ({ op, label });

const OPS: Record<CondKind, OpInfo[]> = {
  text: [
    o("is", "is"),
    o("is_not", "is not"),
    o("contains", "contains"),
    o("blank", "is empty"),
    o("filled", "has anything"),
  ],
  choice: [o("is", "is"), o("is_not", "is not"), o("blank", "is empty"), o("filled", "has anything")],
  yesno: [o("is", "is"), o("blank", "is empty")],
  date: [
    o("before", "before"),
    o("after", "after"),
    o("is", "on"),
    o("within_days", "in the last … days"),
    o("older_than_days", "more than … days ago"),
    o("blank", "is empty"),
    o("filled", "has anything"),
  ],
  number: [o("at_least", "at least"), o("at_most", "at most"), o("is", "is exactly"), o("blank", "is empty")],
};

/** The operations of a kind as the apps' bar uses them (field kinds read directly). */
export function opsOfKind(kind: CondKind): OpInfo[] {
  return OPS[kind];
}

/** The family of operations a field kind takes. */
export function condKindOfField(kind: string): CondKind {
  switch (kind) {
    case "choice":
      return "choice";
    case "yesno":
      return "yesno";
    case "date":
    case "datetime":
      return "date";
    case "number":
    case "money":
      return "number";
    default:
      return "text";
  }
}

/** The kind the grid's bar builds a condition for: rating counts, automatic stamps are dates, the rest text. */
export function gridCondKind(def: FieldDef | undefined): CondKind {
  const kind = def ? kindOf(def) : "text";
  if (kind === "rating") return "number";
  if (kind === "created_on" || kind === "changed_on") return "date";
  return condKindOfField(kind);
}

/** Whether the column holds several choices: its "is" reads "includes" and is stored as `contains`. */
export function isSeveral(def: FieldDef | undefined): boolean {
  return !!def && kindOf(def) === "choices";
}

/** The operations the grid's bar offers for a column. */
export function gridOps(def: FieldDef | undefined): OpInfo[] {
  if (isSeveral(def)) return [o("contains", "includes"), o("blank", "is empty"), o("filled", "has anything")];
  return OPS[gridCondKind(def)];
}

export function takesValue(op: string): boolean {
  return op !== "blank" && op !== "filled";
}

export function isDayOp(op: string): boolean {
  return op === "within_days" || op === "older_than_days";
}

/** A condition is added only with a value, unless its operation takes none. */
export function canAdd(c: Cond): boolean {
  if (c.column === "") return false;
  if (!takesValue(c.op)) return true;
  return c.value.trim() !== "";
}

/** The label of an operation for a column, the grid's way ("includes" on several choices). */
export function opLabel(def: FieldDef | undefined, op: string): string {
  return (
    (
      gridOps(def).find((x) => x.op === op) ??
      Object.values(OPS)
        .flat()
        .find((x) => x.op === op)
    )?.label ?? op
  );
}

/** A column's title: its label, else its name made readable. */
export function columnTitle(def: FieldDef | undefined, column: string): string {
  const label = (def?.label ?? "").trim();
  return label !== "" ? label : readableTitle(column);
}

/** "{title} {operation} {value}": no value for empty/anything, the day count in place of "…". */
export function condText(title: string, opText: string, c: Cond): string {
  if (!takesValue(c.op)) return `${title} ${opText}`;
  if (isDayOp(c.op)) return `${title} ${opText.replace("…", c.value.trim())}`;
  return `${title} ${opText} ${c.value}`;
}

/** The value box a condition gets. */
export type ValueBox =
  { t: "days" } | { t: "pick"; options: string[] } | { t: "date" } | { t: "decimal" } | { t: "text" };

export function valueBox(def: FieldDef | undefined, op: string): ValueBox {
  if (isDayOp(op)) return { t: "days" };
  const kind = def ? kindOf(def) : "text";
  if (kind === "yesno") return { t: "pick", options: ["Yes", "No"] };
  if ((kind === "choice" || kind === "choices") && (def?.options ?? []).length > 0)
    return { t: "pick", options: def!.options! };
  if (kind === "date" || kind === "created_on" || kind === "changed_on") return { t: "date" };
  if (kind === "number" || kind === "money" || kind === "rating") return { t: "decimal" };
  return { t: "text" };
}

/** The day box keeps digits only. */
export function daysOnly(text: string): string {
  return text.replace(/[^0-9]/g, "");
}

/** Two lists of conditions are the same when columns, operations and values match in order. */
export function sameConds(a: readonly Cond[], b: readonly Cond[]): boolean {
  return (
    a.length === b.length &&
    a.every((c, i) => c.column === b[i]!.column && c.op === b[i]!.op && c.value === b[i]!.value)
  );
}
