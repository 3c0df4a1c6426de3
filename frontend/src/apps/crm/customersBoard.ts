// The customers board: its counts, sums and few rows asked natively (only the rows shown are read), then worked into cards.
import { api } from "../../api";
import type { DatasetInfo } from "../../base/table";
import { type Row, readRows, rowsWithKeys } from "../shared/schedule";
import { type BCustomer, type Board, NOT_VOID, amount, hasColumn as has, quietRow } from "./boards";
import { daysBefore, shiftDay } from "./conds";
import { type Crm, byDeclared, keyColumn } from "./crm";
import type { CrmSettings } from "./settings";

type Cond = { column: string; op: string; value: string };

export interface CustomersData {
  /** Active customers: how many, per tier (lower case, trimmed) and without one. */
  active: number;
  tiers: Map<string, number>;
  untiered: number;
  /** Active customers since the last 30 days: how many, and the newest few. */
  fresh: { count: number; rows: BCustomer[] };
  /** The most invoiced in the last 12 months, most first. */
  worth: { c: BCustomer; cents: bigint }[];
  /** Active customers owing something: how many, and who owes most. */
  owing: { count: number; rows: { c: BCustomer; cents: bigint }[] };
  /** Active customers last heard from over 90 days ago: how many, and the oldest few with that day. */
  quiet: { count: number; rows: { c: BCustomer; at: string }[] };
}

/** The rows the cards show. */
const QUIET_ROWS = 4;
const FRESH_ROWS = 4;
const OWE_ROWS = 4;
const WORTH_ROWS = 5;

/** An active customer: a status naming none of these. */
const activeConds = (C: DatasetInfo): Cond[] =>
  has(C, "status") ? ["inactive", "retired", "former"].map((value) => ({ column: "status", op: "lacks", value })) : [];
const isActive = (status: string) => !/inactive|retired|former/i.test(status);

/**
 * Per active customer the latest of its invoice dates and its tickets' last update (else opened), counted natively
 * against the day 90 days back: the tickets are never read to the page.
 */
async function readQuiet(
  crm: Crm,
  customers: DatasetInfo,
  key: string,
  today: string,
): Promise<{ count: number; rows: { rid: number; key: string; latest: string }[] }> {
  const sources: Record<string, unknown>[] = [];
  const I = byDeclared(crm, "Invoices")?.info;
  if (I && has(I, "customer_id") && has(I, "invoice_date"))
    sources.push({ id: I.id, key: "customer_id", dates: ["invoice_date"], conds: has(I, "status") ? NOT_VOID : [] });
  const T = byDeclared(crm, "Tickets");
  const dates = T?.info ? ["last_update", T.t.opened ?? "opened_on"].filter((c) => has(T.info!, c)) : [];
  if (T?.info && has(T.info, "customer_id") && dates.length) sources.push({ id: T.info.id, key: "customer_id", dates });
  if (!sources.length) return { count: 0, rows: [] };
  const got = (await api.latestByKey({
    id: customers.id,
    key,
    conds: activeConds(customers),
    sources,
    before: shiftDay(today, -90),
    dated_only: true,
    order: "oldest",
    top: QUIET_ROWS,
  })) as {
    before: number;
    rows: { rid: number; key: string; latest: string }[];
  } | null;
  return { count: got?.before ?? 0, rows: got?.rows ?? [] };
}

type Sums = { keys: number; above_zero: number[]; rows: { key: string; sums: number[] }[] };

/**
 * Per active customer, natively: invoiced in the last 12 months, and owed (the outstanding column when filled,
 * else nothing once paid or settled, else the total; never below 0 an invoice), voids and drafts left out.
 */
async function readMoney(
  crm: Crm,
  C: DatasetInfo,
  ck: string,
  today: string,
): Promise<{ owing: number; rows: { key: string; invoiced: bigint; owed: bigint }[] }> {
  const I = byDeclared(crm, "Invoices")?.info;
  if (!I || !has(I, "customer_id")) return { owing: 0, rows: [] };
  const total = has(I, "total") ? "total" : "";
  const status = has(I, "status");
  // A blank date or one before the year's first day invoices nothing this year.
  const invoiced = has(I, "invoice_date")
    ? [
        { when: [{ column: "invoice_date", op: "blank", value: "" }] },
        { when: [{ column: "invoice_date", op: "before", value: shiftDay(today, -365) }] },
        { column: total },
      ]
    : [{}];
  const owed = [
    ...(has(I, "outstanding")
      ? [{ when: [{ column: "outstanding", op: "filled", value: "" }], column: "outstanding" }]
      : []),
    ...(status ? ["paid", "settled"].map((value) => ({ when: [{ column: "status", op: "contains", value }] })) : []),
    { column: total },
  ];
  const got = ((await api.keySums({
    id: I.id,
    key: "customer_id",
    conds: status ? NOT_VOID : [],
    within: { id: C.id, key: ck, conds: activeConds(C) },
    sums: [{ cases: invoiced }, { cases: owed, positive: true }],
    top: Math.max(WORTH_ROWS, OWE_ROWS),
  })) as Sums | null) ?? { keys: 0, above_zero: [], rows: [] };
  return {
    owing: got.above_zero[1] ?? 0,
    rows: got.rows.map((r) => ({ key: r.key, invoiced: BigInt(r.sums[0] ?? 0), owed: BigInt(r.sums[1] ?? 0) })),
  };
}

/** How many active customers, without a tier, and (of those with a `since`) before the month's first day. */
async function readCounts(
  C: DatasetInfo,
  month: string,
): Promise<{ active: number; untiered: number; fresh: number; tiers: Map<string, number> }> {
  const conds = activeConds(C);
  const since = has(C, "customer_since");
  const each: Cond[][] = [
    [],
    ...(has(C, "tier") ? [[{ column: "tier", op: "blank", value: "" }]] : []),
    ...(since
      ? [
          [{ column: "customer_since", op: "filled", value: "" }],
          [{ column: "customer_since", op: "before", value: month }],
        ]
      : []),
  ];
  const [counts, tierSums] = await Promise.all([
    api.countEach({ id: C.id, conds, each }) as Promise<number[] | null>,
    has(C, "tier")
      ? (api.keySums({ id: C.id, key: "tier", conds }) as Promise<{ rows: { key: string; count: number }[] } | null>)
      : null,
  ]);
  const active = counts?.[0] ?? 0;
  const tiers = new Map<string, number>();
  for (const r of tierSums?.rows ?? []) tiers.set(r.key.toLowerCase(), (tiers.get(r.key.toLowerCase()) ?? 0) + r.count);
  const at = has(C, "tier") ? 2 : 1;
  return {
    active,
    untiered: has(C, "tier") ? (counts?.[1] ?? 0) : active,
    fresh: since ? (counts?.[at] ?? 0) - (counts?.[at + 1] ?? 0) : 0,
    tiers,
  };
}

const customerOf = (
  C: NonNullable<ReturnType<typeof byDeclared>>,
  ck: string,
  rid: number,
  c: Record<string, string>,
): BCustomer => ({
  rid,
  key: c[ck] ?? "",
  name: c[C.t.display ?? "account_name"] || c[ck] || "",
  tier: c["tier"] ?? "",
  status: c["status"] ?? "",
  since: c["customer_since"] ?? "",
});

/** The newest few active customers since the month's first day, newest first, ties in table order. */
async function readNewest(C: DatasetInfo, month: string, signal?: AbortSignal): Promise<Row[]> {
  // From the day before: a time of day on it sorts after that day's date, and is dropped here.
  const rows = await readRows(
    C,
    [...activeConds(C), { column: "customer_since", op: "after", value: shiftDay(month, -1) }],
    signal,
  );
  const at = (r: Row) => (r.cells["customer_since"] ?? "").slice(0, 10);
  return rows
    .filter((r) => at(r) >= month)
    .sort((a, b) =>
      (b.cells["customer_since"] ?? "") > (a.cells["customer_since"] ?? "")
        ? 1
        : (b.cells["customer_since"] ?? "") < (a.cells["customer_since"] ?? "")
          ? -1
          : 0,
    )
    .slice(0, FRESH_ROWS);
}

const most = <T extends { key: string }>(rows: T[], cents: (r: T) => bigint): T[] =>
  rows
    .filter((r) => cents(r) > 0n)
    .sort((a, b) => (cents(b) > cents(a) ? 1 : cents(b) < cents(a) ? -1 : a.key < b.key ? -1 : a.key > b.key ? 1 : 0));

export async function readCustomersBoard(crm: Crm, today: string, signal?: AbortSignal): Promise<CustomersData> {
  const out: CustomersData = {
    active: 0,
    tiers: new Map(),
    untiered: 0,
    fresh: { count: 0, rows: [] },
    worth: [],
    owing: { count: 0, rows: [] },
    quiet: { count: 0, rows: [] },
  };
  const C = byDeclared(crm, "Customers");
  if (!C?.info) return out;
  const info = C.info;
  const ck = keyColumn(crm, info);
  const month = shiftDay(today, -30);
  const since = has(info, "customer_since");
  const [counts, money, quiet, fresh] = await Promise.all([
    readCounts(info, month),
    readMoney(crm, info, ck, today),
    readQuiet(crm, info, ck, today),
    since ? readNewest(info, month, signal) : Promise.resolve([]),
  ]);
  signal?.throwIfAborted();
  const worth = most(money.rows, (r) => r.invoiced).slice(0, WORTH_ROWS);
  const owing = most(money.rows, (r) => r.owed).slice(0, OWE_ROWS);
  // Only the customers the cards name are read.
  const named = await rowsWithKeys(
    info,
    ck,
    [...worth, ...owing, ...quiet.rows].map((r) => r.key),
    [],
    signal,
  );
  const byRid = new Map(named.map((r) => [r.rid, customerOf(C, ck, r.rid, r.cells)]));
  const byKey = new Map<string, BCustomer>();
  for (const c of byRid.values()) if (isActive(c.status) && !byKey.has(c.key)) byKey.set(c.key, c);
  out.active = counts.active;
  out.tiers = counts.tiers;
  out.untiered = counts.untiered;
  out.fresh = { count: counts.fresh, rows: fresh.map((r) => customerOf(C, ck, r.rid, r.cells)) };
  out.worth = worth.flatMap((r) => (byKey.has(r.key) ? [{ c: byKey.get(r.key)!, cents: r.invoiced }] : []));
  out.owing = {
    count: money.owing,
    rows: owing.flatMap((r) => (byKey.has(r.key) ? [{ c: byKey.get(r.key)!, cents: r.owed }] : [])),
  };
  out.quiet = {
    count: quiet.count,
    rows: quiet.rows.flatMap((r) => (byRid.has(r.rid) ? [{ c: byRid.get(r.rid)!, at: r.latest }] : [])),
  };
  return out;
}

export function customersBoard(d: CustomersData, s: CrmSettings, today: string, section: string): Board {
  const quiet = d.quiet.rows.map(({ c, at }) => quietRow(c, at, daysBefore(at, today) ?? 0));
  const top = Number(d.worth[0]?.cents ?? 1n) || 1;
  const tiers = s.tiers.map((t) => ({
    id: t.name,
    label: t.name,
    color: t.color || "#3b6ef5",
    count: d.tiers.get(t.name.toLowerCase()) ?? 0,
    where: [{ role: "tier", op: "is", value: t.name }],
  }));
  const none = d.untiered;
  const open = (c: BCustomer) => ({ section, key: c.key, label: c.name });
  const n = (k: number) => k.toLocaleString("en-US");
  return {
    eyebrow: "Customers",
    big: n(d.active),
    sub: `${n(d.fresh.count)} new in the last 30 days · ${n(d.owing.count)} owe you something · ${n(d.quiet.count)} have gone quiet`,
    slices: {
      title: "By tier",
      sub: "press one to show just those",
      items: [
        ...tiers,
        ...(none
          ? [
              {
                id: "none",
                label: "No tier",
                color: "#c9d4ea",
                count: none,
                where: [{ role: "tier", op: "blank", value: "" }],
              },
            ]
          : []),
      ],
    },
    grid: [
      [
        {
          id: "worth",
          title: "Worth the most",
          sub: "invoiced in the last 12 months",
          empty: "Nothing invoiced in the last 12 months.",
          bars: d.worth.map(({ c, cents }) => ({
            label: c.name,
            who: c.name,
            value: Number(cents) / top,
            text: amount(cents),
            open: open(c),
          })),
        },
        {
          id: "quiet",
          title: "Gone quiet",
          sub: "no ticket or invoice in 90 days",
          empty: "Everybody has heard from you in the last 90 days.",
          rows: quiet,
          more: Math.max(0, d.quiet.count - quiet.length),
        },
      ],
      [
        {
          id: "new",
          title: "New in the last 30 days",
          empty: "No new customers in the last 30 days.",
          rows: d.fresh.rows.map((c) => ({
            who: c.name,
            name: c.name,
            detail: `since ${c.since}`,
            ...(c.tier ? { tag: { text: c.tier, tone: "plain" as const } } : {}),
            open: open(c),
          })),
        },
        {
          id: "owe",
          title: "Owe you the most",
          sub: "the full story is on Invoices",
          empty: "Nobody owes you anything.",
          rows: d.owing.rows.map(({ c, cents }) => ({
            who: c.name,
            name: c.name,
            detail: c.tier,
            tag: { text: amount(cents), tone: "warn" as const },
            open: open(c),
          })),
        },
      ],
    ],
  };
}
