// The invoice page's figures and dates: terms, the due date that follows the date, and the totals in cents.
import { percentOfCents } from "../../../money/exact";
import { lineAmounts, type Line } from "../../frame/pieces/lines";
import { addDays } from "../../../base/dates";

/** Days from the date to the due date: the profile's terms when above 0, else 30. */
export function termsDays(payDays: string): number {
  const n = Number(payDays.trim());
  return Number.isInteger(n) && n > 0 ? n : 30;
}

export const dueFrom = (date: string, payDays: string): string => addDays(date, termsDays(payDays));

/** Subtotal, tax and amount due in cents; null while no line's amount is readable. */
export function invoiceTotals(
  lines: Line[],
  each: [string, string] | undefined,
  rate: string,
): { subtotal: bigint; tax: bigint; due: bigint } | null {
  const { subtotal } = lineAmounts(lines, each);
  if (subtotal === null) return null;
  const tax = rate.trim() === "" ? 0n : percentOfCents(subtotal, rate);
  return { subtotal, tax, due: subtotal + tax };
}

/** Whether an edit touches the money: the lines, the tax rate or the customer. */
export function moneyChanged(a: {
  linesChanged: boolean;
  before: Record<string, string>;
  after: Record<string, string>;
  taxRate: string;
  customer: string;
}): boolean {
  if (a.linesChanged) return true;
  return [a.taxRate, a.customer].some((c) => c && (a.before[c] ?? "").trim() !== (a.after[c] ?? "").trim());
}
