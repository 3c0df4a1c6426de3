// The customers board: read to the end (customers, their invoices, their tickets' last word), then worked into cards.
import { sheetCents } from "../../money/forgiving";
import { readRows } from "../frame/schedule/readers";
import { type BCustomer, type Board, amount, goneQuiet } from "./boards";
import { shiftDay } from "./conds";
import { type Crm, byDeclared, keyColumn } from "./crm";
import type { CrmSettings } from "./settings";

export interface CustomersData {
  customers: BCustomer[];
  invoiced: Map<string, bigint>;
  owed: Map<string, bigint>;
  last: Map<string, string>;
}

const later = (a: string, b: string) => (a > b ? a : b);

export async function readCustomersBoard(crm: Crm, today: string, signal?: AbortSignal): Promise<CustomersData> {
  const out: CustomersData = { customers: [], invoiced: new Map(), owed: new Map(), last: new Map() };
  const C = byDeclared(crm, "Customers");
  if (!C?.info) return out;
  const ck = keyColumn(crm, C.info);
  out.customers = (await readRows(C.info, [], signal)).map(({ cells: c }) => ({
    key: c[ck] ?? "",
    name: c[C.t.display ?? "account_name"] || c[ck] || "",
    tier: c["tier"] ?? "",
    status: c["status"] ?? "",
    since: c["customer_since"] ?? "",
  }));
  const year = shiftDay(today, -365);
  const I = byDeclared(crm, "Invoices");
  if (I?.info) {
    const hasOut = I.info.columns.some((c) => c.name === "outstanding");
    for (const { cells: r } of await readRows(I.info, [], signal)) {
      const state = r["status"] ?? "";
      if (/void|draft/i.test(state)) continue;
      const who = r["customer_id"] ?? "";
      const total = sheetCents(r["total"] ?? "");
      const owed = hasOut && (r["outstanding"] ?? "") !== "" ? sheetCents(r["outstanding"] ?? "") : /paid|settled/i.test(state) ? 0n : total;
      const date = (r["invoice_date"] ?? "").slice(0, 10);
      if (date >= year) out.invoiced.set(who, (out.invoiced.get(who) ?? 0n) + total);
      if (owed > 0n) out.owed.set(who, (out.owed.get(who) ?? 0n) + owed);
      if (date) out.last.set(who, later(out.last.get(who) ?? "", date));
    }
  }
  const T = byDeclared(crm, "Tickets");
  if (T?.info)
    for (const { cells: r } of await readRows(T.info, [], signal)) {
      const at = ((r["last_update"] ?? "") || (r[T.t.opened ?? "opened_on"] ?? "")).slice(0, 10);
      const who = r["customer_id"] ?? "";
      if (at) out.last.set(who, later(out.last.get(who) ?? "", at));
    }
  return out;
}

export function customersBoard(d: CustomersData, s: CrmSettings, today: string, section: string): Board {
  const active = d.customers.filter((c) => !/inactive|retired|former/i.test(c.status));
  const month = shiftDay(today, -30);
  const fresh = active.filter((c) => c.since.slice(0, 10) >= month && c.since.trim()).sort((a, b) => (a.since < b.since ? 1 : -1));
  const owing = active.filter((c) => (d.owed.get(c.key) ?? 0n) > 0n).sort((a, b) => ((d.owed.get(b.key) ?? 0n) > (d.owed.get(a.key) ?? 0n) ? 1 : -1));
  const quiet = goneQuiet(active, d.last, today);
  const worth = active
    .filter((c) => (d.invoiced.get(c.key) ?? 0n) > 0n)
    .sort((a, b) => ((d.invoiced.get(b.key) ?? 0n) > (d.invoiced.get(a.key) ?? 0n) ? 1 : -1))
    .slice(0, 5);
  const top = Number(d.invoiced.get(worth[0]?.key ?? "") ?? 1n) || 1;
  const tiers = s.tiers.map((t) => ({ id: t.name, label: t.name, color: t.color || "#3b6ef5", count: active.filter((c) => c.tier.trim().toLowerCase() === t.name.toLowerCase()).length, where: [{ role: "tier", op: "is", value: t.name }] }));
  const none = active.filter((c) => !c.tier.trim()).length;
  const open = (c: BCustomer) => ({ section, key: c.key, label: c.name });
  const n = (k: number) => k.toLocaleString("en-US");
  return {
    eyebrow: "Customers",
    big: n(active.length),
    sub: `${n(fresh.length)} new in the last 30 days · ${n(owing.length)} owe you something · ${n(quiet.length)} have gone quiet`,
    slices: { title: "By tier", sub: "press one to show just those", items: [...tiers, ...(none ? [{ id: "none", label: "No tier", color: "#c9d4ea", count: none, where: [{ role: "tier", op: "blank", value: "" }] }] : [])] },
    grid: [
      [
        { id: "worth", title: "Worth the most", sub: "invoiced in the last 12 months", empty: "Nothing invoiced in the last 12 months.", bars: worth.map((c) => ({ label: c.name, who: c.name, value: Number(d.invoiced.get(c.key) ?? 0n) / top, text: amount(d.invoiced.get(c.key) ?? 0n), open: open(c) })) },
        { id: "quiet", title: "Gone quiet", sub: "no ticket or invoice in 90 days", empty: "Everybody has heard from you in the last 90 days.", rows: quiet.slice(0, 4), more: Math.max(0, quiet.length - 4) },
      ],
      [
        { id: "new", title: "New in the last 30 days", empty: "No new customers in the last 30 days.", rows: fresh.slice(0, 4).map((c) => ({ who: c.name, name: c.name, detail: `since ${c.since}`, ...(c.tier ? { tag: { text: c.tier, tone: "plain" as const } } : {}), open: open(c) })) },
        { id: "owe", title: "Owe you the most", sub: "the full story is on Invoices", empty: "Nobody owes you anything.", rows: owing.slice(0, 4).map((c) => ({ who: c.name, name: c.name, detail: c.tier, tag: { text: amount(d.owed.get(c.key) ?? 0n), tone: "warn" as const }, open: open(c) })) },
      ],
    ],
  };
}
