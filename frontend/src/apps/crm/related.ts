// How a record page lays out the rows that point at it, sorts them, and words what deleting the record would leave behind.
import type { FieldDef } from "../../fields/kinds";
import { centsGrouped } from "../../money/cents";
import type { TableDecl } from "../frame/shapes";
import { lineAmountCents } from "../frame/pieces/marks";
import { daysBefore } from "./conds";
import { kickerAge, readable } from "./texts";

const YES = /^(yes|true|y|1)$/i;
const NO = /^(no|false|n|0)$/i;
const FINISHED = new Set([
  "closed",
  "resolved",
  "done",
  "paid",
  "void",
  "voided",
  "cancelled",
  "canceled",
  "retired",
  "inactive",
  "declined",
  "lost",
  "won",
]);
const DUE = ["due", "due_date", "due_on", "due_by"];

export interface RelatedRow {
  title: string;
  state: string;
  finished: boolean;
  late: string;
  facts: { column: string; label: string; value: string }[];
  side: string[];
  amount: bigint | null;
}

const labelOf = (defs: Record<string, FieldDef>, c: string) => defs[c]?.label || readable(c);

/** One related row laid out: title, state, lateness, facts and side values, and its line amount. */
export function layoutRow(a: {
  columns: readonly string[];
  row: readonly string[];
  t: TableDecl | undefined;
  keyColumn: string;
  via: string;
  defs: Record<string, FieldDef>;
  names: Record<string, Record<string, string>>;
  each: readonly [string, string] | undefined;
  today: string;
}): RelatedRow {
  const v: Record<string, string> = Object.fromEntries(a.columns.map((c, i) => [c, (a.row[i] ?? "").trim()]));
  const shown = (c: string) => {
    const n = a.names[c]?.[v[c] ?? ""];
    return n && n !== v[c] ? n : (v[c] ?? "");
  };
  const titleCol =
    [a.t?.display, a.keyColumn].find((c) => c && a.columns.includes(c)) ?? a.columns.find((c) => c !== a.via) ?? "";
  const headline = (a.t?.headline ?? []).filter((c) => a.columns.includes(c));
  const first = headline[0];
  const raw = first ? (v[first] ?? "") : "";
  const state =
    !first || !raw
      ? ""
      : YES.test(raw)
        ? labelOf(a.defs, first)
        : NO.test(raw)
          ? `Not ${labelOf(a.defs, first).toLowerCase()}`
          : raw;
  const outstanding = a.columns.includes("outstanding") && v["outstanding"] !== "" ? Number(v["outstanding"]) : null;
  const finished =
    FINISHED.has(raw.toLowerCase()) ||
    NO.test(raw) ||
    (outstanding !== null && Number.isFinite(outstanding) && outstanding <= 0);
  const draft = /draft/i.test(raw);
  const dueCol = a.columns.find((c) => DUE.includes(c));
  let late = "";
  if (dueCol && !finished && !draft && v[dueCol]) {
    const over = daysBefore(v[dueCol]!, a.today);
    if (over !== null && over > 0) late = `${v[dueCol]} · ${over} ${over === 1 ? "day" : "days"} over`;
  }
  const skip = new Set([titleCol, a.via, ...headline]);
  const order = [a.keyColumn, ...a.columns.filter((c) => c !== a.keyColumn)];
  const facts = order
    .filter((c) => !skip.has(c) && v[c])
    .map((c) => ({ column: c, label: labelOf(a.defs, c), value: shown(c) }));
  const side = headline.slice(1).flatMap((c) => (v[c] ? [`${v[c]} ${labelOf(a.defs, c).toLowerCase()}`] : []));
  return {
    title: shown(titleCol) || "(untitled)",
    state,
    finished,
    late,
    facts,
    side,
    amount: lineAmountCents(v, a.each),
  };
}

/** The total of the rows' line amounts, as shown under the list. */
export function amountsTotal(rows: readonly RelatedRow[]): string {
  return centsGrouped(rows.reduce((s, r) => s + (r.amount ?? 0n), 0n));
}

/** How many fact columns fit the full-width list. */
export function factColumns(width: number | null, sideColumns: number, amounts: boolean): number {
  if (width === null) return 6;
  return Math.max(2, Math.floor((width - 32 - 220 - 90 - 100 * sideColumns - (amounts ? 110 : 0) - 30) / 110));
}

const AMOUNT = /^[\d$€£,.\s-]+$/;

/** Sort order of two cells: amounts as numbers, blanks last, the rest naturally ignoring case. */
export function compareCells(a: string, b: string): number {
  const x = a.trim();
  const y = b.trim();
  if (!x || !y) return x ? -1 : y ? 1 : 0;
  if (AMOUNT.test(x) && AMOUNT.test(y) && /\d/.test(x) && /\d/.test(y)) {
    const n = (s: string) => Number(s.replace(/[^\d.-]/g, ""));
    const d = n(x) - n(y);
    if (d) return d < 0 ? -1 : 1;
  }
  return x.localeCompare(y, undefined, { numeric: true, sensitivity: "base" });
}

const withoutS = (name: string) => name.toLowerCase().replace(/s$/, "");

/** What the retire-or-delete dialog says about the records pointing at this one. */
export function impactWords(a: {
  impact: readonly { table: string; total: number }[];
  table: string;
  noun?: string;
  retireLabel?: string | undefined;
}): string {
  const noun = a.noun ?? withoutS(a.table);
  const total = a.impact.reduce((s, x) => s + x.total, 0);
  if (!total) return `Nothing points at this ${noun}, so deleting it breaks nothing.`;
  const counts = a.impact
    .map((x) => `${x.total.toLocaleString("en-US")} ${x.total === 1 ? withoutS(x.table) : x.table.toLowerCase()}`)
    .join(", ");
  const keeps = a.retireLabel ? ` ${a.retireLabel} keeps everything intact.` : "";
  return `${counts} ${total === 1 ? "points" : "point"} at this ${noun}. Deleting it would leave ${total === 1 ? "that record" : "those records"} pointing at nothing — they'd show a bare identifier and quietly stop resolving.${keeps}`;
}

/** The line above a record's title: table, key, and when it was opened. */
export function kicker(table: string, key: string, opened: string, now = Date.now()): string {
  const parts = [table, key];
  if (/^\d{4}-\d{2}-\d{2}/.test(opened.trim())) {
    parts.push(`opened ${opened.trim()}`);
    const age = kickerAge(opened, now);
    if (age) parts.push(age);
  }
  return parts.join(" · ");
}

/** The add-a-field refusals, in order; "" when it can be added. */
export function addFieldRefusal(name: string, kind: string, choices: string, target: string): string {
  if (!name.trim()) return "Give the field a name first.";
  if (kind === "choice" && !choices.split("\n").some((l) => l.trim())) return "Add at least one thing to choose from.";
  if (kind === "link" && !target) return "Pick the table this should point at.";
  return "";
}
