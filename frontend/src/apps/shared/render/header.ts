// A paper's head by letterhead (classic, minimal, banner, centered, formal, sidebar) and the side-column layout.
import { type Ctx, contactLines, docNumber, logoHtml, rec, taxLine } from "./context";
import { esc } from "./escape";
import { linesOf, longDate } from "./text";

/** The stamp when the record's value is one of the loud ones (ignoring case), in capitals. */
export function stampHtml(c: Ctx): string {
  const s = c.layout.stamp;
  if (!s || !Array.isArray(s.loud)) return "";
  const v = rec(c, s.field).trim();
  if (v === "" || !s.loud.some((l) => typeof l === "string" && l.trim().toLowerCase() === v.toLowerCase())) return "";
  return `<div class="stamp">${esc(v.toUpperCase())}</div>`;
}

/** The layout's meta facts that are not blank, dates in long form. */
export function metaHtml(c: Ctx): string {
  const facts = (Array.isArray(c.layout.meta) ? c.layout.meta : [])
    .map((f) => ({ label: f.label, v: rec(c, f.field).trim() }))
    .filter((f) => f.v !== "")
    .map(
      (f) =>
        `<div class="fact"><span class="fact-l">${esc(f.label)}</span><span class="fact-v">${esc(longDate(f.v))}</span></div>`,
    );
  return facts.length > 0 ? `<div class="meta">${facts.join("")}</div>` : "";
}

const nameHtml = (c: Ctx) =>
  c.business.name.trim() ? `<div class="biz-name">${esc(c.business.name.trim())}</div>` : "";
const taxHtml = (c: Ctx) => {
  const t = taxLine(c);
  return t ? `<div class="tax-line">${esc(t)}</div>` : "";
};

function titleHtml(c: Ctx): string {
  const no = docNumber(c);
  const extra = c.paper ? "" : metaHtml(c) + stampHtml(c);
  return `<h1 class="doc-title">${esc(c.layout.title ?? "")}</h1>${no ? `<div class="doc-no">${esc(no)}</div>` : ""}${extra}`;
}

const contactBlock = (c: Ctx) => {
  const lines = contactLines(c);
  return lines.length > 0 ? `<div class="contact">${lines.map((l) => `<div>${esc(l)}</div>`).join("")}</div>` : "";
};

/** The head of a paper for the profile's letterhead. */
export function headerHtml(c: Ctx): string {
  switch (c.letterhead) {
    case "banner":
      return [
        `<header class="head-banner">`,
        `<div class="band"><div class="who">${logoHtml(c)}${nameHtml(c)}</div><div class="what">${titleHtml(c)}</div></div>`,
        `<div class="under">${contactBlock(c)}${taxHtml(c)}</div>`,
        `</header>`,
      ].join("");
    case "centered":
    case "formal": {
      const joiner = c.letterhead === "formal" ? "  ·  " : " · ";
      const b = c.business;
      const contact = [linesOf(b.address).join(", "), b.email.trim(), b.phone.trim()]
        .filter((x) => x !== "")
        .join(joiner);
      return [
        `<header class="masthead">${logoHtml(c)}${nameHtml(c)}`,
        contact ? `<div class="contact">${esc(contact)}</div>` : "",
        taxHtml(c),
        `</header>`,
        `<div class="head-title">${titleHtml(c)}</div>`,
      ].join("");
    }
    case "sidebar":
      return [
        `<header class="rail-grid"><div class="rail">${logoHtml(c)}${nameHtml(c)}${contactBlock(c)}${taxHtml(c)}</div>`,
        `<div class="what">${titleHtml(c)}</div></header>`,
      ].join("");
    default:
      // classic and minimal: the business on the left, the title on the right.
      return `<header class="head"><div class="who">${logoHtml(c)}${nameHtml(c)}${contactBlock(c)}${taxHtml(c)}</div><div class="what">${titleHtml(c)}</div></header>`;
  }
}

/** The side column of the aside layout: logo or name, From, For, the number and meta facts, the stamp. */
export function asideHtml(c: Ctx): string {
  const logo = logoHtml(c);
  const bill = linesOf(rec(c, "billTo"));
  const no = docNumber(c);
  const title = (c.layout.title ?? "").trim();
  return [
    `<aside class="aside">`,
    logo || nameHtml(c),
    `<div class="cap">From</div>`,
    logo ? nameHtml(c) : "",
    contactBlock(c),
    taxHtml(c),
    bill.length > 0 ? `<div class="cap">For</div>${bill.map((l) => `<div>${esc(l)}</div>`).join("")}` : "",
    no
      ? `<div class="fact"><span class="fact-l">${esc(`${title} number`)}</span><span class="fact-v">${esc(no)}</span></div>`
      : "",
    metaHtml(c),
    stampHtml(c),
    `</aside>`,
  ].join("");
}
