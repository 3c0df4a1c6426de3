// Saved quote templates: read from the workspace, made from a quote's options, and written back one change at a time.
import { api } from "../../../api";
import type { QLine, QOption } from "./quoteFigures";

export interface QuoteTemplate {
  id: string;
  name: string;
  title: string;
  note: string;
  deposit: string;
  terms: string;
  options: QOption[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v : "");

export function newQuoteTemplateId(now = Date.now(), random = Math.random): string {
  let tail = "";
  for (let i = 0; i < 5; i++) tail += Math.floor(random() * 36).toString(36);
  return `qt-${now.toString(36)}-${tail}`;
}

function readLines(v: unknown): QLine[] {
  return (Array.isArray(v) ? v : [])
    .filter(isObject)
    .map((l) => Object.fromEntries(Object.entries(l).map(([k, x]) => [k, text(x)])));
}

export function readQuoteTemplates(stored: string): QuoteTemplate[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return [];
  }
  const list = Array.isArray(parsed)
    ? parsed
    : isObject(parsed) && Array.isArray(parsed.templates)
      ? parsed.templates
      : [];
  const out: QuoteTemplate[] = [];
  for (const t of list) {
    if (!isObject(t)) continue;
    const options: QOption[] = (Array.isArray(t.options) ? t.options : []).filter(isObject).map((o) => {
      const d = isObject(o.discount) ? { value: text(o.discount.value), reason: text(o.discount.reason) } : undefined;
      return { label: text(o.label), lines: readLines(o.lines), ...(d ? { discount: d } : {}) };
    });
    if (options.length === 0) continue;
    out.push({
      id: text(t.id) || newQuoteTemplateId(),
      name: text(t.name).trim() || "Untitled",
      title: text(t.title),
      note: text(t.note),
      deposit: text(t.deposit),
      terms: text(t.terms),
      options,
    });
  }
  return out;
}

export const writeQuoteTemplates = (list: readonly QuoteTemplate[]): string => JSON.stringify({ templates: list });

/** A template of a quote: its lines without the quote's own columns, blank values and empty lines dropped. */
export function templateOf(a: {
  name: string;
  title: string;
  note: string;
  deposit: string;
  terms: string;
  options: QOption[];
  drop: string[];
}): QuoteTemplate {
  const drop = new Set(a.drop);
  const options = a.options.map((o) => {
    const lines = o.lines
      .map((l) =>
        Object.fromEntries(
          Object.entries(l).filter(([k, v]) => !drop.has(k) && !k.startsWith("__") && v.trim() !== ""),
        ),
      )
      .filter((l) => Object.keys(l).length > 0);
    return { label: o.label, lines, ...(o.discount && o.discount.value.trim() ? { discount: o.discount } : {}) };
  });
  return {
    id: newQuoteTemplateId(),
    name: a.name.trim(),
    title: a.title,
    note: a.note,
    deposit: a.deposit,
    terms: a.terms,
    options,
  };
}

/** Reads the list afresh and applies one change; a failed read writes nothing. */
export async function changeQuoteTemplates(
  change: (list: QuoteTemplate[]) => QuoteTemplate[],
): Promise<QuoteTemplate[]> {
  const stored = await api.quoteTemplatesGet();
  const next = change(readQuoteTemplates(typeof stored === "string" ? stored : ""));
  await api.quoteTemplatesSet(writeQuoteTemplates(next));
  return next;
}

/** Keeps a template, replacing one of the same name. */
export const keepQuoteTemplate =
  (t: QuoteTemplate) =>
  (list: QuoteTemplate[]): QuoteTemplate[] => [...list.filter((x) => x.name !== t.name), t];
export const forgetQuoteTemplate =
  (id: string) =>
  (list: QuoteTemplate[]): QuoteTemplate[] =>
    list.filter((x) => x.id !== id);
