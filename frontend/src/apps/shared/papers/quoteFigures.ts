// A quote option's figures in cents, its labels, its discount line, and the notice about quotes still out.
import { centsText } from "../../../money/cents";
import { percentOfCents, productCents } from "../../../money/exact";
import { divRound, sheetCents, sheetMicros } from "../../../money/forgiving";

export type QLine = Record<string, string>;

export interface Discount {
  value: string;
  reason: string;
}

export interface QOption {
  label: string;
  lines: QLine[];
  discount?: Discount;
}

export interface Figures {
  subtotal: bigint;
  less: bigint;
  tax: bigint;
  total: bigint;
  deposit: bigint;
  offered: number;
  optionalCount: number;
  optionalSum: bigint;
}

const micros = (t: string) => sheetMicros(t) ?? 0n;

/** The business's rate: all but digits and "." dropped; "0" when not a number or negative. */
export function businessRate(taxRate: string): string {
  const t = taxRate.replace(/[^0-9.]/g, "");
  return /^(\d+\.?\d*|\.\d+)$/.test(t) ? t : "0";
}

/** The rate a written quote carries, from its own tax and total: the shortest rate (up to four decimals)
 *  that gives back its tax; null when the figures aren't there to read. */
export function writtenRate(taxText: string, totalText: string): string | null {
  if (!taxText.trim() || !totalText.trim()) return null;
  const tax = sheetCents(taxText);
  const taxable = sheetCents(totalText) - tax;
  if (taxable <= 0n || tax < 0n) return null;
  if (tax === 0n) return "0";
  let best = "";
  for (let d = 0; d <= 4; d++) {
    const scale = 10n ** BigInt(d);
    const units = divRound(tax * 100n * scale, taxable);
    const whole = units / scale;
    const frac = (units % scale).toString().padStart(d, "0");
    best = d ? `${whole}.${frac}` : `${whole}`;
    if (percentOfCents(taxable, best) === tax) return best;
  }
  return best;
}

export const isOffered = (l: QLine): boolean => (l["sku"] ?? "").trim() !== "" || micros(l["unit_price"] ?? "") > 0n;
export const isOptional = (l: QLine): boolean => (l["offer"] ?? "").trim() === "Optional";

/** What comes off: a percentage of the subtotal or an amount, held between 0 and the subtotal. */
export function lessOf(subtotal: bigint, d: Discount | undefined): bigint {
  const v = (d?.value ?? "").trim();
  if (!v) return 0n;
  let less: bigint;
  if (v.endsWith("%")) less = divRound(subtotal * micros(v.slice(0, -1)), 100_000_000n);
  else less = divRound(micros(v), 10_000n);
  return less < 0n ? 0n : less > subtotal ? subtotal : less;
}

/** The option's figures with the business's rate and the quote's deposit text. */
export function optionFigures(o: QOption, rateText: string, depositText: string): Figures {
  const rate = businessRate(rateText);
  const offered = o.lines.filter(isOffered);
  const amount = (l: QLine) => productCents(l["quantity"] ?? "", l["unit_price"] ?? "");
  const subtotal = offered.reduce((s, l) => s + amount(l), 0n);
  const less = lessOf(subtotal, o.discount);
  const tax = percentOfCents(subtotal - less, rate);
  const total = subtotal - less + tax;
  // The deposit is on what they take whatever they choose: the optional lines stay out.
  const firm = offered.filter((l) => !isOptional(l)).reduce((s, l) => s + amount(l), 0n);
  const firmLess = less > firm ? firm : less;
  const firmTotal = firm - firmLess + percentOfCents(firm - firmLess, rate);
  const optional = offered.filter(isOptional);
  return {
    subtotal,
    less,
    tax,
    total,
    deposit: depositOf(firmTotal, depositText),
    offered: offered.length,
    optionalCount: optional.length,
    optionalSum: optional.reduce((s, l) => s + amount(l), 0n),
  };
}

export function depositOf(total: bigint, text: string): bigint {
  const d = text.trim();
  if (!d) return 0n;
  if (d.endsWith("%")) return percentOfCents(total, d.slice(0, -1));
  return divRound(micros(d), 10_000n);
}

export const optionLabel = (i: number): string =>
  `Option ${String.fromCharCode(65 + (i % 26))}${i >= 26 ? Math.floor(i / 26) : ""}`;

/** The options relabelled by position after one is removed. */
export function withoutOption(options: readonly QOption[], at: number): QOption[] {
  return options.filter((_, i) => i !== at).map((o, i) => ({ ...o, label: optionLabel(i) }));
}

/** The line that carries a discount onto the saved quote. */
export function discountLine(d: Discount, less: bigint): QLine {
  const v = d.value.trim();
  const details = d.reason.trim() || (v.endsWith("%") ? `Discount ${v}` : "Discount");
  return { unit_price: centsText(-less), quantity: "1", details, offer: "Included" };
}

/** "{who} already has {quotes} out — sent {when}, no answer yet." */
export function outNotice(
  who: string,
  quotes: { key: string; title: string; sent: string }[],
  shortDate: (iso: string) => string,
): string {
  if (quotes.length === 0) return "";
  const list = quotes.map((q) => (q.title.trim() ? `${q.key} (${q.title.trim()})` : q.key)).join(" and ");
  const when = quotes[0]!.sent.trim() ? shortDate(quotes[0]!.sent.trim()) : "earlier";
  return `${who.trim() ? `${who.trim()} already has` : "They already have"} ${list} out — sent ${when}, no answer yet.`;
}
