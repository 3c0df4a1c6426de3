// The body's blocks: headline, facts, address, who and when, foot, table, thread and text.
import { microsTo, microsToCents, scaledGrouped } from "../../../money/forgiving";
import { productCents } from "../../../money/exact";
import { type Ctx, cents, headingHtml, money, rec, recOrBiz, rowsOf, val } from "./context";
import { esc } from "./escape";
import { offersHtml } from "./offers";
import { decimalsText, linesHtml, longDate, numberOf, quantityWithUnit } from "./text";
import type {
  AddressBlock,
  Block,
  Column,
  FactsBlock,
  FootBlock,
  Row,
  TableBlock,
  TableTotal,
  TextBlock,
  ThreadBlock,
  WhoWhenBlock,
} from "./types";

const blank = (s: string) => s.trim() === "";

function factsHtml(c: Ctx, b: FactsBlock): string {
  const shown = (Array.isArray(b.of) ? b.of : []).filter((f) => !blank(rec(c, f.field)));
  if (shown.length === 0) return "";
  const facts = shown.map(
    (f) =>
      `<div class="fact"><span class="fact-l">${esc(f.label)}</span><span class="fact-v">${esc(longDate(rec(c, f.field).trim()))}</span></div>`,
  );
  return `${headingHtml(b.heading)}${b.label ? `<div class="cap">${esc(b.label)}</div>` : ""}<div class="facts">${facts.join("")}</div>`;
}

function addressHtml(c: Ctx, b: AddressBlock): string {
  const v = rec(c, b.field);
  if (blank(v)) return "";
  return `${headingHtml(b.heading)}${b.label ? `<div class="cap">${esc(b.label)}</div>` : ""}<div class="address">${linesHtml(v)}</div>`;
}

function netTerms(c: Ctx): string {
  const days = numberOf(c.business.pay_days);
  return days !== null && days > 0n ? `Net ${esc(c.business.pay_days.trim())}` : "";
}

function whoWhenHtml(c: Ctx, b: WhoWhenBlock): string {
  const left: string[] = [];
  const right: string[] = [];
  if (b.to) {
    const v = rec(c, b.to.field);
    if (!blank(v)) left.push(`${b.to.label ? `<div class="cap">${esc(b.to.label)}</div>` : ""}${linesHtml(v)}`);
  }
  if (b.due) {
    const v = rec(c, b.due.field).trim();
    if (v !== "") {
      const net = b.due.terms !== false ? netTerms(c) : "";
      right.push(
        `<div class="ww-due">${b.due.label ? `<div class="cap">${esc(b.due.label)}</div>` : ""}<div>${esc(longDate(v))}</div>${net ? `<div class="small">${net}</div>` : ""}</div>`,
      );
    }
  }
  if (b.amount) {
    const own = rec(c, b.amount.field);
    const v = blank(own) && b.amount.fallback ? rec(c, b.amount.fallback) : own;
    const figure = blank(v) ? "—" : money(c, v.trim());
    const settled = b.amount.settled ? numberOf(rec(c, b.amount.settled)) : null;
    const under =
      settled !== null && settled > 0n
        ? `${cents(c, microsToCents(settled))} already settled`
        : esc(c.business.currency.trim());
    right.push(
      `<div class="ww-amt">${b.amount.label ? `<div class="cap">${esc(b.amount.label)}</div>` : ""}<div class="amount-due">${figure}</div>${under ? `<div class="small">${under}</div>` : ""}</div>`,
    );
  }
  if (left.length === 0 && right.length === 0) return "";
  return `${headingHtml(b.heading)}<div class="ww"><div class="left">${left.join("")}</div><div class="right">${right.join("")}</div></div>`;
}

function footHtml(c: Ctx, b: FootBlock): string {
  const pay = b.pay ? val(c.business as unknown as Row, b.pay.field) || rec(c, b.pay.field) : "";
  const terms = b.terms ? (b.terms.field ? recOrBiz(c, b.terms.field) : c.business.terms) : "";
  if (blank(pay) && blank(terms)) return "";
  const side = (label: string | undefined, v: string) =>
    blank(v) ? "<div></div>" : `<div>${label ? `<div class="cap">${esc(label)}</div>` : ""}${linesHtml(v)}</div>`;
  return `${headingHtml(b.heading)}<div class="foot">${side(b.pay?.label, pay)}${side(b.terms?.label, terms)}</div>`;
}

/** A column's cell as page text, and whether it aligns right. */
function cellOf(c: Ctx, col: Column, row: Row): { html: string; right: boolean } {
  if (Array.isArray(col.product)) {
    const a = val(row, col.product[0]);
    const b = val(row, col.product[1]);
    return { html: numberOf(a) !== null && numberOf(b) !== null ? cents(c, productCents(a, b)) : "", right: true };
  }
  const v = val(row, col.field);
  if (col.unit !== undefined) return { html: esc(quantityWithUnit(v, val(row, col.unit))), right: false };
  if (typeof col.decimals === "number") return { html: esc(decimalsText(v, col.decimals)), right: true };
  if (col.money) return { html: blank(v) ? "" : money(c, v.trim()), right: true };
  return { html: linesHtml(v, "cl"), right: false };
}

const rightAligned = (col: Column) =>
  Array.isArray(col.product) || typeof col.decimals === "number" || (!!col.money && col.unit === undefined);

/** "{word}" from the record or the profile; a word holding "rate" gives its bare number. */
export function fillLabel(c: Ctx, label: string): string {
  return label.replace(/\{([^{}]*)\}/g, (_, word: string) => {
    const v = recOrBiz(c, word).trim();
    return /rate/i.test(word) ? v.replace(/[^0-9.-]/g, "") : v;
  });
}

function totalLine(c: Ctx, t: TableTotal, rows: Row[]): string {
  if (Array.isArray(t.when) && t.when.some((f) => blank(recOrBiz(c, f)))) return "";
  let figure = "";
  if (t.sum !== undefined) {
    const d = Math.max(0, Math.min(6, Math.round(typeof t.decimals === "number" ? t.decimals : 2)));
    const sum = rows.reduce((a, r) => a + (numberOf(val(r, t.sum)) ?? 0n), 0n);
    figure = esc(scaledGrouped(microsTo(sum, d), d));
  } else if (t.field !== undefined) figure = money(c, rec(c, t.field).trim());
  return `<tr class="tot${t.grand ? " grand" : ""}"><td class="tot-l">${esc(fillLabel(c, t.label))}</td><td class="num">${figure}</td></tr>`;
}

function tableHtml(c: Ctx, b: TableBlock): string {
  const rows = rowsOf(c, b.from);
  const cols = Array.isArray(b.columns) ? b.columns : [];
  if (rows.length === 0 && b.empty === undefined) return "";
  const head = cols.map((col) => `<th${rightAligned(col) ? ' class="num"' : ""}>${esc(col.label)}</th>`).join("");
  const body =
    rows.length === 0
      ? `<tr class="empty"><td colspan="${Math.max(1, cols.length)}">${esc(b.empty ?? "")}</td></tr>`
      : rows
          .map((r) => {
            const cells = cols.map((col) => {
              const cell = cellOf(c, col, r);
              return `<td${cell.right ? ' class="num"' : ""}>${cell.html}</td>`;
            });
            return `<tr>${cells.join("")}</tr>`;
          })
          .join("");
  const totals = (Array.isArray(b.totals) ? b.totals : []).map((t) => totalLine(c, t, rows)).join("");
  const foot = totals ? `<table class="totals"><tbody>${totals}</tbody></table>` : "";
  return `${headingHtml(b.heading)}<table class="lines"><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>${foot}`;
}

function threadHtml(c: Ctx, b: ThreadBlock): string {
  let rows = rowsOf(c, b.from);
  if (rows.length === 0) return b.empty ? `${headingHtml(b.heading)}<p class="empty-text">${esc(b.empty)}</p>` : "";
  if (b.oldestFirst)
    rows = [...rows].sort((x, y) => (val(x, b.when) < val(y, b.when) ? -1 : val(x, b.when) > val(y, b.when) ? 1 : 0));
  const turns = rows.map(
    (r) =>
      `<div class="turn"><div><b>${esc(val(r, b.who).trim())}</b> · ${esc(longDate(val(r, b.when).trim()))}</div>${linesHtml(val(r, b.what))}</div>`,
  );
  return headingHtml(b.heading) + turns.join("");
}

function textHtml(c: Ctx, b: TextBlock): string {
  const v = b.of === "business" ? val(c.business as unknown as Row, b.field) : rec(c, b.field);
  if (blank(v)) return "";
  const as = b.as === "payment" || b.as === "outcome" || b.as === "footnote" ? b.as : "message";
  return `${headingHtml(b.heading)}<div class="t-${as}">${b.label ? `<div class="cap">${esc(b.label)}</div>` : ""}${linesHtml(v, "p")}</div>`;
}

/** One block as page text; "" when it prints nothing. */
export function blockHtml(c: Ctx, b: Block): string {
  switch (b.block) {
    case "headline": {
      const v = rec(c, b.field).trim();
      return v ? `${headingHtml(b.heading)}<h2 class="headline">${esc(v)}</h2>` : "";
    }
    case "facts":
      return factsHtml(c, b);
    case "address":
      return addressHtml(c, b);
    case "whowhen":
      return whoWhenHtml(c, b);
    case "offers":
      return offersHtml(c, b);
    case "foot":
      return footHtml(c, b);
    case "table":
      return tableHtml(c, b);
    case "thread":
      return threadHtml(c, b);
    case "text":
      return textHtml(c, b);
    default:
      return "";
  }
}

/** Blocks in order, each in its own part; the ones that print nothing are skipped. */
export function blocksHtml(c: Ctx, blocks: Block[]): string {
  return blocks
    .map((b) => blockHtml(c, b))
    .filter((h) => h !== "")
    .map((h) => `<div class="blk">${h}</div>`)
    .join("");
}
