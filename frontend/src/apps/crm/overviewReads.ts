// What the overview reads, each narrowed natively and read to its end: open tickets, the chart's weeks, answers, money, time.
import { api } from "../../api";
import type { Page } from "../../base/page";
import type { DatasetInfo } from "../../base/table";
import { readRows, rowsWithKeys, type Row } from "../shared/schedule";
import { type Crm, type CrmTable, byDeclared, keyColumn } from "./crm";
import { shiftDay } from "./conds";
import { type DayCounts, type Money, type Ticket, chartStart, isClosed, moneyFrom, moneySums } from "./overview";

export interface Note {
  ticket: string;
  who: string;
  when: string;
  inbound: boolean;
  body: string;
}

export interface OverviewData {
  /** Every ticket that is not closed. */
  tickets: Ticket[];
  /** From the day before the chart's first on, counted natively. */
  days: DayCounts;
  answered: Set<string>;
  latest: Note[];
  /** The customers among the first five by owed or by invoiced. */
  money: Money[];
  owedTotal: bigint;
  owingCount: number;
  customers: Map<string, Record<string, string>>;
  /** The four newest in the range. */
  newCustomers: Record<string, string>[];
  newThisWeek: number;
  hoursThisWeek: number;
  employees: Map<string, string>;
  remindColumn: boolean;
}

const present = (x: CrmTable | undefined): (CrmTable & { info: DatasetInfo }) | null =>
  x?.info ? (x as CrmTable & { info: DatasetInfo }) : null;
const has = (info: DatasetInfo, c: string | undefined): c is string => !!c && info.columns.some((x) => x.name === c);
const dayBefore = (iso: string) => shiftDay(iso, -1);

/** This week's Monday. */
export function mondayOf(today: string): string {
  const d = new Date(`${today}T00:00:00Z`).getUTCDay();
  return shiftDay(today, -((d + 6) % 7));
}

function ticketOf(t: CrmTable & { info: DatasetInfo }, r: Row, key: string): Ticket {
  const c = (name: string | undefined) => (name ? (r.cells[name] ?? "") : "");
  return {
    key: c(key),
    rid: r.rid,
    remind: c("remind"),
    tier: "",
    subject: c(t.t.display ?? "subject"),
    customer: c("customer_id"),
    customerName: "",
    status: c("status"),
    priority: c("priority"),
    opened: c(t.t.opened),
    due: c("due"),
    assignee: c(t.t.assignee),
    lastUpdate: c("last_update"),
  };
}

type Present = CrmTable & { info: DatasetInfo };

/** Each day's count of a column's dates after `first`, by their first ten characters. */
async function perDay(info: DatasetInfo, column: string, first: string): Promise<Map<string, number>> {
  const got = (await api.keySums({
    id: info.id,
    key: column,
    by: "day",
    conds: [{ column, op: "after", value: first }],
  })) as { rows?: { key: string; count: number }[] } | null;
  return new Map((got?.rows ?? []).map((r) => [r.key, Number(r.count) || 0]));
}

/** Every ticket not closed, narrowed natively by its status, then by the page's rule. */
async function readOpen(crm: Crm, T: Present): Promise<Ticket[]> {
  const key = keyColumn(crm, T.info);
  const status = has(T.info, "status") ? "status" : "";
  const closedOption = T.t.retire?.value ?? "Closed";
  const rows = await readRows(T.info, status ? [{ column: status, op: "is_not", value: closedOption }] : []);
  return rows.map((r) => ticketOf(T, r, key)).filter((x) => !isClosed(x.status));
}

/** The chart's days, counted natively; the closed ones are what is left once the open tickets are taken away. */
async function readDays(T: Present, range: number, today: string, open: Promise<Ticket[]>): Promise<DayCounts> {
  const first = dayBefore(chartStart(range, today));
  const [opened, closed, tickets] = await Promise.all([
    has(T.info, T.t.opened) ? perDay(T.info, T.t.opened, first) : new Map<string, number>(),
    has(T.info, "status") && has(T.info, "last_update")
      ? perDay(T.info, "last_update", first)
      : new Map<string, number>(),
    open,
  ]);
  for (const x of tickets) {
    const day = x.lastUpdate.trim().slice(0, 10);
    const n = closed.get(day);
    if (n !== undefined) closed.set(day, n - 1);
  }
  return { opened, closed };
}

/** Which of the open tickets were answered: their notes read by ticket key, a thousand keys at a time. */
async function readAnswered(T: Present, N: Present, keys: string[], out: OverviewData): Promise<void> {
  const s = N.t.said ?? {};
  const via = (N.t.links ?? []).find((l) => l.to === T.t.name)?.column ?? "ticket_no";
  const dir = s.inbound?.column;
  const [sent, ours] = await Promise.all([
    has(N.info, s.sent) ? rowsWithKeys(N.info, via, keys, [{ column: s.sent, op: "filled", value: "" }]) : [],
    has(N.info, dir)
      ? rowsWithKeys(N.info, via, keys, [
          { column: dir, op: "filled", value: "" },
          { column: dir, op: "is_not", value: s.inbound?.them ?? "From them" },
        ])
      : [],
  ]);
  for (const r of [...sent, ...ours]) out.answered.add(r.cells[via] ?? "");
}

/** The names of the people the open tickets are on. */
async function readPeople(crm: Crm, P: Present, assignees: string[], out: OverviewData): Promise<void> {
  const k = keyColumn(crm, P.info);
  const name = P.t.display ?? "full_name";
  for (const r of await rowsWithKeys(P.info, k, assignees)) out.employees.set(r.cells[k] ?? "", r.cells[name] ?? "");
}

/** The eight newest notes, by a sorted read. */
async function readLatest(T: Present, N: Present, out: OverviewData): Promise<void> {
  const s = N.t.said ?? {};
  if (!has(N.info, s.when)) return;
  const via = (N.t.links ?? []).find((l) => l.to === T.t.name)?.column ?? "ticket_no";
  const dir = s.inbound?.column;
  const cols = N.info.columns.map((c) => c.name);
  const page = (await api.queryPage({
    id: N.info.id,
    offset: 0,
    limit: 8,
    sort_col: cols.indexOf(s.when),
    sort_dir: "desc",
    conds: [{ column: s.when, op: "filled", value: "" }],
  })) as Page;
  out.latest = page.rows.map((row) => {
    const c = (name: string | undefined) => (name && cols.includes(name) ? (row[cols.indexOf(name)] ?? "").trim() : "");
    return {
      ticket: c(via),
      who: c(s.who),
      when: c(s.when),
      inbound: c(dir) === (s.inbound?.them ?? "From them"),
      body: c(s.body),
    };
  });
}

/** Invoiced and owed per customer, summed natively: the first five each way, the total owed and how many owe. */
async function readMoney(I: Present, C: Present | null, out: OverviewData): Promise<void> {
  const customer = (I.t.links ?? []).find((l) => l.to === C?.t.name)?.column ?? "customer_id";
  const total = I.t.fields.find((f) => f.core === "total")?.column ?? "total";
  if (!has(I.info, customer) || !has(I.info, total)) return;
  const sums = moneySums({
    customer,
    status: has(I.info, "status") ? "status" : "",
    total,
    ...(has(I.info, "outstanding") ? { outstanding: "outstanding" } : {}),
  });
  const got = moneyFrom(await api.keySums({ id: I.info.id, key: customer, sums, top: 5 }));
  out.money = got.money;
  out.owedTotal = got.owed;
  out.owingCount = got.owing;
}

/** The four newest customers in the range, and how many joined this week. */
async function readNewCustomers(C: Present, range: number, today: string, out: OverviewData): Promise<void> {
  const since = "customer_since";
  if (!has(C.info, since)) return;
  const cols = C.info.columns.map((c) => c.name);
  const monday = mondayOf(today);
  const [page, days] = await Promise.all([
    api.queryPage({
      id: C.info.id,
      offset: 0,
      limit: 4,
      sort_col: cols.indexOf(since),
      sort_dir: "desc",
      conds: [{ column: since, op: "after", value: dayBefore(shiftDay(today, -range)) }],
    }) as Promise<Page>,
    perDay(C.info, since, dayBefore(monday)),
  ]);
  out.newCustomers = page.rows.map((row) => Object.fromEntries(cols.map((c, i) => [c, (row[i] ?? "").trim()])));
  out.newThisWeek = [...days].reduce((n, [d, k]) => (d >= monday ? n + k : n), 0);
}

/** The customers the open tickets and the money name: their cells, and each ticket's customer name and tier. */
async function readNames(crm: Crm, C: Present, out: OverviewData): Promise<void> {
  const key = keyColumn(crm, C.info);
  const keys = [...new Set([...out.tickets.map((x) => x.customer), ...out.money.map((x) => x.customer)])];
  for (const r of await rowsWithKeys(C.info, key, keys)) out.customers.set(r.cells[key] ?? "", r.cells);
  const display = C.t.display ?? "account_name";
  for (const x of out.tickets) {
    const c = out.customers.get(x.customer);
    x.customerName = (c?.[display] ?? "").trim();
    x.tier = (c?.["tier"] ?? "").trim();
  }
}

export async function readOverview(crm: Crm, range: number, today: string): Promise<OverviewData> {
  const T = present(byDeclared(crm, "Tickets"));
  const N = present(byDeclared(crm, "Ticket notes"));
  const C = present(byDeclared(crm, "Customers"));
  const I = present(byDeclared(crm, "Invoices"));
  const E = present(byDeclared(crm, "Time entries"));
  const P = present(byDeclared(crm, "Employees"));
  const out: OverviewData = {
    tickets: [],
    days: { opened: new Map(), closed: new Map() },
    answered: new Set(),
    latest: [],
    money: [],
    owedTotal: 0n,
    owingCount: 0,
    customers: new Map(),
    newCustomers: [],
    newThisWeek: 0,
    hoursThisWeek: 0,
    employees: new Map(),
    remindColumn: false,
  };
  const hours = async () => {
    if (!E || !has(E.info, "worked_on")) return;
    const rows = await readRows(E.info, [{ column: "worked_on", op: "after", value: dayBefore(mondayOf(today)) }]);
    out.hoursThisWeek = rows.reduce((s, r) => s + (Number(r.cells["hours"]) || 0), 0);
  };
  // Sent together: the native side runs them in the order sent with no gap between, while the page works
  // on each answer as it comes back. The open tickets go first, as the answers, people and names wait on them.
  const open = T ? readOpen(crm, T) : Promise.resolve<Ticket[]>([]);
  const money = I ? readMoney(I, C, out) : Promise.resolve();
  const days = T ? readDays(T, range, today, open).then((d) => void (out.days = d)) : Promise.resolve();
  const latest = T && N ? readLatest(T, N, out) : Promise.resolve();
  const joined = C ? readNewCustomers(C, range, today, out) : Promise.resolve();
  const worked = hours();
  const hanging = open.then(async (tickets) => {
    out.tickets = tickets;
    out.remindColumn = !!T && has(T.info, "remind");
    await Promise.all([
      T && N
        ? readAnswered(
            T,
            N,
            tickets.map((x) => x.key),
            out,
          )
        : undefined,
      P
        ? readPeople(
            crm,
            P,
            tickets.map((x) => x.assignee),
            out,
          )
        : undefined,
      money.then(() => (C ? readNames(crm, C, out) : undefined)),
    ]);
  });
  await Promise.all([open, money, days, latest, joined, worked, hanging]);
  return out;
}
