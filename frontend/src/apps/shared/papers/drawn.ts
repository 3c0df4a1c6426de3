// A paper's page drawn from its template, layout, document and business, kept for the last inputs it was drawn for.
import { renderDocument } from "../render";
import type { Business, DocData, Layout } from "../render";
import { applyTemplate, type Template } from "./templates";

let last: { template: Template; layout: Layout; doc: DocData; business: string; html: string } | null = null;

/**
 * The page as it goes out. A screen that draws it ahead of a press and the send dialog at the press get the very
 * same string: the same template, layout and document objects and an equal business reuse the last drawing.
 */
export function drawPaper(template: Template, layout: Layout, doc: DocData, business: Business): string {
  const b = JSON.stringify(business);
  if (last && last.template === template && last.layout === layout && last.doc === doc && last.business === b)
    return last.html;
  const t = applyTemplate(template, layout, business);
  const html = renderDocument(t.layout, { ...doc, business: t.business }, t.paper);
  last = { template, layout, doc, business: b, html };
  return html;
}
