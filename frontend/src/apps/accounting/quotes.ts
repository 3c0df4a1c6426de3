// The quotes tab worked out from its rows: status, follow-up bands, option sets, deposits, facts and the window's figures.
import { daysAgo } from "../../base/words";
import { centsText } from "../../money/cents";
import { divRound, sheetMicros } from "../../money/forgiving";
import { productCents } from "../../money/exact";
import { depositOf } from "../shared/papers";
import type { TableDecl } from "../frame/shapes";
import { days, daysTo, nameOf, type DocValues } from "./docs";
import { addDays, cellCents, grouped } from "./helpers";
import { keyOf, role } from "./specs";

export interface QuoteRow {
  key: string;
  rid: number;
  title: string;
  partyKey: string;
  customer: string;
  date: string;
  expires: string;
  total: bigint;
  state: string;
  became: string;
  remind: string;
  set: string;
  depositInvoice: string;
  signedBy: string;
  toSign: string;
  lastSent: string;
  lastHeard: string;
  deposit: string;
}

export interface Stamps {
  sent: string;
  heard: string;
}

export function quoteRow(
  r: DocValues,
  t: TableDecl | undefined,
  names: Map<string, string>,
  stamps: Map<string, Stamps>,
): QuoteRow {
  const v = (c: string) => (c ? (r.v[c] ?? "").trim() : "");
  const key = v(keyOf(t) || "estimate_no");
  const set = v("option_group");
  const st = stamps.get(set || key) ?? { sent: "", heard: "" };
  return {
    key,
    rid: r.rid,
    title: [v("title"), v("option_label")].filter(Boolean).join(" — "),
    partyKey: v(role(t, "customer") || "customer_id"),
    customer: nameOf(names, v(role(t, "customer") || "customer_id")),
    date: v(role(t, "date") || "estimate_date"),
    expires: v("expires_on"),
    total: cellCents(v(role(t, "total") || "total")),
    state: v(role(t, "state") || "state"),
    became: v(role(t, "became") || "became"),
    remind: v("remind"),
    set,
    depositInvoice: v("deposit_invoice"),
    signedBy: v("signed_by"),
    toSign: v("to_sign"),
    lastSent: st.sent,
    lastHeard: st.heard,
    deposit: v("deposit"),
  };
}

/** Per thread key, the latest sending and the latest reply among its notes. */
export function stampsOf(notes: readonly Record<string, string>[]): Map<string, Stamps> {
  const m = new Map<string, Stamps>();
  for (const n of notes) {
    const k = (n["estimate_no"] ?? "").trim();
    if (!k) continue;
    const s = m.get(k) ?? { sent: "", heard: "" };
    const when = (n["written_on"] ?? "").trim();
    if ((n["direction"] ?? "").trim() === "From them") {
      if (when > s.heard) s.heard = when;
    } else if ((n["sent_at"] ?? "").trim() && when > s.sent) s.sent = when;
    m.set(k, s);
  }
  return m;
}

export const statusOf = (q: QuoteRow): string => (q.became ? "accepted" : q.state.toLowerCase() || "draft");
const since = (q: QuoteRow) => q.lastSent || q.date;

/**
 * Why a sent quote's page offers no "They said yes → invoice", or "" when it does. A set with nothing taken yet
 * has a button per option instead; one whose other option was taken is answered already. (The page draws this card
 * only once the quote's rows are read, so it is never still loading.)
 */
export function acceptRefusal(q: QuoteRow, set: readonly QuoteRow[]): string {
  const became = q.became || set.find((x) => x.key !== q.key && x.became)?.became;
  if (became) return `Already became ${became}.`;
  if (statusOf(q) === "declined" || set.some((x) => x.key !== q.key && statusOf(x) === "accepted"))
    return "They declined it.";
  return "";
}

export function isStale(q: QuoteRow, today: string): boolean {
  if (q.became || statusOf(q) !== "sent") return false;
  const s = since(q);
  if (!s) return false;
  if (q.lastHeard && q.lastHeard >= s) return false;
  return (daysTo(s, today) ?? 0) >= 7;
}

export type QuoteGroup = "chase" | "expiring" | "waiting" | "won" | "draft" | "closed";

export function quoteGroup(q: QuoteRow, today: string): QuoteGroup {
  const s = statusOf(q);
  if (s === "accepted") return "won";
  if (s === "declined" || s === "superseded") return "closed";
  if (s === "draft") return "draft";
  const left = daysTo(today, q.expires);
  if (left !== null && left < 0) return "closed";
  if (isStale(q, today)) return "chase";
  if (left !== null && left <= 7) return "expiring";
  return "waiting";
}

export const QUOTE_GROUPS = [
  { id: "chase", label: "Worth a nudge", colour: "red" },
  { id: "expiring", label: "Running out", colour: "amber" },
  { id: "waiting", label: "With the customer", colour: "blue" },
  { id: "won", label: "Accepted", colour: "green" },
  { id: "draft", label: "Drafts" },
  { id: "closed", label: "Closed", quiet: true },
];
export const QUOTE_STATES = [
  { id: "active", label: "Active", groups: ["chase", "expiring", "waiting", "won", "draft"] },
  { id: "waiting", label: "Waiting", groups: ["chase", "expiring", "waiting"] },
  { id: "accepted", label: "Accepted", groups: ["won"] },
  { id: "drafts", label: "Drafts", groups: ["draft"] },
  { id: "all", label: "All" },
];

/** One member per option set, counted and totalled once: the accepted one, else the largest sent, else the first. */
export function representatives(rows: readonly QuoteRow[]): QuoteRow[] {
  const sets = new Map<string, QuoteRow[]>();
  const out: QuoteRow[] = [];
  for (const q of rows) {
    if (!q.set) out.push(q);
    else sets.set(q.set, [...(sets.get(q.set) ?? []), q]);
  }
  for (const members of sets.values()) {
    const won = members.find((q) => statusOf(q) === "accepted");
    const sent = members
      .filter((q) => statusOf(q) === "sent")
      .sort((a, b) => (a.total < b.total ? 1 : a.total > b.total ? -1 : 0))[0];
    out.push(won ?? sent ?? members[0]!);
  }
  return out;
}

/** "today", "yesterday", "5 days ago", "2 months ago". */
const ago = (date: string, today: string): string => daysAgo(daysTo(date, today) ?? 0);

/** The deposit a quote asks for: "50%" of its total, or an amount; none unless positive. */
export function quoteDeposit(total: bigint, text: string): { amount: bigint; label: string } | null {
  const d = text.trim();
  if (!d) return null;
  const amount = depositOf(total, d.endsWith("%") ? d.slice(0, -1).trim() + "%" : d);
  return amount > 0n ? { amount, label: d } : null;
}

export function quoteFact(q: QuoteRow, today: string): { text: string; tone: "good" | "warn" | "bad" | "" } {
  const s = statusOf(q);
  if (q.became) return { text: `became ${q.became}`, tone: "good" };
  if (s === "accepted" && q.depositInvoice)
    return { text: "deposit invoiced — raise the balance when the work's done", tone: "good" };
  if (s === "accepted") return { text: "accepted — raise the invoice", tone: "good" };
  if (s === "declined") return { text: "declined", tone: "" };
  if (s === "superseded") return { text: "superseded by a revision", tone: "" };
  if (s === "draft") return { text: "not sent yet", tone: "" };
  if (q.signedBy) return { text: `${q.signedBy} signed it in the field — accept it`, tone: "good" };
  if (q.toSign.toLowerCase() === "yes") return { text: "out with a salesperson to sign", tone: "" };
  const left = daysTo(today, q.expires);
  if (left !== null && left < 0) return { text: `expired ${ago(q.expires, today)}`, tone: "bad" };
  if (isStale(q, today)) return { text: `sent ${ago(since(q), today)}, no reply`, tone: "bad" };
  if (q.lastHeard && q.lastHeard >= since(q)) return { text: `they wrote ${ago(q.lastHeard, today)}`, tone: "good" };
  if (left !== null && left <= 7) return { text: `runs out in ${days(left)}`, tone: "warn" };
  return { text: `sent ${ago(q.date, today)}`, tone: "" };
}

export const quoteMeta = (q: QuoteRow): string =>
  [q.customer, q.key, !q.became && q.expires ? `valid to ${q.expires}` : ""].filter(Boolean).join(" · ");

export interface QuoteFigures {
  accepted: bigint;
  awaiting: bigint;
  answered: number;
  won: number;
  percent: number | null;
  chase: number;
  expiring: number;
  awaitingCount: number;
  longest: number;
}

export function quoteFigures(rows: readonly QuoteRow[], today: string, windowDays: number): QuoteFigures {
  const from = addDays(today, -windowDays);
  const reps = representatives(rows);
  const inWin = (q: QuoteRow) => !q.date || q.date >= from;
  const won = reps.filter((q) => statusOf(q) === "accepted" && inWin(q));
  const declined = reps.filter((q) => statusOf(q) === "declined" && inWin(q));
  const awaiting = reps.filter((q) => statusOf(q) === "sent" && (daysTo(today, q.expires) ?? 0) >= 0);
  const chase = reps.filter((q) => quoteGroup(q, today) === "chase");
  const answered = won.length + declined.length;
  return {
    accepted: won.reduce((s, q) => s + q.total, 0n),
    awaiting: awaiting.reduce((s, q) => s + q.total, 0n),
    answered,
    won: won.length,
    percent: answered > 0 ? Math.round((won.length / answered) * 100) : null,
    chase: chase.length,
    expiring: reps.filter((q) => quoteGroup(q, today) === "expiring").length,
    awaitingCount: awaiting.length,
    longest: Math.max(0, ...chase.map((q) => daysTo(since(q), today) ?? 0)),
  };
}

const quotes = (n: number) => `${n} quote${n === 1 ? "" : "s"}`;

export function quotesTitle(rows: readonly QuoteRow[], f: QuoteFigures): string {
  if (!rows.length) return "No quotes yet.";
  if (f.chase) return `${quotes(f.chase)} unanswered, the oldest for ${days(f.longest)}.`;
  if (f.expiring) return `Nothing is stale. ${quotes(f.expiring)} runs out within the week.`;
  if (f.awaitingCount) return `${quotes(f.awaitingCount)} out with customers, all of them fresh.`;
  return "Nothing is waiting on a customer.";
}

/** A quote line that is really its option's discount: a negative price and no product. */
export const isDiscountLine = (l: Record<string, string>): boolean =>
  !(l["sku"] ?? "").trim() && (sheetMicros(l["unit_price"] ?? "") ?? 0n) < 0n;
const lineCents = (l: Record<string, string>) =>
  productCents((l["quantity"] ?? "").trim() || "1", l["unit_price"] ?? "");

/** The invoice's rate from a quote: its tax over its subtotal less its discount lines, up to four decimals; "" unless both are positive. */
export function invoiceRate(subtotal: bigint, tax: bigint, lines: readonly Record<string, string>[] = []): string {
  const base = subtotal + lines.filter(isDiscountLine).reduce((s, l) => s + lineCents(l), 0n);
  if (base <= 0n || tax <= 0n) return "";
  const r = divRound(tax * 1_000_000n, base);
  const whole = r / 10_000n;
  const frac = String(r % 10_000n)
    .padStart(4, "0")
    .replace(/0+$/, "");
  return frac ? `${whole}.${frac}` : String(whole);
}

/** What the customer took: included lines, the optional ones they said yes to, and the discount lines. */
export function takenCents(lines: readonly Record<string, string>[]): bigint {
  return lines
    .filter((l) => (l["offer"] ?? "").trim() !== "Optional" || (l["chosen"] ?? "").trim() === "Yes")
    .reduce((s, l) => s + lineCents(l), 0n);
}

/** The rate text as a number of ten-thousandths of a percent (digits and the point only); 0 when none. */
const rateUnits = (rate: string): bigint => {
  const m = sheetMicros(rate.replace(/[^0-9.]/g, ""));
  return m === null ? 0n : divRound(m, 100n);
};

/** Amount before tax whose total at the rate is the given figure. */
export const beforeTax = (withTax: bigint, rate: string): bigint =>
  divRound(withTax * 1_000_000n, 1_000_000n + rateUnits(rate));
/** Cents plus tax at the rate. */
export const withTax = (cents: bigint, rate: string): bigint => cents + divRound(cents * rateUnits(rate), 1_000_000n);

/** The deposit's amount: a percentage of what was taken plus its tax, or the amount as written. */
export function depositAmount(
  text: string,
  quoteTotal: bigint,
  lines: readonly Record<string, string>[] | null,
  rate: string,
): bigint | null {
  const d = text.trim();
  if (!d) return null;
  const base = d.endsWith("%") && lines && lines.length ? withTax(takenCents(lines), rate) : quoteTotal;
  return quoteDeposit(base, d)?.amount ?? null;
}

/** The deposit invoice's one line: the deposit before tax, so the invoice's total is the deposit. */
export const depositLine = (deposit: bigint, rate: string): string => centsText(beforeTax(deposit, rate));

/** The balance invoice's line taking the deposit off: less the deposit invoice's own subtotal. */
export function balanceLine(
  depositInvoice: string,
  depositTotal: bigint,
  depositSubtotal: bigint,
  rate: string,
): { description: string; price: string } {
  const taxed = rateUnits(rate) > 0n;
  return {
    description: `Less deposit invoiced on ${depositInvoice}${taxed ? ` (${grouped(depositTotal)} including tax)` : ""}`,
    price: centsText(-depositSubtotal),
  };
}

/** Which quotes of a set a taken option declines: the others not accepted and not invoiced. */
export const toDecline = (set: readonly QuoteRow[], taken: string): QuoteRow[] =>
  set.filter((q) => q.key !== taken && !q.became && statusOf(q) !== "accepted");

/** Which quotes a revision supersedes: those with the revised key or in its set, neither accepted nor superseded. */
export const toSupersede = (rows: readonly QuoteRow[], revised: string): QuoteRow[] =>
  rows.filter(
    (q) => (q.key === revised || (q.set && q.set === revised)) && !["accepted", "superseded"].includes(statusOf(q)),
  );

/** The self-nudge's mail, for a quote with `remind` "Yes" that has gone stale. */
export function nudgeMail(q: QuoteRow, to: string): { to: string; subject: string; body: string } {
  const title = q.title.trim();
  const sent = q.lastSent || q.date;
  return {
    to,
    subject: `[${q.key}] no answer yet — ${title || "your quote"}`,
    body: `Quote ${q.key} for ${q.customer}${title ? ` — “${title}”` : ""} went out on ${sent} and nothing has been heard back. You asked to be told.\n\nOpen Kelvra, Accounting › Quotes.`,
  };
}

export const wantsNudge = (q: QuoteRow, today: string): boolean =>
  q.remind.toLowerCase() === "yes" && isStale(q, today);
