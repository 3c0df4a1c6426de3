// The document renderer: a layout, the document data and a paper choice as one self-contained HTML page.
import { type Ctx, dataFrom, docNumber, fullBusiness } from "./context";
import { blocksHtml } from "./blocks";
import { esc } from "./escape";
import { asideHtml, headerHtml } from "./header";
import { htmlDocument } from "./document";
import { paperHtml } from "./papers";
import { accentOf, letterheadOf, lookOf, pageCss, pageSizeOf, readTypeStyle } from "./style";
import type { DocData, Layout, Paper, PaperLayout } from "./types";

const PAPERS: readonly PaperLayout[] = ["letterhead", "cover", "billhead", "statement"];

export function paperOf(p: Paper | undefined): PaperLayout | null {
  const layout = typeof p?.layout === "string" ? p.layout.trim().toLowerCase() : "";
  return (PAPERS as readonly string[]).includes(layout) ? (layout as PaperLayout) : null;
}

export function spacingOf(p: Paper | undefined): number {
  const s = p?.spacing;
  return typeof s === "number" && Number.isFinite(s) && s > 0 ? Math.min(s, 10) : 1;
}

/** The whole page for the layout, the data and the paper. */
export function renderDocument(layout: Layout, data: DocData, paper?: Paper): string {
  const business = fullBusiness(data.business);
  const { record, related } = dataFrom(data);
  const letterhead = letterheadOf(business.letterhead);
  const look = lookOf(letterhead);
  const chosen = paperOf(paper);
  const c: Ctx = { layout, record, business, related, paper: chosen, letterhead, look };
  const body = Array.isArray(layout.body) ? layout.body.filter((b) => typeof b === "object" && b !== null) : [];
  const aside = !!layout.aside && chosen === null;
  const accent = accentOf(business.accent);
  const css = pageCss({
    size: pageSizeOf(business.page_size),
    letterhead,
    look,
    accent,
    type: readTypeStyle(business.type_style),
    aside,
    spacing: spacingOf(paper),
  });
  let content: string;
  if (chosen) content = paperHtml(c, body);
  else if (aside) {
    const title = `<div class="doc-title small-caps">${esc(layout.title ?? "")}</div>`;
    content = `<div class="aside-grid"><main>${title}${blocksHtml(c, body)}</main>${asideHtml(c)}</div>`;
  } else content = headerHtml(c) + blocksHtml(c, body);
  const classes = [
    "sheet",
    `v-${letterhead}`,
    `look-${look}`,
    ...(aside ? ["with-aside"] : []),
    ...(chosen ? [`q-paper-${chosen}`] : []),
  ];
  const no = docNumber(c);
  const name = business.name.trim();
  const title = [no, name].filter((x) => x !== "").join(" — ");
  return htmlDocument(title, css, `<div class="${classes.join(" ")}">${content}</div>`);
}
