// The totals row: which total a column has, and how totals and group sums read.
import type { ColStats } from "../api/answers";
import { centsText } from "../fields/format";
import { type FieldKind } from "../fields/kinds";
import { centsOrNull } from "../money/cents";
import { fmtCount, fmtNumber } from "./text";
import { UI_LOCALE } from "../base/locale";
export type { ColStats };

export type TotalOp = "sum" | "avg" | "min" | "max" | "filled" | "none";

export const TOTAL_CHOICES: readonly { op: TotalOp; caption: string }[] = [
  { op: "sum", caption: "Total" },
  { op: "avg", caption: "Average" },
  { op: "min", caption: "Smallest" },
  { op: "max", caption: "Largest" },
  { op: "filled", caption: "How many are filled in" },
  { op: "none", caption: "Nothing" },
];

const NO_TOTAL = new Set<string>([
  "autonumber",
  "created_on",
  "changed_on",
  "created_by",
  "changed_by",
  "date",
  "datetime",
  "sensitive",
  "yesno",
  "link",
]);

function isOp(v: unknown): v is TotalOp {
  return v === "sum" || v === "avg" || v === "min" || v === "max" || v === "filled" || v === "none";
}

/** The stored choice, else by field kind, else by the detected type. */
export function totalFor(choice: unknown, kind: FieldKind | null, detected: string): TotalOp {
  if (isOp(choice)) return choice;
  if (kind === "money" || kind === "number") return "sum";
  if (kind === "rating") return "avg";
  if (kind && NO_TOTAL.has(kind)) return "none";
  if ((kind === null || kind === "text") && detected === "number") return "sum";
  return "none";
}

export function captionOf(op: TotalOp): string {
  return op === "filled" ? "Filled in" : (TOTAL_CHOICES.find((c) => c.op === op)?.caption ?? "");
}

/** Rounds to cents by the decimal digits as written, so 1.005 gives 1.01 and -1.005 gives -1.01. */
export function roundCents(v: number): number {
  // A number that only prints with an exponent is far past or below a cent.
  const c = Number.isFinite(v) ? centsOrNull(String(v)) : null;
  return c === null ? Math.round(v * 100) / 100 : Number(c) / 100;
}

/** {caption, value} for the totals row; null when the column has no total. */
export function formatTotal(
  op: TotalOp,
  kind: FieldKind | null,
  s: ColStats | null | undefined,
  locale?: string,
): { caption: string; value: string } | null {
  if (op === "none") return null;
  const caption = captionOf(op);
  if (!s) return { caption, value: "…" };
  if (op === "filled") return { caption, value: fmtCount(s.filled, locale) };
  const v = s[op];
  if (v === null || !Number.isFinite(v)) return { caption, value: "—" };
  if (kind === "money") return { caption, value: centsText(roundCents(v), locale) };
  if (kind === "rating")
    return {
      caption,
      value: `${(Math.round(v * 10) / 10).toLocaleString(locale ?? UI_LOCALE, { minimumFractionDigits: 1, maximumFractionDigits: 1 })} ★`,
    };
  return { caption, value: fmtNumber(v, locale) };
}

/** A group heading's sum: "{n} filled", the sum alone, or "average 4.2"; "" for nothing. */
export function formatGroupSum(op: TotalOp, kind: FieldKind | null, value: number | null, locale?: string): string {
  if (op === "filled") return value === null ? "" : `${fmtCount(value, locale)} filled`;
  const stats: ColStats = { col: 0, sum: value, avg: value, min: value, max: value, numbers: 0, filled: 0 };
  const t = formatTotal(op, kind, stats, locale);
  if (!t || t.value === "—") return "";
  return op === "sum" ? t.value : `${t.caption.toLowerCase()} ${t.value}`;
}

/** A selected cell read as a number for the selection sums: "$" and "," removed. */
export function selectionNumber(text: string): number | null {
  const t = text.trim().replace(/[$,]/g, "");
  if (t === "") return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}
