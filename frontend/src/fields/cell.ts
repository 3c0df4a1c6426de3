// What a grid cell of a typed column shows, as data: the component draws it, and
// every text in it is drawn as text.
import { fitsKind, misfitTitle } from "./check";
import { dateDisplay, masked, moneyDisplay, stampDisplay } from "./format";
import { type FieldDef, kindOf } from "./kinds";
import { type ContactLink, contactLink } from "./links";
import { readParts } from "./parts";

export interface Chip {
  text: string;
  /** "#rrggbb" from the definition, or null when it has none or it isn't one. */
  color: string | null;
}

export type CellView =
  | { t: "misfit"; text: string; title: string }
  | { t: "blank" }
  | { t: "text"; text: string; right?: boolean; auto?: boolean; title?: string }
  | { t: "yesno"; on: boolean }
  | { t: "rating"; lit: number }
  | { t: "chips"; chips: Chip[] }
  | { t: "contact"; text: string; link: ContactLink | null };

const HEX = /^#[0-9a-fA-F]{6}$/;

/** A colour from data is only ever used when it is "#rrggbb". */
export function safeColor(c: unknown): string | null {
  return typeof c === "string" && HEX.test(c) ? c : null;
}

function chip(def: FieldDef, text: string): Chip {
  const colors = def.colors ?? {};
  return { text, color: Object.prototype.hasOwnProperty.call(colors, text) ? safeColor(colors[text]) : null };
}

/** The lit stars of a rating: a digit 0 to 5, anything else 0. */
export function ratingValue(value: string): number {
  return /^[0-5]$/.test(value) ? Number(value) : 0;
}

/** What clicking star n stores: n, or blank when n is the current value. */
export function ratingClick(value: string, n: number): string {
  return ratingValue(value) === n ? "" : String(n);
}

/** What clicking the tick box stores. */
export function yesnoClick(value: string): string {
  return /^yes$/i.test(value.trim()) ? "No" : "Yes";
}

export function cellView(def: FieldDef, value: string, locale?: string): CellView {
  const kind = kindOf(def);
  if (!fitsKind(kind, value, def)) return { t: "misfit", text: value, title: misfitTitle(kind) };
  const blank = value.trim() === "";
  if (blank && kind !== "yesno" && kind !== "rating") return { t: "blank" };
  switch (kind) {
    case "money":
      return { t: "text", text: moneyDisplay(value, locale), right: true };
    case "date":
    case "datetime":
      return { t: "text", text: dateDisplay(value) };
    case "longtext":
      return { t: "text", text: value.split(/\r\n|\r|\n/)[0] ?? "", title: value };
    case "yesno":
      return { t: "yesno", on: /^yes$/i.test(value.trim()) };
    case "rating":
      return { t: "rating", lit: ratingValue(value) };
    case "choice":
      return { t: "chips", chips: [chip(def, value)] };
    case "choices":
      return { t: "chips", chips: readParts(value).map((p) => chip(def, p)) };
    case "email":
    case "phone":
    case "url":
      return { t: "contact", text: value, link: contactLink(kind, value) };
    case "created_on":
    case "changed_on":
      return { t: "text", text: stampDisplay(value, locale), auto: true };
    case "files": {
      const names = readParts(value);
      const text = names.length > 1 ? `${names.length} · ${names[0]}…` : `📎 ${names[0] ?? ""}`;
      return { t: "text", text, title: `${names.join("\n")}\n\nDouble-click to open the row and its files.` };
    }
    case "sensitive":
      return { t: "text", text: masked(value), title: "Sensitive — masked on screen. Double-click to see and edit." };
    case "autonumber":
    case "created_by":
    case "changed_by":
      return { t: "text", text: value, auto: true };
    default:
      return { t: "text", text: value };
  }
}
