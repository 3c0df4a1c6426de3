// Does a value read as its column's kind? A value that doesn't is kept exactly as
// typed and only marked, so these checks never change data.
import { type FieldDef, type FieldKind, kindOf } from "./kinds";
import { readParts } from "./parts";

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const DATETIME = /^\d{4}-\d{2}-\d{2}([ T]\d{2}:\d{2}(:\d{2})?)?$/;
const PHONE = /^[+()\d .\-xX]+$/;
const URL_RE = /^(https?:\/\/)?([a-z0-9-]+\.)+[a-z]{2,}(\/\S*)?$/i;

/** The text read as a plain number after "$", "," and white space are removed; null when it doesn't. */
export function readNumber(value: string): number | null {
  const rest = value.replace(/[$,\s]/g, "");
  if (rest === "") return 0;
  if (!DECIMAL.test(rest)) return null;
  const n = Number(rest);
  return Number.isFinite(n) ? n : null;
}

/** "YYYY-MM-DD" naming a day that exists. */
export function isRealDate(text: string): boolean {
  const m = DATE.exec(text);
  if (!m) return false;
  const y = Number(m[1]);
  const mo = Number(m[2]);
  const d = Number(m[3]);
  if (mo < 1 || mo > 12 || d < 1) return false;
  const days = [31, y % 4 === 0 && (y % 100 !== 0 || y % 400 === 0) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  return d <= days[mo - 1]!;
}

export function isEmail(v: string): boolean {
  const at = v.indexOf("@");
  if (at <= 0 || at !== v.lastIndexOf("@") || /\s/.test(v)) return false;
  const domain = v.slice(at + 1);
  const dot = domain.indexOf(".");
  return dot >= 0 && domain.length - dot - 1 >= 2;
}

export function isPhone(v: string): boolean {
  if (!PHONE.test(v)) return false;
  const digits = v.replace(/\D/g, "").length;
  return digits >= 7 && digits <= 15;
}

export function isWebAddress(v: string): boolean {
  return URL_RE.test(v);
}

type Opts = Pick<FieldDef, "options">;

/** Whether a value fits a kind; blank values always fit. */
export function fitsKind(kind: FieldKind, value: string, def?: Opts): boolean {
  if (value.trim() === "") return true;
  const options = def?.options ?? [];
  switch (kind) {
    case "number":
    case "money":
      return readNumber(value) !== null;
    case "rating":
      return /^[0-5]$/.test(value);
    case "date":
      return isRealDate(value);
    case "datetime":
      return isRealDate(value.slice(0, 10)) && DATETIME.test(value);
    case "yesno":
      return /^(yes|no)$/i.test(value);
    case "choice":
      return options.length === 0 || options.includes(value);
    case "choices":
      return options.length === 0 || readParts(value).every((p) => options.includes(p));
    case "email":
      return isEmail(value);
    case "phone":
      return isPhone(value);
    case "url":
      return isWebAddress(value);
    default:
      return true;
  }
}

export function fits(def: FieldDef, value: string): boolean {
  return fitsKind(kindOf(def), value, def);
}

/** How many of the values do not fit the definition. */
export function countMisfits(def: FieldDef, values: readonly string[]): number {
  const kind = kindOf(def);
  let n = 0;
  for (const v of values) if (!fitsKind(kind, v, def)) n++;
  return n;
}

/** The title of a value that doesn't fit. */
export function misfitTitle(kind: FieldKind): string {
  return kind === "choices"
    ? "Doesn't read as the choices on offer — kept exactly as typed."
    : `Doesn't read as a ${kind} — kept exactly as typed.`;
}
