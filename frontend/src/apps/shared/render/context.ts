// What every part of a paper reads: the record, the profile, the related rows, the chosen look.
import { esc } from "./escape";
import type { Letterhead, Look } from "./style";
import { centsMoney, linesOf, moneyText } from "./text";
import type { Business, DocData, Layout, PaperLayout, Row } from "./types";

export interface Ctx {
  layout: Layout;
  record: Row;
  business: Business;
  related: Record<string, Row[]>;
  paper: PaperLayout | null;
  letterhead: Letterhead;
  look: Look;
}

const BUSINESS_KEYS: (keyof Business)[] = [
  "name",
  "address",
  "email",
  "phone",
  "note",
  "pay_days",
  "pay_details",
  "currency",
  "tax_name",
  "tax_rate",
  "tax_number",
  "logo",
  "letterhead",
  "accent",
  "page_size",
  "type_style",
  "terms",
];

/** The profile with every member as text ("" when missing or not text). */
export function fullBusiness(b: Partial<Business> | undefined): Business {
  const out = {} as Business;
  for (const k of BUSINESS_KEYS) {
    const v = b?.[k];
    out[k] = typeof v === "string" ? v : "";
  }
  return out;
}

/** A record's field as text: "" when missing or not text. */
export function val(row: Row | undefined, field: string | undefined): string {
  if (!row || !field) return "";
  const v = (row as Record<string, unknown>)[field];
  return typeof v === "string" ? v : typeof v === "number" ? String(v) : "";
}

export function rowsOf(c: Ctx, name: string | undefined): Row[] {
  const rows = name ? c.related[name] : undefined;
  return Array.isArray(rows) ? rows.filter((r) => typeof r === "object" && r !== null) : [];
}

export const rec = (c: Ctx, field: string | undefined) => val(c.record, field);
/** The record's value of a field, else the profile's. */
export const recOrBiz = (c: Ctx, field: string) => rec(c, field) || val(c.business as unknown as Row, field);

export const money = (c: Ctx, value: string) => esc(moneyText(value, c.business.currency));
export const cents = (c: Ctx, v: bigint) => esc(centsMoney(v, c.business.currency));

/** A small section heading; one space prints an empty one. */
export function headingHtml(heading: string | undefined): string {
  if (heading === undefined || heading === "") return "";
  return `<div class="sec-h">${heading.trim() === "" ? "&nbsp;" : esc(heading)}</div>`;
}

/** The logo, only as an image data URL. */
export function logoHtml(c: Ctx): string {
  const logo = c.business.logo.trim();
  return logo.startsWith("data:image/") ? `<img class="logo" alt="" src="${esc(logo)}">` : "";
}

export function contactLines(c: Ctx): string[] {
  return [...linesOf(c.business.address), c.business.email.trim(), c.business.phone.trim()].filter((l) => l !== "");
}

/** "{tax_name} no. {tax_number}" when the layout asks for it and a number is stored. */
export function taxLine(c: Ctx): string {
  const no = c.business.tax_number.trim();
  if (!c.layout.taxRegistration || no === "") return "";
  return `${c.business.tax_name.trim() || "Tax"} no. ${no}`;
}

export function docNumber(c: Ctx): string {
  return rec(c, c.layout.reference).trim();
}

export function dataFrom(d: DocData): { record: Row; related: Record<string, Row[]> } {
  const record = typeof d.record === "object" && d.record !== null ? d.record : {};
  const related = typeof d.related === "object" && d.related !== null ? d.related : {};
  return { record, related };
}
