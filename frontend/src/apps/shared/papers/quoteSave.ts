// Writing a quote: one row per option with its lines and discount line, picking up where a failed save stopped.
import type { FieldDef } from "../../../fields/kinds";
import type { DatasetInfo } from "../../../base/table";
import { centsText } from "../../../money/cents";
import { sheetMicros } from "../../../money/forgiving";
import { api } from "../../../api";
import { checkNewRecord, nextKey, type ItemizeSpec, type Values } from "../../frame/records";
import { discountLine, optionFigures, type QLine, type QOption } from "./quoteFigures";

export interface QuoteRoles {
  customer: string;
  date: string;
  validUntil: string;
  title: string;
  state: string;
  subtotal: string;
  tax: string;
  total: string;
  optionGroup?: string;
  optionLabel?: string;
}

export interface QuoteSave {
  table: DatasetInfo;
  defs: Record<string, FieldDef>;
  keyColumn: string;
  keyFormat?: { style: string; prefix: string };
  roles: QuoteRoles;
  values: Values;
  options: QOption[];
  rate: string;
  itemize?: ItemizeSpec;
  leftOut?: string[];
}

/** Which options are written so far, under which keys, and how many of each one's rows; kept between tries. */
export interface Progress {
  keys: string[];
  written: boolean[];
  rows: number[];
}

const kept = (l: QLine) =>
  (l["sku"] ?? "").trim() !== "" ||
  (sheetMicros(l["unit_price"] ?? "") ?? 0n) > 0n ||
  (l["details"] ?? "").trim() !== "";

function rowOf(s: QuoteSave, o: QOption, key: string, first: string): Values {
  const f = optionFigures(o, s.rate, s.values["deposit"] ?? "");
  const cols = new Set(s.table.columns.map((c) => c.name));
  const v: Values = { ...s.values, [s.keyColumn]: key, [s.roles.state]: "Draft" };
  if (cols.has(s.roles.subtotal)) v[s.roles.subtotal] = centsText(f.subtotal);
  if (cols.has(s.roles.tax)) v[s.roles.tax] = centsText(f.tax);
  if (cols.has(s.roles.total)) v[s.roles.total] = centsText(f.total);
  if (s.options.length > 1 && s.roles.optionGroup && s.roles.optionLabel) {
    v[s.roles.optionGroup] = first;
    v[s.roles.optionLabel] = o.label;
  }
  return v;
}

/** Why an option can't be saved, and which; null when all can. */
export function checkQuote(s: QuoteSave): { at: number; problem: string } | null {
  for (let i = 0; i < s.options.length; i++) {
    const o = s.options[i]!;
    const problem = checkNewRecord({
      defs: s.defs,
      values: rowOf(s, o, s.values[s.keyColumn] ?? "", s.values[s.keyColumn] ?? ""),
      keyColumn: s.keyColumn,
      leftOut: s.leftOut,
      itemize: s.itemize,
      lines: o.lines.filter(kept),
    });
    if (problem) return { at: i, problem: s.options.length > 1 ? `${o.label}: ${problem}` : problem };
  }
  return null;
}

/** Writes the options not yet written, drawing keys only for those without one; the first key is the page's. */
export async function writeQuote(s: QuoteSave, progress: Progress): Promise<string> {
  const first = s.values[s.keyColumn] ?? "";
  const hasPrice = !!s.itemize?.info.columns.some((c) => c.name === "unit_price");
  for (let i = 0; i < s.options.length; i++) {
    if (progress.written[i]) continue;
    const o = s.options[i]!;
    let key = progress.keys[i] ?? "";
    if (!key) {
      key = i === 0 ? first : await nextKey(s.table.name, s.keyColumn, s.keyFormat);
      progress.keys[i] = key;
    }
    const lines = o.lines.filter(kept);
    const f = optionFigures(o, s.rate, s.values["deposit"] ?? "");
    if (o.discount?.value.trim() && f.less > 0n && hasPrice) lines.push(discountLine(o.discount, f.less));
    const rows: [DatasetInfo, Values][] = [[s.table, rowOf(s, o, key, first)]];
    if (s.itemize) for (const l of lines) rows.push([s.itemize.info, { ...l, [s.itemize.via]: key }]);
    for (let r = progress.rows[i] ?? 0; r < rows.length; r++) {
      const [t, v] = rows[r]!;
      if (r > 0 && s.itemize) v[s.itemize.keyColumn] = await nextKey(t.name, s.itemize.keyColumn, s.itemize.keyFormat);
      await api.appendRows({ id: t.id, rows: [t.columns.map((c) => v[c.name] ?? "")] });
      progress.rows[i] = r + 1;
    }
    progress.written[i] = true;
  }
  return first;
}

/** The failure's sentence, naming the quotes already written. */
export function saveFailure(error: string, progress: Progress, offered: boolean): string {
  const done = progress.keys.filter((_, i) => progress.written[i] || (progress.rows[i] ?? 0) > 0);
  const base = offered ? `${error} — check the quote before writing it again.` : error;
  if (done.length === 0) return base;
  return `${base} ${done.join(" and ")} ${done.length === 1 ? "is" : "are"} saved already; saving again writes only the rest.`;
}
