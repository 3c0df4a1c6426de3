// A quote's offer cards and its totals: counted lines, deductions, the stored tax rate, the deposit.
import { divRound, sheetCents } from "../../../money/forgiving";
import { productCents } from "../../../money/exact";
import { type Ctx, cents, headingHtml, money, rec, rowsOf, val } from "./context";
import { esc } from "./escape";
import { linesOf, numberOf, quantityWithUnit } from "./text";
import type { OffersBlock, Row } from "./types";

export interface OfferLine {
  row: Row;
  amount: bigint;
  optional: boolean;
  counted: boolean;
  deduction: boolean;
}

export interface QuoteTotals {
  lines: OfferLine[];
  gross: bigint;
  less: bigint;
  subtotal: bigint;
  /** The stored rate as tax ÷ subtotal; `rated` false when there is none. */
  rated: boolean;
  rateNum: bigint;
  rateDen: bigint;
  tax: bigint;
  total: bigint;
  deposit: bigint;
  /** The deposit's percent text ("25%") when it was asked as one. */
  depositPercent: string;
  optionals: number;
  chosen: number;
}

/** A line's amount: quantity × unit price in cents, 0 when either is unreadable. */
export function lineAmount(row: Row): bigint {
  return productCents(val(row, "quantity"), val(row, "unitPrice"));
}

export function offerLines(rows: Row[]): OfferLine[] {
  return rows.map((row) => {
    const amount = lineAmount(row);
    const optional = val(row, "offer") === "Optional";
    const counted = !optional || val(row, "chosen") === "Yes";
    return { row, amount, optional, counted, deduction: amount < 0n && val(row, "title").trim() === "" };
  });
}

/** The quote's totals from its lines and its stored subtotal, tax and deposit. */
export function quoteTotals(rows: Row[], stored: { subtotal: string; tax: string; deposit: string }): QuoteTotals {
  const lines = offerLines(rows);
  let gross = 0n;
  let less = 0n;
  for (const l of lines) {
    if (!l.counted) continue;
    if (l.deduction) less += l.amount;
    else gross += l.amount;
  }
  const subtotal = gross + less;
  const sSub = numberOf(stored.subtotal);
  const sTax = numberOf(stored.tax);
  // The stored subtotal is before the discount lines, and the tax was worked out after them.
  const taxed = sSub === null ? null : sSub + less * 10_000n;
  const rated = taxed !== null && sTax !== null && sSub !== null && sSub > 0n && taxed > 0n && sTax > 0n;
  const rateNum = rated ? sTax : 0n;
  const rateDen = rated ? taxed : 1n;
  const tax = rated ? divRound(subtotal * rateNum, rateDen) : 0n;
  const total = subtotal + tax;
  const d = stored.deposit.trim();
  let deposit = 0n;
  let depositPercent = "";
  if (d.endsWith("%")) {
    const pct = numberOf(d.slice(0, -1)) ?? 0n;
    deposit = divRound(total * pct, 100n * 1_000_000n);
    depositPercent = d;
  } else if (d !== "") deposit = sheetCents(d);
  const optionals = lines.filter((l) => l.optional).length;
  const chosen = lines.filter((l) => l.optional && l.counted).length;
  return {
    lines,
    gross,
    less,
    subtotal,
    rated,
    rateNum,
    rateDen,
    tax,
    total,
    deposit,
    depositPercent,
    optionals,
    chosen,
  };
}

/** The rate as a percent with two decimals: "8.25%". */
export function ratePercent(t: QuoteTotals): string {
  const hundredths = divRound(t.rateNum * 10_000n, t.rateDen);
  const mag = hundredths < 0n ? -hundredths : hundredths;
  return `${hundredths < 0n ? "-" : ""}${mag / 100n}.${String(mag % 100n).padStart(2, "0")}%`;
}

const pics = (row: Row) =>
  linesOf(val(row, "images"))
    .filter((l) => l.startsWith("data:image/"))
    .slice(0, 4)
    .map((src) => `<img alt="" src="${esc(src)}">`)
    .join("");

function cardHtml(c: Ctx, l: OfferLine): string {
  const r = l.row;
  const title = val(r, "title").trim() || "Item";
  const qty = quantityWithUnit(val(r, "quantity"), val(r, "unit"));
  const yours = val(r, "offer") === "Choose quantity" ? ` <span class="yours">your quantity</span>` : "";
  const state = !l.optional ? "" : l.counted ? "Selected" : val(r, "chosen") === "No" ? "Not selected" : "Optional";
  const images = pics(r);
  return [
    `<div class="card${l.counted ? "" : " off"}">`,
    l.optional ? `<span class="tick${l.counted ? " on" : ""}"></span>` : "",
    `<div class="body">`,
    images ? `<div class="pics">${images}</div>` : "",
    `<div class="c-title"><b>${esc(title)}</b></div>`,
    linesOf(val(r, "details"))
      .map((d) => `<div class="c-det">${esc(d)}</div>`)
      .join(""),
    `<div class="c-price">${money(c, val(r, "unitPrice"))} × ${esc(qty)}${yours}</div>`,
    state ? `<div class="c-state">${state}</div>` : "",
    `</div>`,
    l.counted ? `<div class="num c-amt">${cents(c, l.amount)}</div>` : "",
    `</div>`,
  ].join("");
}

/** Cards grouped by section in order of first appearance, with headings once any section is named. */
function cardsHtml(c: Ctx, lines: OfferLine[]): string {
  const groups = new Map<string, OfferLine[]>();
  for (const l of lines) {
    if (l.deduction) continue;
    const s = val(l.row, "section").trim();
    if (!groups.has(s)) groups.set(s, []);
    groups.get(s)!.push(l);
  }
  const named = [...groups.keys()].some((k) => k !== "");
  const out: string[] = [];
  for (const [name, ls] of groups) {
    if (named) out.push(`<div class="sec-h">${esc(name || "Other")}</div>`);
    out.push(ls.map((l) => cardHtml(c, l)).join(""));
    if (named && groups.size > 1) {
      const sum = ls.reduce((a, l) => a + (l.counted ? l.amount : 0n), 0n);
      out.push(`<div class="group-sum">${cents(c, sum)}</div>`);
    }
  }
  return out.join("");
}

const totalRow = (label: string, figure: string, cls = "") =>
  `<tr${cls ? ` class="${cls}"` : ""}><td>${label}</td><td class="num">${figure}</td></tr>`;

export function totalsHtml(c: Ctx, t: QuoteTotals): string {
  const rows: string[] = [];
  if (t.optionals > 0) rows.push(totalRow("Options selected", `${t.chosen} of ${t.optionals}`));
  const deductions = t.lines.filter((l) => l.deduction && l.counted);
  if (deductions.length > 0) {
    rows.push(totalRow("Subtotal", cents(c, t.gross)));
    for (const d of deductions) {
      const what = linesOf(val(d.row, "details"))[0] ?? "discount";
      rows.push(totalRow(`Less ${esc(what)}`, `−${cents(c, -d.amount)}`));
    }
  }
  if (deductions.length === 0 || t.rated)
    rows.push(totalRow(deductions.length > 0 ? "After discount" : "Subtotal", cents(c, t.subtotal)));
  if (t.rated) rows.push(totalRow(`Tax ${esc(ratePercent(t))}`, cents(c, t.tax)));
  const cur = c.business.currency.trim();
  const note = [cur, t.rated ? "including tax" : ""].filter((x) => x !== "").join(" ");
  rows.push(totalRow(`Total${note ? ` <small>${esc(note)}</small>` : ""}`, cents(c, t.total), "grand"));
  if (t.deposit > 0n)
    rows.push(
      totalRow(`Deposit on acceptance${t.depositPercent ? ` (${esc(t.depositPercent)})` : ""}`, cents(c, t.deposit)),
    );
  return `<table class="totals"><tbody>${rows.join("")}</tbody></table>`;
}

export interface QuoteOption {
  number: string;
  label: string;
  status: string;
  row: Row;
}

export function optionsOf(c: Ctx, b: OffersBlock): QuoteOption[] {
  if (!b.options) return [];
  return rowsOf(c, b.options).map((row) => ({
    number: val(row, "number").trim(),
    label: val(row, "label").trim(),
    status: val(row, "status").trim().toLowerCase(),
    row,
  }));
}

export function optionTotals(c: Ctx, b: OffersBlock, o: QuoteOption, deposit = ""): QuoteTotals {
  return quoteTotals(rowsOf(c, `${b.from}:${o.number}`), {
    subtotal: val(o.row, "subtotal"),
    tax: val(o.row, "tax"),
    deposit,
  });
}

/** The record's own stored figures for its plain lines. */
export function storedOf(c: Ctx): { subtotal: string; tax: string; deposit: string } {
  return { subtotal: rec(c, "subtotal"), tax: rec(c, "tax"), deposit: rec(c, "deposit") };
}

/** The figures a quote paper shows: the first option's totals, else the plain lines'. */
export function headlineTotals(c: Ctx, b: OffersBlock | undefined): QuoteTotals | null {
  if (!b) return null;
  const opts = optionsOf(c, b);
  if (opts.length > 0) return optionTotals(c, b, opts[0]!, rec(c, "deposit"));
  return quoteTotals(rowsOf(c, b.from), storedOf(c));
}

export function offersHtml(c: Ctx, b: OffersBlock): string {
  const opts = optionsOf(c, b);
  if (opts.length > 0) {
    const parts = opts.map((o) => {
      const t = optionTotals(c, b, o);
      const mark =
        o.status === "accepted"
          ? ` <span class="chosen">Chosen</span>`
          : o.status === "declined"
            ? ` <span class="not-chosen">Not chosen</span>`
            : "";
      const head = `<div class="sec-h">${esc([o.label, o.number].filter((x) => x !== "").join(" "))}${mark}</div>`;
      return `<div class="opt${o.status === "declined" ? " off" : ""}">${head}${cardsHtml(c, t.lines)}${totalsHtml(c, t)}</div>`;
    });
    const ask = opts.some((o) => o.status === "accepted")
      ? ""
      : `<p class="opt-ask">Choose the option that suits you and let us know — only the one you choose is invoiced.</p>`;
    return headingHtml(b.heading) + parts.join("") + ask;
  }
  const rows = rowsOf(c, b.from);
  if (rows.length === 0) return b.empty ? `${headingHtml(b.heading)}<p class="empty-text">${esc(b.empty)}</p>` : "";
  const t = quoteTotals(rows, storedOf(c));
  return headingHtml(b.heading) + cardsHtml(c, t.lines) + totalsHtml(c, t);
}
