// The boards shown when no record is open: their frame, and the customers, contacts, assets and products boards' figures.

import { centsGrouped } from "../../money/cents";
import { lineCents, hundredths } from "./billing";
import { daysBefore, shiftDay } from "./conds";
import type { Cond } from "../frame/shapes";

/** Whether a table has the column. */
export const hasColumn = (t: { columns: { name: string }[] }, column: string): boolean =>
  t.columns.some((c) => c.name === column);

/** Conditions keeping the invoices that count as sent: neither void nor a draft. */
export const NOT_VOID: readonly Cond[] = [
  { column: "status", op: "lacks", value: "void" },
  { column: "status", op: "lacks", value: "draft" },
];

export type Tone = "bad" | "warn" | "info" | "plain" | "good";
export interface SliceItem {
  id: string;
  label: string;
  count: number;
  color: string;
  where: { role: string; op: string; value: string }[];
}
export interface BoardRow {
  who?: string;
  name: string;
  detail?: string;
  tag?: { text: string; tone: Tone };
  open?: { section: string; key: string; label: string };
  action?: string;
}
export interface BoardBar {
  label: string;
  value: number;
  segs?: { value: number; color: string }[];
  text?: string;
  tag?: { text: string; tone: Tone };
  who?: string;
  open?: { section: string; key: string; label: string };
}
export interface Card {
  id: string;
  title: string;
  sub?: string;
  empty: string;
  bars?: BoardBar[];
  rows?: BoardRow[];
  more?: number;
  figs?: { big: string; small: string }[];
  months?: { label: string; value: number }[];
  note?: string;
}
export interface Board {
  eyebrow: string;
  big: string;
  sub: string;
  slices?: { title: string; sub: string; items: SliceItem[] };
  grid: Card[][];
}

const low = (s: string) => s.trim().toLowerCase();
const s = (n: number, one: string, many = `${one}s`) => `${n.toLocaleString("en-US")} ${n === 1 ? one : many}`;

/** Ages on boards: "today", "yesterday", "{n} days ago". */
export const ageText = (days: number): string => (days <= 0 ? "today" : days === 1 ? "yesterday" : `${days} days ago`);

/** Slice roles to the bound columns. */
export const SLICE_ROLES: Record<string, string> = {
  opened: "opened_on",
  status: "status",
  tier: "tier",
  kind: "item_type",
  role: "role",
};

/** A slice's conditions on the list's columns. */
export const sliceConds = (where: SliceItem["where"]): { column: string; op: string; value: string }[] =>
  where.map((w) => ({ column: SLICE_ROLES[w.role] ?? w.role, op: w.op, value: w.value }));

/** The tickets board's "How old" slices, as list conditions. */
export function ageSlices(today: string, counts: readonly number[]): SliceItem[] {
  const d = (n: number) => shiftDay(today, n);
  const open = { role: "status", op: "is_not", value: "Closed" };
  const o = (op: string, value: string) => ({ role: "opened", op, value });
  return [
    { id: "day", label: "Under a day", color: "#10b981", where: [o("after", d(-1)), open] },
    { id: "three", label: "1–3 days", color: "#3b6ef5", where: [o("before", today), o("after", d(-4)), open] },
    { id: "week", label: "4–7 days", color: "#d97b28", where: [o("before", d(-3)), o("after", d(-8)), open] },
    { id: "old", label: "Over a week", color: "#e5484d", where: [o("before", d(-7)), open] },
  ].map((x, i) => ({ ...x, count: counts[i] ?? 0 }));
}

/** Which "How old" slice a ticket opened `age` days ago falls in. */
export const ageSlice = (age: number): number => (age < 1 ? 0 : age <= 3 ? 1 : age <= 7 ? 2 : 3);

// ---- customers ----

export interface BCustomer {
  /** The row it was read from, when read from a table. */
  rid?: number;
  key: string;
  name: string;
  tier: string;
  status: string;
  since: string;
}

const inactive = (status: string) => /inactive|retired|former/i.test(status);

/** The "Gone quiet" rows: customers last heard from over 90 days ago, oldest first; past 180 days a warning. */
export function goneQuiet(
  customers: readonly BCustomer[],
  last: ReadonlyMap<string, string>,
  today: string,
): BoardRow[] {
  return customers
    .filter((c) => !inactive(c.status))
    .flatMap((c) => {
      const at = last.get(c.key) ?? "";
      const days = at ? daysBefore(at, today) : null;
      return days !== null && days > 90 ? [{ c, at, days }] : [];
    })
    .sort((a, b) => b.days - a.days)
    .map(({ c, at, days }) => quietRow(c, at, days));
}

/** One "Gone quiet" row: last heard from on `at`, `days` ago; past 180 days a warning. */
export const quietRow = (c: BCustomer, at: string, days: number): BoardRow => ({
  who: c.name,
  name: c.name,
  detail: [`last heard from ${at}`, c.tier].filter(Boolean).join(" · "),
  tag: { text: s(days, "day"), tone: days > 180 ? "warn" : "plain" },
  open: { section: "Customers", key: c.key, label: c.name },
  action: "Check in",
});

// ---- products ----

/** How much of a price is margin; 1 when the price or the cost is missing. */
export function margin(price: bigint | null, cost: bigint | null): number {
  if (price === null || cost === null || price === 0n || cost <= 0n) return 1;
  return Number(price - cost) / Number(price);
}

export function thinMargins(
  products: readonly { key: string; name: string; price: bigint | null; cost: bigint | null }[],
): BoardRow[] {
  return products
    .map((p) => ({ p, m: margin(p.price, p.cost) }))
    .filter((x) => x.m < 0.15)
    .sort((a, b) => a.m - b.m)
    .map(({ p, m }) => ({
      name: p.name,
      detail: `price ${centsGrouped(p.price ?? 0n)} · cost ${centsGrouped(p.cost ?? 0n)}`,
      tag: { text: `${Math.round(m * 100)}% margin`, tone: m < 0.05 ? "bad" : "warn" },
      open: { section: "Products", key: p.key, label: p.name },
      action: "Open",
    }));
}

/** A sold line's cents: round(quantity × price). */
export const soldCents = (quantity: string, price: bigint): bigint => lineCents(hundredths(quantity), price);

// ---- assets ----

/** Whole years of service, by 365.25-day years. */
export const yearsOld = (installed: string, today: string): number | null => {
  const d = daysBefore(installed, today);
  return d === null ? null : Math.floor(d / 365.25);
};

export function gettingOld(
  assets: readonly { key: string; name: string; installed: string; active: string }[],
  today: string,
): BoardRow[] {
  return assets
    .filter((a) => low(a.active) !== "no")
    .flatMap((a) => {
      const y = yearsOld(a.installed, today);
      return y !== null && y >= 8 ? [{ a, y }] : [];
    })
    .sort((x, y) => (x.a.installed < y.a.installed ? -1 : 1))
    .map(({ a, y }) => ({
      name: a.name,
      detail: `installed ${a.installed}`,
      tag: { text: s(y, "year"), tone: "plain" },
      open: { section: "Assets", key: a.key, label: a.name },
      action: "Open",
    }));
}

// ---- the customer page ----

export interface Need {
  title: string;
  fact: string;
  tone: Tone;
  beside: string;
  open: { section: string; key: string; label: string };
}

/** What needs doing on one customer's account: open tickets, unpaid invoices and quotes out, bad first. */
export function needsDoing(a: {
  tickets: readonly { key: string; subject: string; status: string; due: string; priority: string }[];
  invoices: readonly { key: string; status: string; outstanding: string; due: string }[];
  quotes: readonly { key: string; state: string; became: string; expires: string; total: string }[];
  today: string;
  tickets_: string;
  invoices_: string;
  quotes_: string;
}): Need[] {
  const out: Need[] = [];
  for (const t of a.tickets) {
    if (/closed|resolved|done/i.test(t.status)) continue;
    const held = low(t.status) === "on hold";
    const late = t.due.trim() ? (daysBefore(t.due, a.today) ?? 0) : 0;
    const [fact, tone]: [string, Tone] =
      late > 0 && !held
        ? [`${s(late, "day")} over`, "bad"]
        : held
          ? ["on hold", "plain"]
          : low(t.status) === "new"
            ? ["no answer yet", "warn"]
            : /waiting/i.test(t.status)
              ? ["waiting on them", "plain"]
              : t.due.trim()
                ? [`due ${t.due.slice(0, 10)}`, "plain"]
                : ["open", "plain"];
    out.push({
      title: t.subject || t.key,
      fact,
      tone,
      beside: t.priority,
      open: { section: a.tickets_, key: t.key, label: t.subject || t.key },
    });
  }
  for (const i of a.invoices) {
    if (/draft|void/i.test(i.status) || !i.outstanding.trim()) continue;
    const cents = hundredths(i.outstanding);
    if (cents === 0) continue;
    const late = i.due.trim() ? (daysBefore(i.due, a.today) ?? 0) : 0;
    const [fact, tone]: [string, Tone] =
      cents < 0
        ? ["settled for more than it was for — theirs to have back", "warn"]
        : late > 0
          ? [`${s(late, "day")} overdue`, "bad"]
          : i.due.trim()
            ? [`due ${i.due.slice(0, 10)}`, "plain"]
            : ["outstanding", "plain"];
    out.push({
      title: i.key,
      fact,
      tone,
      beside: i.outstanding,
      open: { section: a.invoices_, key: i.key, label: i.key },
    });
  }
  for (const q of a.quotes) {
    if (low(q.state) !== "sent" || q.became.trim()) continue;
    const left = q.expires.trim() ? -(daysBefore(q.expires, a.today) ?? 0) : null;
    const [fact, tone]: [string, Tone] =
      left !== null && left < 0
        ? ["expired", "bad"]
        : left !== null && left <= 7
          ? [`${s(left, "day")} left`, "warn"]
          : ["out with them", "plain"];
    out.push({ title: q.key, fact, tone, beside: q.total, open: { section: a.quotes_, key: q.key, label: q.key } });
  }
  const rank = (t: Tone) => (t === "bad" ? 0 : t === "warn" ? 1 : 2);
  return out.sort((x, y) => rank(x.tone) - rank(y.tone));
}

export function needsSentence(needs: readonly Need[]): string {
  const bad = needs.filter((n) => n.tone === "bad").length;
  const warn = needs.filter((n) => n.tone === "warn").length;
  if (bad) return `${s(bad, "thing")} here ${bad === 1 ? "is" : "are"} late.`;
  if (warn) return `Nothing is late. ${s(warn, "thing")} ${warn === 1 ? "wants" : "want"} an answer.`;
  if (needs.length) return `Nothing is late. ${s(needs.length, "thing")} on the go.`;
  return "Nothing needs doing here.";
}

/** What the account's mail policy means, in a sentence. */
export function mailPolicySentence(policy: string, domains: string, email: string): string {
  const p = low(policy) || "known contacts only";
  if (p.includes("anyone")) {
    const own = email.includes("@") ? email.split("@")[1]!.trim() : "";
    return `Mail from anyone at ${domains.trim() || own || "their domain"} opens a ticket on this account.`;
  }
  if (p.includes("nobody")) return "Nothing from this account opens a ticket by itself; it waits in the mailbox.";
  return "Mail from a contact on this account opens a ticket. Anyone else waits in the mailbox for you to look at.";
}

/** Cents for a card: grouped with two decimals. */
export const amount = (c: bigint): string => centsGrouped(c);
