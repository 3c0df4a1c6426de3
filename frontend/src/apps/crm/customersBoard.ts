// The customers board: customers and their invoices read to the end, who has gone quiet asked natively, then worked into cards.
import { api } from "../../api";
import type { DatasetInfo } from "../../main/types";
import { sheetCents } from "../../money/forgiving";
import { readRows } from "../frame/schedule/readers";
import { type BCustomer, type Board, NOT_VOID, amount, hasColumn as has, quietRow } from "./boards";
import { daysBefore, shiftDay } from "./conds";
import { type Crm, byDeclared, keyColumn } from "./crm";
import type { CrmSettings } from "./settings";

export interface CustomersData {
  customers: BCustomer[];
  invoiced: Map<string, bigint>;
  owed: Map<string, bigint>;
  /** Active customers last heard from over 90 days ago: how many, and the oldest few with that day. */
  quiet: { count: number; rows: { c: BCustomer; at: string }[] };
}

/** The rows the "Gone quiet" card shows. */
const QUIET_ROWS = 4;

/**
 * Per active customer the latest of its invoice dates and its tickets' last update (else opened), counted natively
 * against the day 90 days back: the tickets are never read to the page.
 */
async function readQuiet(crm: Crm, customers: DatasetInfo, key: string, byRid: ReadonlyMap<number, BCustomer>, today: string): Promise<CustomersData["quiet"]> {
  const sources: Record<string, unknown>[] = [];
  const I = byDeclared(crm, "Invoices")?.info;
  if (I && has(I, "customer_id") && has(I, "invoice_date")) sources.push({ id: I.id, key: "customer_id", dates: ["invoice_date"], conds: has(I, "status") ? NOT_VOID : [] });
  const T = byDeclared(crm, "Tickets");
  const dates = T?.info ? ["last_update", T.t.opened ?? "opened_on"].filter((c) => has(T.info!, c)) : [];
  if (T?.info && has(T.info, "customer_id") && dates.length) sources.push({ id: T.info.id, key: "customer_id", dates });
  if (!sources.length) return { count: 0, rows: [] };
  const conds = has(customers, "status") ? ["inactive", "retired", "former"].map((value) => ({ column: "status", op: "lacks", value })) : [];
  const got = (await api.latestByKey({ id: customers.id, key, conds, sources, before: shiftDay(today, -90), dated_only: true, order: "oldest", top: QUIET_ROWS })) as {
    before: number;
    rows: { rid: number; latest: string }[];
  };
  return { count: got.before, rows: got.rows.flatMap((r) => (byRid.has(r.rid) ? [{ c: byRid.get(r.rid)!, at: r.latest }] : [])) };
}

export async function readCustomersBoard(crm: Crm, today: string, signal?: AbortSignal): Promise<CustomersData> {
  const out: CustomersData = { customers: [], invoiced: new Map(), owed: new Map(), quiet: { count: 0, rows: [] } };
  const C = byDeclared(crm, "Customers");
  if (!C?.info) return out;
  const ck = keyColumn(crm, C.info);
  out.customers = (await readRows(C.info, [], signal)).map(({ rid, cells: c }) => ({
    rid,
    key: c[ck] ?? "",
    name: c[C.t.display ?? "account_name"] || c[ck] || "",
    tier: c["tier"] ?? "",
    status: c["status"] ?? "",
    since: c["customer_since"] ?? "",
  }));
  // Asked beside the invoices' read: the answer needs only the customers.
  const quiet = readQuiet(crm, C.info, ck, new Map(out.customers.map((c) => [c.rid!, c])), today);
  quiet.catch(() => undefined);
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
    }
  }
  out.quiet = await quiet;
  return out;
}

export function customersBoard(d: CustomersData, s: CrmSettings, today: string, section: string): Board {
  const active = d.customers.filter((c) => !/inactive|retired|former/i.test(c.status));
  const month = shiftDay(today, -30);
  const fresh = active.filter((c) => c.since.slice(0, 10) >= month && c.since.trim()).sort((a, b) => (a.since < b.since ? 1 : -1));
  const owing = active.filter((c) => (d.owed.get(c.key) ?? 0n) > 0n).sort((a, b) => ((d.owed.get(b.key) ?? 0n) > (d.owed.get(a.key) ?? 0n) ? 1 : -1));
  const quiet = d.quiet.rows.map(({ c, at }) => quietRow(c, at, daysBefore(at, today) ?? 0));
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
    sub: `${n(fresh.length)} new in the last 30 days · ${n(owing.length)} owe you something · ${n(d.quiet.count)} have gone quiet`,
    slices: { title: "By tier", sub: "press one to show just those", items: [...tiers, ...(none ? [{ id: "none", label: "No tier", color: "#c9d4ea", count: none, where: [{ role: "tier", op: "blank", value: "" }] }] : [])] },
    grid: [
      [
        { id: "worth", title: "Worth the most", sub: "invoiced in the last 12 months", empty: "Nothing invoiced in the last 12 months.", bars: worth.map((c) => ({ label: c.name, who: c.name, value: Number(d.invoiced.get(c.key) ?? 0n) / top, text: amount(d.invoiced.get(c.key) ?? 0n), open: open(c) })) },
        { id: "quiet", title: "Gone quiet", sub: "no ticket or invoice in 90 days", empty: "Everybody has heard from you in the last 90 days.", rows: quiet, more: Math.max(0, d.quiet.count - quiet.length) },
      ],
      [
        { id: "new", title: "New in the last 30 days", empty: "No new customers in the last 30 days.", rows: fresh.slice(0, 4).map((c) => ({ who: c.name, name: c.name, detail: `since ${c.since}`, ...(c.tier ? { tag: { text: c.tier, tone: "plain" as const } } : {}), open: open(c) })) },
        { id: "owe", title: "Owe you the most", sub: "the full story is on Invoices", empty: "Nobody owes you anything.", rows: owing.slice(0, 4).map((c) => ({ who: c.name, name: c.name, detail: c.tier, tag: { text: amount(d.owed.get(c.key) ?? 0n), tone: "warn" as const }, open: open(c) })) },
      ],
    ],
  };
}
